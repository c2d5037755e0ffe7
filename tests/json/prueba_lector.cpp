// Positions of the reader's syntax errors inside escapes and inside skipped
// values, as the till receives them in the whole error text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "json/texto.h"
#include "modelo/cuerpo.h"

namespace talmira {
namespace {

enum class Como { Configuracion, Cuenta };

struct Caso {
    Como como;
    std::string cuerpo;
    std::string mensaje;  // message with its position
    std::string mostrado = {};  // the body as the error shows it, when not as given
};

template <class T>
std::string error_de(const std::string& cuerpo) {
    auto r = json_a_cuerpo<T>(cuerpo);
    return r.ok() ? std::string("(read)") : r.error();
}

TEST(Lector, PosicionesEnEscapesYValoresIgnorados) {
    const Caso casos[] = {
        // \u escapes: just behind the first byte that is not a hex digit.
        {Como::Configuracion, R"({"factor_zoom":"\u12G4"})", "invalid escape at line 1 column 21"},
        {Como::Configuracion, "{\"factor_zoom\":\"\\u12\"\n,\"tiempo_trans_seg\":20}",
         "invalid escape at line 1 column 21"},
        {Como::Configuracion, "{\n\"factor_zoom\":\"\\u12G4\"}", "invalid escape at line 2 column 20"},
        // Fewer than four bytes before the end of the body: the body ends inside
        // the escape, whatever those bytes are.
        {Como::Configuracion, R"({"factor_zoom":"\uG)", "EOF while parsing a string at line 1 column 19"},
        {Como::Configuracion, R"({"factor_zoom":"\u1G)", "EOF while parsing a string at line 1 column 20"},
        {Como::Configuracion, R"({"factor_zoom":"\u12)", "EOF while parsing a string at line 1 column 20"},
        {Como::Cuenta, R"(["\uZ)", "EOF while parsing a string at line 1 column 5"},
        {Como::Cuenta, R"(["\uD800\u"])", "EOF while parsing a string at line 1 column 12"},
        {Como::Cuenta, "[\"\\u\n\"]", "EOF while parsing a string at line 2 column 2"},
        {Como::Configuracion, R"({"x":"\uZ"})", "EOF while parsing a string at line 1 column 11"},
        {Como::Configuracion, R"({"x":"\ud800\u1"})", "EOF while parsing a string at line 1 column 17"},
        // Bytes are counted, not characters: one that is not ASCII leaves three.
        {Como::Cuenta, "[\"\\u\xff\"]", "EOF while parsing a string at line 1 column 7", "[\"\\u\xef\xbf\xbd\"]"},
        {Como::Cuenta, "[\"\\u\xc3\xa9\"]", "invalid escape at line 1 column 5"},
        {Como::Configuracion, R"({"f\u00G1":1})", "invalid escape at line 1 column 8"},
        // The second escape of a surrogate pair.
        {Como::Configuracion, R"({"factor_zoom":"\ud800\u12G4"})", "invalid escape at line 1 column 27"},
        {Como::Configuracion, "{\"factor_zoom\":\"\\ud800\\u1\"\n}", "invalid escape at line 1 column 26"},
        {Como::Cuenta, R"(["M",true,[],[],"\ud83d\ude0\"",0,1,0])", "invalid escape at line 1 column 29"},
        {Como::Cuenta, R"(["M\u00e9\u0G",true,[],[],0,0,1,0])", "invalid escape at line 1 column 13"},
        // The same inside a value that is skipped.
        {Como::Configuracion, R"({"x":"\u12G4","factor_zoom":1,"tiempo_trans_seg":1})",
         "invalid escape at line 1 column 11"},
        {Como::Configuracion, "{\"x\":\"\\u12\"\n,\"factor_zoom\":1}", "invalid escape at line 1 column 11"},
        {Como::Configuracion, R"({"x":"\ud800\u12G4"})", "invalid escape at line 1 column 17"},
        {Como::Cuenta, R"({"x":["a","\u00"]})", "invalid escape at line 1 column 16"},
        // A trailing comma inside a skipped value: just behind the bracket that follows it.
        {Como::Configuracion, R"({"x":[1,]})", "trailing comma at line 1 column 9"},
        {Como::Configuracion, R"({"x":{"a":1,}})", "trailing comma at line 1 column 13"},
        {Como::Configuracion, R"({"x":[1 , ]})", "trailing comma at line 1 column 11"},
        {Como::Configuracion, R"({"x":[[1,]]})", "trailing comma at line 1 column 10"},
        {Como::Configuracion, R"({"x":{"a":[{"b":[1,2,]}]}})", "trailing comma at line 1 column 22"},
        {Como::Configuracion, "{\"x\":[{\"a\":{\"b\":1 ,\n }}]}", "trailing comma at line 2 column 2"},
        {Como::Configuracion, R"({"x":{"a":1,]})", "trailing comma at line 1 column 13"},
        {Como::Cuenta, R"({"x":[1,]})", "trailing comma at line 1 column 9"},
        {Como::Cuenta, R"(["M",true,[{"x":[1,]}],[],0,0,1,0])", "trailing comma at line 1 column 20"},
        {Como::Cuenta, R"({"nom":"M","q":{"a":{"b":[],},"c":1}})", "trailing comma at line 1 column 29"},
        // What is not a trailing comma keeps its own message; a '}' after a comma
        // in an array is met where a value must begin, as in the values read.
        {Como::Configuracion, R"({"x":[,]})", "expected value at line 1 column 7"},
        {Como::Configuracion, R"({"x":[1,}})", "expected value at line 1 column 9"},
        {Como::Configuracion, R"([1.5,}])", "expected value at line 1 column 6"},
        {Como::Configuracion, R"({"x":[1,},"factor_zoom":[1,}})", "expected value at line 1 column 9"},
        {Como::Configuracion, R"({"factor_zoom":1,"tiempo_trans_seg":1,"x":{"a":1,]})", "trailing comma at line 1 column 50"},
        {Como::Configuracion, R"({"x":{,}})", "key must be a string at line 1 column 7"},
        {Como::Configuracion, R"({"x":{"a":1,2}})", "key must be a string at line 1 column 13"},
        {Como::Configuracion, R"({"x":[1,)", "EOF while parsing a value at line 1 column 8"},
        {Como::Configuracion, R"({"x":{"a":1,)", "EOF while parsing an object at line 1 column 12"},
        {Como::Configuracion, R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        // A number cut short by the end of the body: invalid when skipped, EOF when read.
        {Como::Configuracion, R"({"x":-)", "invalid number at line 1 column 6"},
        {Como::Configuracion, R"({"x":1.)", "invalid number at line 1 column 7"},
        {Como::Configuracion, R"({"x":1e-)", "invalid number at line 1 column 8"},
        {Como::Configuracion, R"({"x":1.5E+9x})", "expected `,` or `}` at line 1 column 12"},
        {Como::Configuracion, R"({"factor_zoom":-)", "EOF while parsing a value at line 1 column 16"},
        {Como::Configuracion, R"({"factor_zoom":1.)", "EOF while parsing a value at line 1 column 17"},
        {Como::Configuracion, R"({"factor_zoom":1e-)", "EOF while parsing a value at line 1 column 18"},
    };
    for (const auto& c : casos) {
        const std::string& mostrado = c.mostrado.empty() ? c.cuerpo : c.mostrado;
        std::string esperado = "Error al deserializar CuerpoOb: " + c.mensaje + ": |" + mostrado + "|";
        std::string hallado = c.como == Como::Configuracion ? error_de<ConfiguracionTalmira>(c.cuerpo)
                                                            : error_de<InfCuenta>(c.cuerpo);
        EXPECT_EQ(hallado, esperado) << c.cuerpo;
    }
}

// A JSON number as an amount: an integer exactly, any other number as the
// shortest digits of its double. Checked here against a reading of each
// form of its own, over many lengths, zeros and signs.
TEST(Lector, NumerosComoDecimales) {
    std::mt19937_64 azar(9);
    auto cifras = [&](int n, bool primera_no_cero) {
        std::string t;
        for (int i = 0; i < n; ++i) {
            int d = static_cast<int>(azar() % 10);
            if (i == 0 && primera_no_cero && d == 0) d = 1 + static_cast<int>(azar() % 9);
            if (azar() % 4 == 0) d = 0;  // runs of zeros
            if (i == 0 && primera_no_cero && d == 0) d = 9;
            t += static_cast<char>('0' + d);
        }
        return t;
    };
    std::vector<std::string> numeros = {"0", "-0", "0.0", "-0.0", "10.0", "100.00", "0.05", "1.50",
                                        "18446744073709551615", "-9223372036854775808",
                                        "-9223372036854775809", "999999999999999.5", "99999999999999.5",
                                        "1234567890123456789", "12345678901234567890", "0.000000000000000000001"};
    for (int i = 0; i < 3000; ++i) {
        int enteras = 1 + static_cast<int>(azar() % 20);
        std::string t = azar() % 3 == 0 ? "0" : cifras(enteras, true);
        if (azar() % 2) t += "." + cifras(1 + static_cast<int>(azar() % 20), false);
        if (azar() % 2) t = "-" + t;
        numeros.push_back(t);
    }
    for (const auto& t : numeros) {
        bool negativo = t[0] == '-';
        std::optional<NumeroDecimal> esperado;
        bool entero = t.find('.') == std::string::npos;
        if (entero && !negativo && t.size() <= 20 && (t.size() < 20 || t <= "18446744073709551615")) {
            esperado = NumeroDecimal::desde_texto(t);
        } else if (entero && negativo && t != "-0" &&
                   (t.size() < 20 || (t.size() == 20 && t <= "-9223372036854775808"))) {
            esperado = NumeroDecimal::desde_texto(t);
        } else {
            json::DigitosCortos d = json::digitos_cortos(std::strtod(t.c_str(), nullptr));
            esperado = NumeroDecimal::desde_digitos(std::string_view(d.digitos, static_cast<size_t>(d.n)),
                                                    d.k - d.n, d.negativo);
        }
        ASSERT_TRUE(esperado.has_value()) << t;
        std::string cuerpo = R"(["M",true,[],[],0,0,)" + t + ",0]";
        auto r = json_a_cuerpo<InfCuenta>(cuerpo);
        ASSERT_TRUE(r.ok()) << t;
        EXPECT_TRUE(r->total.identico(*esperado)) << t << " gives " << r->total.texto() << ", expected "
                                                  << esperado->texto();
    }
}

// An amount given as text keeps its digits and scale: the short way agrees
// with the decimal's own text reading on every form and length.
TEST(Lector, TextosComoDecimales) {
    std::mt19937_64 azar(7);
    auto cifras = [&](int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += static_cast<char>('0' + (azar() % 3 == 0 ? 0 : azar() % 10));
        return t;
    };
    std::vector<std::string> textos = {"0", "-0", "+5", ".5", "1.", "00012.3400", "9999999999999999999",
                                       "99999999999999999999", "0.0000000000000000000000000001",
                                       "0.00000000000000000000000000015", "1e3", "-1.5E-2", ".", "-", "", "1.2.3"};
    for (int i = 0; i < 3000; ++i) {
        std::string t = azar() % 4 == 0 ? "" : azar() % 2 ? "-" : "+";
        t += cifras(static_cast<int>(azar() % 22));
        if (azar() % 2) t += "." + cifras(static_cast<int>(azar() % 30));
        textos.push_back(t);
    }
    for (const auto& t : textos) {
        auto esperado = NumeroDecimal::desde_texto(t);
        if (!esperado) esperado = NumeroDecimal::desde_cientifico(t);
        std::string cuerpo = R"(["M",true,[],[],0,0,")" + t + R"(",0])";
        auto r = json_a_cuerpo<InfCuenta>(cuerpo);
        ASSERT_EQ(r.ok(), esperado.has_value()) << t;
        if (esperado) {
            EXPECT_TRUE(r->total.identico(*esperado)) << t << " gives " << r->total.texto();
        }
    }
}

}  // namespace
}  // namespace talmira
