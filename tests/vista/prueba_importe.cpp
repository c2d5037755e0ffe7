#include "vista/importe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talmira {
namespace {

// Values as the till sends them: the scale of the text is kept.
NumeroDecimal D(const std::string& t) {
    auto d = NumeroDecimal::desde_texto(t);
    EXPECT_TRUE(d.has_value()) << t;
    return d.value_or(NumeroDecimal{});
}

struct Caso {
    std::string valor;
    uint32_t decimales;
    std::string esperado;
};

TEST(TextoImporte, RedondeaQuitaCerosYAgrupa) {
    const std::vector<Caso> casos = {
        {"1234567.891", 2, "1,234,567.89"},
        {"1234567.891", 7, "1,234,567.891"},
        {"12345.678901234", 7, "12,345.6789012"},
        {"-123456", 2, "-123,456"},
        {"-1234.5", 2, "-1,234.5"},
        {"-1000", 2, "-1,000"},
        {"999.99", 2, "999.99"},
        {"999.999", 2, "1,000"},
        {"1000000", 7, "1,000,000"},
        {"100.00", 2, "100"},
        {"12.50", 2, "12.5"},
        {"2.5000", 7, "2.5"},
        {"10.005", 2, "10"},
        {"10.015", 2, "10.02"},
        {"0.125", 2, "0.12"},
        {"0.135", 2, "0.14"},
        {"-0.004", 2, "0"},
        {"0.00000005", 7, "0"},
        {"0.00000015", 7, "0.0000002"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(texto_importe(D(c.valor), c.decimales), c.esperado)
            << c.valor << " a " << c.decimales;
}

TEST(TextoImporte, Bordes) {
    const std::vector<Caso> casos = {
        // Zero in every representation, never "-0" nor "0.00".
        {"0", 2, "0"},
        {"0.00", 2, "0"},
        {"-0", 2, "0"},
        {"-0.0000000000000000000000000000", 7, "0"},
        {"-0.0000001", 2, "0"},
        // Rounding across a power of ten takes the separators of the result.
        {"-999.999", 2, "-1,000"},
        {"999999.995", 2, "1,000,000"},
        // No zeros added; exact halves go to the even digit.
        {"3", 2, "3"},
        {"0.5", 2, "0.5"},
        {"0.115", 2, "0.12"},
        // The sign stays next to the first digit.
        {"-123456789012", 2, "-123,456,789,012"},
        {"-100000", 7, "-100,000"},
        {"79228162514264337593543950335", 2, "79,228,162,514,264,337,593,543,950,335"},
        {"-7.9228162514264337593543950335", 7, "-7.9228163"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(texto_importe(D(c.valor), c.decimales), c.esperado)
            << c.valor << " a " << c.decimales;
}

TEST(FormatearMiles, AgrupaSoloLaParteEntera) {
    EXPECT_EQ(formatear_miles(D("1000.00")), "1,000.00");
    EXPECT_EQ(formatear_miles(D("-1000.1234567")), "-1,000.1234567");
    EXPECT_EQ(formatear_miles(D("999.9999")), "999.9999");
    EXPECT_EQ(formatear_miles(D("-999")), "-999");
    EXPECT_EQ(formatear_miles(D("12345")), "12,345");
}

}  // namespace
}  // namespace talmira
