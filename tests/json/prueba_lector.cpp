// Positions of the reader's syntax errors inside escapes and inside skipped
// values, as the till receives them in the whole error text.

#include <gtest/gtest.h>

#include <string>

#include "modelo/cuerpo.h"

namespace talmira {
namespace {

enum class Como { Configuracion, Cuenta };

struct Caso {
    Como como;
    std::string cuerpo;
    std::string mensaje;  // message with its position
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
        {Como::Configuracion, R"({"factor_zoom":"\uG")", "invalid escape at line 1 column 19"},
        {Como::Configuracion, R"({"factor_zoom":"\u1G)", "invalid escape at line 1 column 20"},
        {Como::Configuracion, R"({"factor_zoom":"\u12)", "EOF while parsing a string at line 1 column 20"},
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
        {Como::Configuracion, R"({"x":[1,}})", "trailing comma at line 1 column 9"},
        {Como::Configuracion, R"({"x":{"a":1,]})", "trailing comma at line 1 column 13"},
        {Como::Cuenta, R"({"x":[1,]})", "trailing comma at line 1 column 9"},
        {Como::Cuenta, R"(["M",true,[{"x":[1,]}],[],0,0,1,0])", "trailing comma at line 1 column 20"},
        {Como::Cuenta, R"({"nom":"M","q":{"a":{"b":[],},"c":1}})", "trailing comma at line 1 column 29"},
        // What is not a trailing comma keeps its own message.
        {Como::Configuracion, R"({"x":[,]})", "expected value at line 1 column 7"},
        {Como::Configuracion, R"({"x":{,}})", "key must be a string at line 1 column 7"},
        {Como::Configuracion, R"({"x":{"a":1,2}})", "key must be a string at line 1 column 13"},
        {Como::Configuracion, R"({"x":[1,)", "EOF while parsing a value at line 1 column 8"},
        {Como::Configuracion, R"({"x":{"a":1,)", "EOF while parsing an object at line 1 column 12"},
        {Como::Configuracion, R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
    };
    for (const auto& c : casos) {
        std::string esperado = "Error al deserializar CuerpoOb: " + c.mensaje + ": |" + c.cuerpo + "|";
        std::string hallado = c.como == Como::Configuracion ? error_de<ConfiguracionTalmira>(c.cuerpo)
                                                            : error_de<InfCuenta>(c.cuerpo);
        EXPECT_EQ(hallado, esperado) << c.cuerpo;
    }
}

}  // namespace
}  // namespace talmira
