/*
 * Tests for NumeroDecimal: reading plain text, scientific notation, bare digits with an exponent,
 * integers and 32-bit word parts, then writing text, half-to-even rounding, normalizing, adding,
 * subtracting and comparing. Most tests fill a table of cases and check each result through
 * texto(), so trailing zeros and the sign of zero are checked as well as the value. D parses
 * literals known to be valid. texto_de turns a refused parse into nullopt, so refusals sit in the
 * same tables as accepted values.
 */
#include "decimal/numero_decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace talmira {
namespace {

// MAXIMO is the largest magnitude accepted at scale 0. Every case one unit above it, or rounding
// up to it plus one, is refused.
const std::string MAXIMO = "79228162514264337593543950335";  // 2^96 - 1
// "0." + CEROS_28 is zero at the greatest scale, 28. It is what any value below half of 10^-28
// becomes.
const std::string CEROS_28(28, '0');

// On a failed parse this records a test failure naming the text and returns NumeroDecimal{}. The
// calling test goes on instead of throwing from value().
NumeroDecimal D(const std::string& t) {
    auto d = NumeroDecimal::desde_texto(t);
    EXPECT_TRUE(d.has_value()) << t;
    return d.value_or(NumeroDecimal{});
}

// The plain text shows sign, mantissa and scale, so it pins the representation.
std::optional<std::string> texto_de(const std::optional<NumeroDecimal>& d) {
    if (!d) return std::nullopt;
    return d->texto();
}

// One table row: the input text and the expected texto(), or nullopt when the input is refused.
struct Lectura {
    std::string entrada;
    std::optional<std::string> esperado;  // nullopt: refused
};

// desde_texto keeps the scale as written ("12.50" stays "12.50") and accepts an optional sign, a
// missing integer part or a missing fraction part. It refuses exponents, spaces, commas, non-ASCII
// digits and an embedded NUL. Rounding is half to even. MAXIMO + ".5" would round up from the odd
// ...335 to ...336, which overflows, so it is refused. "...334.5" rounds to the even ...334.
TEST(NumeroDecimal, LeeTextoDecimal) {
    const std::vector<Lectura> casos = {
        {"0", "0"},
        {"-0", "-0"},
        {"+5", "5"},
        {"12.50", "12.50"},
        {"-1234.5", "-1234.5"},
        {"1.", "1"},
        {".5", "0.5"},
        {"-.5", "-0.5"},
        {"0.000", "0.000"},
        {MAXIMO, MAXIMO},
        {"-" + MAXIMO, "-" + MAXIMO},
        {"79228162514264337593543950336", std::nullopt},
        {"100000000000000000000000000000", std::nullopt},
        {"0000000000000000000000000000000001", "1"},
        {std::string(100000, '0') + "7", "7"},
        {"1.000000000000000000000000000000000000", "1." + CEROS_28},
        {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
        // Fraction digits beyond 28 places, half to even.
        {"0.00000000000000000000000000005", "0." + CEROS_28},
        {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
        {"0.000000000000000000000000000050001", "0.0000000000000000000000000001"},
        {"-0.00000000000000000000000000001", "-0." + CEROS_28},
        // Fraction digits that do not fit in 96 bits are rounded away.
        {"7.9228162514264337593543950335999", "7.922816251426433759354395034"},
        {"792281625142643375935439503.355", "792281625142643375935439503.4"},
        {MAXIMO + ".4", MAXIMO},
        {"79228162514264337593543950334.5", "79228162514264337593543950334"},
        {MAXIMO + ".5", std::nullopt},
        {MAXIMO + "." + std::string(60, '0'), MAXIMO},
        // Grammar.
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"-.", std::nullopt},
        {"1e3", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.2.3", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1,5", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"\xd9\xa1", std::nullopt},
        {std::string("1\0", 2), std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(texto_de(NumeroDecimal::desde_texto(c.entrada)), c.esperado) << c.entrada;
}

// desde_cientifico requires an exponent: "1.5" is refused. The exponent moves the scale.
// "123.45e-1" has scale 2 + 1 = 3, giving 12.345. "1.20e1" has scale 2 - 1 = 1 and keeps its
// trailing zero. Any exponent with too many digits is still handled. A large positive exponent is
// refused unless the digits are zero. A large negative exponent gives zero at scale 28. "5e-29" is
// exactly half and rounds to the even 0, while "6e-29" rounds to 1e-28.
TEST(NumeroDecimal, LeeNotacionCientifica) {
    const std::vector<Lectura> casos = {
        {"1e3", "1000"},
        {"1E3", "1000"},
        {"1.5e-3", "0.0015"},
        {"-2.5e+2", "-250"},
        {"123.45e-1", "12.345"},
        {"1.20e1", "12.0"},
        {".5e1", "5"},
        {"1e28", "10000000000000000000000000000"},
        {"7.9228162514264337593543950335e28", MAXIMO},
        {"1e29", std::nullopt},
        {"1e-30", "0." + CEROS_28},
        {"5e-29", "0." + CEROS_28},
        {"6e-29", "0.0000000000000000000000000001"},
        {"1e99999999999999999999", std::nullopt},
        {"1e-99999999999999999999", "0." + CEROS_28},
        {"0e99999999999999999999", "0"},
        {"1e" + std::string(400, '9'), std::nullopt},
        {"1e-" + std::string(400, '9'), "0." + CEROS_28},
        {"0.00000000000000000000000000000001e31", "0.1"},
        {"0.00000000000000000000000000000001e33", "10"},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"e3", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3.5", std::nullopt},
        {"1ee3", std::nullopt},
        {"1e 3", std::nullopt},
        {"1e3 ", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(texto_de(NumeroDecimal::desde_cientifico(c.entrada)), c.esperado) << c.entrada;
}

// desde_digitos takes unsigned digits, with the sign as a separate flag, and a power of ten. For
// example, "125" with -1 gives 12.5. A digit string that is empty or holds a sign or a letter is
// refused. The int32 extremes give zero at scale 28 (INT32_MIN) or a refusal (INT32_MAX).
TEST(NumeroDecimal, LeeCifrasConExponente) {
    struct Caso {
        std::string cifras;
        int32_t exponente;
        bool negativo;
        std::optional<std::string> esperado;
    };
    const std::vector<Caso> casos = {
        {"125", -1, false, "12.5"},
        {"2", 1, false, "20"},
        {"1", 21, false, "1000000000000000000000"},
        {"1", -7, false, "0.0000001"},
        {"0", 0, true, "-0"},
        {"15", -1, true, "-1.5"},
        {"12345678901234567", -20, false, "0.00012345678901234567"},
        {"17976931348623157", 292, false, std::nullopt},
        {"5", -324, false, "0." + CEROS_28},
        {"1", INT32_MIN, false, "0." + CEROS_28},
        {"1", INT32_MAX, false, std::nullopt},
        {"", 0, false, std::nullopt},
        {"1a", 0, false, std::nullopt},
        {"-1", 0, false, std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(texto_de(NumeroDecimal::desde_digitos(c.cifras, c.exponente, c.negativo)),
                  c.esperado)
            << c.cifras << "e" << c.exponente;
}

// desde_partes takes the low, middle and high 32-bit words, then the sign and the scale. For
// example, (0,1,0) is 2^32 = 4294967296 and (0,0,1) is 2^64. Scale 28 is accepted and 29 refused.
TEST(NumeroDecimal, EnterosYPartes) {
    // INT64_MIN is the one int64 whose magnitude has no positive int64, so it checks the
    // conversion's edge.
    EXPECT_EQ(NumeroDecimal::desde_entero(INT64_MIN).texto(), "-9223372036854775808");
    EXPECT_EQ(NumeroDecimal::desde_entero(INT64_MAX).texto(), "9223372036854775807");
    EXPECT_EQ(NumeroDecimal::desde_entero(-1).texto(), "-1");
    // identico asks for the same representation, not only an equal value. Zero from an integer
    // matches the default value in sign and scale.
    EXPECT_TRUE(NumeroDecimal::desde_entero(0).identico(NumeroDecimal{}));
    EXPECT_EQ(NumeroDecimal::desde_natural(UINT64_MAX).texto(), "18446744073709551615");

    EXPECT_EQ(texto_de(NumeroDecimal::desde_partes(~0u, ~0u, ~0u, false, 0)), MAXIMO);
    EXPECT_EQ(texto_de(NumeroDecimal::desde_partes(0, 1, 0, false, 0)), "4294967296");
    EXPECT_EQ(texto_de(NumeroDecimal::desde_partes(0, 0, 1, true, 0)), "-18446744073709551616");
    EXPECT_EQ(texto_de(NumeroDecimal::desde_partes(1, 0, 0, false, 28)),
              "0.0000000000000000000000000001");
    EXPECT_EQ(NumeroDecimal::desde_partes(1, 0, 0, false, 29), std::nullopt);
}

TEST(NumeroDecimal, TextoPosicional) {
    // 10^19 is where the digits are split in two halves.
    auto diez_19 = [](uint64_t extra, uint32_t escala) {
        // 10^19 + extra still fits in 64 bits, below 2^64 ≈ 1.8 * 10^19. It is passed as low and
        // middle words with a zero high word.
        uint64_t bajo = 10'000'000'000'000'000'000u + extra;
        return NumeroDecimal::desde_partes(static_cast<uint32_t>(bajo),
                                           static_cast<uint32_t>(bajo >> 32), 0, false, escala)
            ->texto();
    };
    EXPECT_EQ(diez_19(0, 0), "10000000000000000000");
    EXPECT_EQ(diez_19(5, 0), "10000000000000000005");
    // Scale 19 leaves one integer digit. Scale 20 exceeds the 20 digits' need for an integer part,
    // so "0." is written before them.
    EXPECT_EQ(diez_19(0, 19), "1.0000000000000000000");
    EXPECT_EQ(diez_19(0, 20), "0.10000000000000000000");
    EXPECT_EQ(texto_de(NumeroDecimal::desde_partes(5, 0, 0, false, 2)), "0.05");
    // Negative zero keeps both its sign and its two fraction places in text.
    EXPECT_EQ(texto_de(NumeroDecimal::desde_partes(0, 0, 0, true, 2)), "-0.00");
    EXPECT_EQ(texto_de(NumeroDecimal::desde_partes(~0u, ~0u, ~0u, true, 28)),
              "-7.9228162514264337593543950335");
    EXPECT_EQ(texto_de(NumeroDecimal::desde_partes(~0u, ~0u, ~0u, false, 1)),
              "7922816251426433759354395033.5");
    // The longest texts are a minus sign, all 29 digits and possibly a point. Each must fit within
    // LARGO_TEXTO_MAXIMO.
    for (uint32_t escala : {0u, 1u, 28u})
        EXPECT_LE(NumeroDecimal::desde_partes(~0u, ~0u, ~0u, true, escala)->texto().size(),
                  NumeroDecimal::LARGO_TEXTO_MAXIMO);
}

// redondear(n) cuts to at most n decimals, half to even on the last kept digit, keeping the sign.
// "0.125" gives 0.12 and "0.135" gives 0.14. Anything past half goes up, so "10.0051" gives 10.01.
// A carry can ripple, as in "999.999" to 1000.00. Values with fewer than n decimals keep their
// scale, so "0.5" at 2 stays 0.5. For "0.0000000" + 9223372036854775808, the dropped part 2^63
// exceeds half of 10^19, so the result rounds up.
TEST(NumeroDecimal, RedondeaMitadAPar) {
    struct Caso {
        std::string valor;
        uint32_t decimales;
        std::string esperado;
    };
    const std::vector<Caso> casos = {
        {"2.345", 2, "2.34"},
        {"-2.345", 2, "-2.34"},
        {"-2.355", 2, "-2.36"},
        {"0.125", 2, "0.12"},
        {"0.115", 2, "0.12"},
        {"0.135", 2, "0.14"},
        {"10.005", 2, "10.00"},
        {"10.015", 2, "10.02"},
        {"10.0051", 2, "10.01"},
        {"999.999", 2, "1000.00"},
        {"-0.004", 2, "-0.00"},
        {"0.00000005", 7, "0.0000000"},
        {"0.00000015", 7, "0.0000002"},
        // Remainder above 2^63: twice it would not fit in 64 bits.
        {"0.00000009958003678181301355", 7, "0.0000001"},
        {"0.0000000" + std::string("9223372036854775808"), 7, "0.0000001"},
        {"2.5", 0, "2"},
        {"-2.5", 0, "-2"},
        {"1.5", 0, "2"},
        {"0.5000000000000000000000000001", 0, "1"},
        {"7.9228162514264337593543950335", 0, "8"},
        {"7922816251426433759354395033.5", 0, "7922816251426433759354395034"},
        {"3", 2, "3"},
        {"0.5", 2, "0.5"},
        {"12.50", 2, "12.50"},
        {"1.23", 30, "1.23"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(D(c.valor).redondear(c.decimales).texto(), c.esperado)
            << c.valor << " a " << c.decimales;
}

// normalizar drops trailing fraction zeros and lowers the scale. Any zero, whatever its sign and
// scale, becomes identico to NumeroDecimal{}, so "-0.00" loses its sign.
TEST(NumeroDecimal, Normaliza) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"12.50", "12.5"}, {"100.00", "100"}, {"100", "100"},    {"-1.10", "-1.1"},
        {"0.0", "0"},      {"-0.00", "0"},    {"1." + CEROS_28, "1"}, {"0.05", "0.05"},
    };
    for (const auto& [valor, esperado] : casos) EXPECT_EQ(D(valor).normalizar().texto(), esperado);
    EXPECT_TRUE(D("-0.000").normalizar().identico(NumeroDecimal{}));
}

// The result takes the larger scale of the operands ("1.00" - "3" gives -2.00). A result beyond
// MAXIMO is nullopt. When the aligned mantissa exceeds 96 bits, the scale drops with half-to-even
// rounding. For example, 7.9228...0335 + 1 at scale 28 is too wide, so the last digit 5 is dropped
// at exactly half and the odd ...033 becomes ...034 at scale 27.
TEST(NumeroDecimal, SumaYRestaExactas) {
    struct Caso {
        std::string a;
        char op;
        std::string b;
        std::optional<std::string> esperado;
    };
    const std::vector<Caso> casos = {
        {"1.5", '+', "2.25", "3.75"},
        {"0.1", '+', "0.2", "0.3"},
        {"100", '-', "0.001", "99.999"},
        {"1.00", '-', "3", "-2.00"},
        {"-5", '-', "-7.5", "2.5"},
        {"-5", '+', "2", "-3"},
        {"1", '-', "1", "0"},
        {"-1.0", '+', "1", "0.0"},
        // Carries across the 32-bit words.
        {"4294967295", '+', "1", "4294967296"},
        {"18446744073709551615", '+', "1", "18446744073709551616"},
        {"18446744073709551616", '-', "1", "18446744073709551615"},
        // At the top of the range.
        {"79228162514264337593543950334", '+', "1", MAXIMO},
        {MAXIMO, '+', "1", std::nullopt},
        {"-" + MAXIMO, '-', "1", std::nullopt},
        {MAXIMO, '-', "-1", std::nullopt},
        {MAXIMO, '+', "0.4", MAXIMO},
        {MAXIMO, '+', "0.5", std::nullopt},
        {MAXIMO, '-', "0.5", "79228162514264337593543950334"},
        {"-" + MAXIMO, '+', MAXIMO, "0"},
        // Aligned mantissa too wide: the scale gives way, half to even.
        {"7.9228162514264337593543950335", '+', "1", "8.922816251426433759354395034"},
        {"0.0000000000000000000000000001", '+', MAXIMO, MAXIMO},
        {"0.0000000000000000000000000001", '-', MAXIMO, "-79228162514264337593543950335"},
        {"1.2345678901234567890123456789", '+', "10000", "10001.234567890123456789012346"},
    };
    for (const auto& c : casos) {
        NumeroDecimal a = D(c.a), b = D(c.b);
        // sumar and restar return optionals, so overflow shows as nullopt in the comparison.
        auto r = c.op == '+' ? a.sumar(b) : a.restar(b);
        EXPECT_EQ(texto_de(r), c.esperado) << c.a << ' ' << c.op << ' ' << c.b;
    }
    // The totals' sub-total: (total + desc_glob) - srvex.
    EXPECT_EQ(D("90").sumar(D("15"))->restar(D("5"))->texto(), "100");
}

// <=> orders by value, ignoring scale and the sign of zero, and == agrees with it. identico also
// tells scales apart.
TEST(NumeroDecimal, ComparaPorValor) {
    struct Caso {
        std::string a, b;
        std::strong_ordering esperado;
    };
    const auto menor = std::strong_ordering::less, igual = std::strong_ordering::equal,
               mayor = std::strong_ordering::greater;
    const std::vector<Caso> casos = {
        {"1.0", "1", igual},
        {"0", "-0", igual},
        {"-0.00", "0", igual},
        {"12.50", "12.5000", igual},
        {"1.01", "1.1", menor},
        {"-1", "1", menor},
        {"-2", "-1.5", menor},
        {"-0", "0.0000000000000000000000000001", menor},
        {"-0.0000000000000000000000000001", "0", menor},
        {"0.0000000000000000000000000001", "0", mayor},
        {MAXIMO, "7.9228162514264337593543950335", mayor},
        {"1000", "999.9999999999999999999999999", mayor},
        {"-1000", "-999.9999999999999999999999999", menor},
        {"4294967296", "4294967295", mayor},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(D(c.a) <=> D(c.b), c.esperado) << c.a << " vs " << c.b;
        // Swapping the operands must reverse the order. 0 <=> x turns less into greater, and
        // greater into less, and keeps equal.
        EXPECT_EQ(D(c.b) <=> D(c.a), 0 <=> (D(c.a) <=> D(c.b))) << c.b << " vs " << c.a;
    }
    EXPECT_TRUE(D("1.0") == D("1"));
    EXPECT_FALSE(D("1.0").identico(D("1")));
}

}  // namespace
}  // namespace talmira
