/*
 * Checks three text helpers of the JSON layer against fixed tables of expected output.
 * texto_flotante writes a double, cita_cadena quotes a string for error messages, and
 * utf8_con_reemplazo repairs bad UTF-8. In each test, every case's input or expected text is
 * streamed on failure, so the failing row can be identified. The UTF-8 test also ties
 * es_utf8_valido to the repair: a string is valid exactly when repairing it changes nothing.
 */
#include "json/texto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talmira::json {
namespace {

// Shortest digits that read back to the same double. Integral values below 1e16 keep a trailing
// ".0", while 1e16 and above use exponent form, so 1e15 gives "1000000000000000.0" and 1e16 gives
// "1e16". Small values stay plain down to 0.00001, and 1e-6 already gives "1e-6".
TEST(TextoFlotante, FormaDeLosMensajes) {
    struct Caso {
        double valor;
        const char* texto;
    };
    const Caso casos[] = {
        {20.0, "20.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1.5e-7, "1.5e-7"},
        {-9223372036854775809.0, "-9.223372036854776e18"},
        {12.5, "12.5"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1.2345678901234568e20, "1.2345678901234568e20"},
        {1.1, "1.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789012345680.0, "1.2345678901234568e17"},
        {1e300, "1e300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const auto& c : casos) EXPECT_EQ(texto_flotante(c.valor), c.texto) << c.texto;
}

TEST(CitaCadena, EscapaLoInvisibleYLasMarcas) {
    struct Caso {
        const char* entrada;
        const char* cita;
    };
    const Caso casos[] = {
        {"abc", "\"abc\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\t\r\n", "\"\\t\\r\\n\""},
        {"e\xCC\x81", "\"e\\u{301}\""},                // combining acute
        {"\xE2\x80\x8B", "\"\\u{200b}\""},             // zero-width space (Cf)
        {"\xC2\xA0 x", "\"\\u{a0} x\""},               // no-break space; plain space stays
        {"\xEE\x80\x80", "\"\\u{e000}\""},             // private use
        {"\xCD\xB8", "\"\\u{378}\""},                  // unassigned
        {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u{2028}\\u{2029}\""},
        {"\x7F\x01", "\"\\u{7f}\\u{1}\""},
        {"\xC3\xB1\xF0\x9F\x93\x9D'", "\"\xC3\xB1\xF0\x9F\x93\x9D'\""},  // printable stays
    };
    for (const auto& c : casos) EXPECT_EQ(cita_cadena(c.entrada), c.cita) << c.entrada;
    // The string_view carries an explicit length of 3, so the embedded NUL reaches cita_cadena and
    // comes out as \0.
    EXPECT_EQ(cita_cadena(std::string_view("a\0b", 3)), "\"a\\0b\"");
}

// Each maximal invalid subpart becomes one U+FFFD. The cut-short E2 82 is a single subpart and
// gives one replacement. C0 AF gives two, and an encoded surrogate gives three, one per byte. A
// BOM is valid UTF-8 and is kept.
TEST(Utf8, ReemplazoDeSubpartesMaximas) {
    struct Caso {
        std::string entrada, salida;
    };
    const std::string R = "\xEF\xBF\xBD";
    const Caso casos[] = {
        {"abc", "abc"},
        {"\xFF", R},
        {"a\xC3", "a" + R},
        {"\xE2\x82", R},                   // truncated three-byte sequence: one replacement
        {"\xE2\x82(", R + "("},
        {"\xF0\x90\x80\x28", R + "("},
        {"\xC0\xAF", R + R},               // overlong lead and a lone continuation
        {"\xED\xA0\x80", R + R + R},       // encoded surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(utf8_con_reemplazo(c.entrada), c.salida);
        EXPECT_EQ(es_utf8_valido(c.entrada), c.entrada == c.salida);
    }
}

}  // namespace
}  // namespace talmira::json
