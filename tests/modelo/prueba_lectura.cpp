// Reading of the till's bodies: every message with its position, byte for byte.

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "json/texto.h"
#include "modelo/cuerpo.h"

namespace talmira {
namespace {

// One reading case: the body to parse and the exact message expected, including its line and
// column.
struct Caso {
    std::string cuerpo;
    std::string mensaje;  // message with its position; empty: the body reads
};

// Builds the whole expected error: a fixed prefix, the message with its position, then the body
// between bars after json::utf8_con_reemplazo. Bodies with invalid bytes therefore appear in the
// message with replacements.
std::string texto_error(const std::string& cuerpo, const std::string& mensaje) {
    return "Error al deserializar CuerpoOb: " + mensaje + ": |" + json::utf8_con_reemplazo(cuerpo) + "|";
}

// Parses each body as T. An empty mensaje requires success. Otherwise the full error text must
// match. The ASSERT leaves comprobar at the first body that parses when it should not, skipping
// the remaining cases.
template <class T>
void comprobar(const std::vector<Caso>& casos) {
    for (const auto& c : casos) {
        auto r = json_a_cuerpo<T>(c.cuerpo);
        if (c.mensaje.empty()) {
            EXPECT_TRUE(r.ok()) << c.cuerpo << "\n" << (r.ok() ? "" : r.error());
        } else {
            ASSERT_FALSE(r.ok()) << c.cuerpo;
            EXPECT_EQ(r.error(), texto_error(c.cuerpo, c.mensaje)) << c.cuerpo;
        }
    }
}

// A bill whose first line carries `nota` in its notes.
std::string cuenta_con_nota(const std::string& nota) {
    // A one-line bill in object form whose line's notas array holds nota verbatim, so a note's
    // errors are reported at columns inside a full bill.
    return R"({"nom":"M","cerrado":false,"partidas":[{"cant":1,"nom":"Te","pu":2,"subtotal":2,"notas":[)" +
           nota + R"(],"descuentos":[],"sup_parts":[]}],"descuentos":[],"desc_glob":0,"srvex":0,"total":2,"cambio":0})";
}

// Column just behind the end of `prefijo` inside a bill with a note.
std::string en(const std::string& nota_prefijo, int extra = 0) {
    // find gives the 0-based offset where the prefix starts, so adding its size yields the 1-based
    // column of the prefix's last byte. This is the column the reader reports for an error found
    // at that byte.
    return " at line 1 column " + std::to_string(cuenta_con_nota(nota_prefijo).find(nota_prefijo) +
                                                 nota_prefijo.size() + static_cast<size_t>(extra));
}

// ConfiguracionTalmira reads as an object or as a two-element array of factor_zoom (f32) then
// tiempo_trans_seg (i64). Columns are 1-based and name the byte where the error is found. For
// example, in the 20.0 case the body through 20.0 is 42 bytes long, so the error lands on the
// number's last digit. Unknown keys are skipped even when repeated or holding 1e999. A third array
// element is reported as trailing characters, and -0, 1e16 and values below the i64 minimum are
// read as floats and refused as i64.
TEST(Configuracion, MensajesYPosiciones) {
    comprobar<ConfiguracionTalmira>({
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"factor_zoom":1.5})", "missing field `tiempo_trans_seg` at line 1 column 19"},
        {R"({"factor_zoom":1.5,"tiempo_trans_seg":20.0})",
         "invalid type: floating point `20.0`, expected i64 at line 1 column 42"},
        {R"({"factor_zoom":1.5,"tiempo_trans_seg":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 57"},
        {R"({"factor_zoom":1.5,"factor_zoom":2})", "duplicate field `factor_zoom` at line 1 column 32"},
        {R"({"factor_zoom" :1.5,"factor_zoom" }x)", "duplicate field `factor_zoom` at line 1 column 35"},
        {"[1.5,20,3]", "trailing characters at line 1 column 9"},
        {"[]", "invalid length 0, expected struct ConfiguracionTalmira with 2 elements at line 1 column 2"},
        {"[1.5]", "invalid length 1, expected struct ConfiguracionTalmira with 2 elements at line 1 column 5"},
        {"[1.5,20,]", "trailing comma at line 1 column 9"},
        {"[1.5,20,", "trailing characters at line 1 column 8"},
        {"[1.5,20", "EOF while parsing a list at line 1 column 7"},
        {R"({"factor_zoom":1.5,"tiempo_trans_seg":20} x)", "trailing characters at line 1 column 43"},
        {R"({})", "missing field `factor_zoom` at line 1 column 2"},
        {R"({"factor_zoom":[1.5],"tiempo_trans_seg":20})",
         "invalid type: sequence, expected f32 at line 1 column 15"},
        {"{\n  \"factor_zoom\": true,\n  \"tiempo_trans_seg\": 20\n}",
         "invalid type: boolean `true`, expected f32 at line 2 column 21"},
        {R"({"factor_zoom":1.5,"tiempo_trans_seg":-9223372036854775809})",
         "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 58"},
        {R"({"factor_zoom":1.5,"tiempo_trans_seg":-0})",
         "invalid type: floating point `-0.0`, expected i64 at line 1 column 40"},
        {R"({"factor_zoom":1.5,"tiempo_trans_seg":1e16})",
         "invalid type: floating point `1e16`, expected i64 at line 1 column 42"},
        {R"({"factor_zoom":1.5,"tiempo_trans_seg":"20"})",
         "invalid type: string \"20\", expected i64 at line 1 column 42"},
        {R"({"factor_zoom":null,"tiempo_trans_seg":1})", "invalid type: null, expected f32 at line 1 column 19"},
        {R"("x")", "invalid type: string \"x\", expected struct ConfiguracionTalmira at line 1 column 3"},
        {R"({"factor_zoom":1e999999999,"tiempo_trans_seg":20})", "number out of range at line 1 column 26"},
        {R"({"factor_zoom":-,"tiempo_trans_seg":20})", "invalid number at line 1 column 17"},
        {R"({"factor_zoom":01,"tiempo_trans_seg":20})", "invalid number at line 1 column 17"},
        {R"({"factor_zoom":1.,"tiempo_trans_seg":20})", "invalid number at line 1 column 18"},
        {R"({"factor_zoom":1e+,"tiempo_trans_seg":20})", "invalid number at line 1 column 19"},
        {R"({"factor_zoom":1.5,)", "EOF while parsing an object at line 1 column 19"},
        {R"({"factor_zoom":1.5)", "EOF while parsing an object at line 1 column 18"},
        {R"({"factor_zoom")", "EOF while parsing an object at line 1 column 14"},
        {R"({"factor_zoom":)", "EOF while parsing a value at line 1 column 15"},
        {R"({"factor_zoom":1.5 "tiempo_trans_seg":20})", "expected `,` or `}` at line 1 column 20"},
        {R"({"factor_zoom":1.5,})", "trailing comma at line 1 column 20"},
        {R"({factor_zoom:1.5})", "key must be a string at line 1 column 2"},
        {R"({"factor_zoom" 1.5})", "expected `:` at line 1 column 16"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"\xFF{}", "expected value at line 1 column 1"},
        {R"(+1)", "expected value at line 1 column 1"},
        {R"(nul)", "EOF while parsing a value at line 1 column 3"},
        {R"(nulo)", "expected ident at line 1 column 4"},
        // accepted
        {R"({"tiempo_trans_seg":20,"factor_zoom":2})", ""},
        {"[1.5,20]", ""},
        {" \t\r\n[1.5,20] \n", ""},
        {R"({"x":[1,{"y":"\u00e9"}],"factor_zoom":1,"tiempo_trans_seg":-5,"x":1e999})", ""},
    });

    // 1e39 fits a double but not an f32, so it reads as infinity. By contrast, 1e999999999
    // overflows the number itself and is refused as out of range.
    auto a = json_a_cuerpo<ConfiguracionTalmira>(R"({"tiempo_trans_seg":-5,"factor_zoom":1e39})");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->tiempo_trans_seg, -5);
    EXPECT_TRUE(std::isinf(a->factor_zoom));
    // Both i64 ends read exactly. One past the maximum is an invalid integer value, while one
    // below the minimum becomes a float and is refused by type.
    auto b = json_a_cuerpo<ConfiguracionTalmira>("[2,9223372036854775807]");
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->factor_zoom, 2.0f);
    EXPECT_EQ(b->tiempo_trans_seg, INT64_MAX);
    auto c = json_a_cuerpo<ConfiguracionTalmira>("[0.1,-9223372036854775808]");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->factor_zoom, 0.1f);
    EXPECT_EQ(c->tiempo_trans_seg, INT64_MIN);
}

TEST(InfoPic, MensajesYPosiciones) {
    comprobar<std::vector<InfoPic>>({
        {"[[\"fndback/\",\"a.png\",\"\",\"h1\",\"extra\"]]", "trailing characters at line 1 column 30"},
        {R"([{"carp":"a","carp":"b"}])", "duplicate field `carp` at line 1 column 19"},
        {R"([{"carp":null}])", "invalid type: null, expected a string at line 1 column 13"},
        {R"([{"carp":"fndback/","nom":"a.png"},5])",
         "invalid type: integer `5`, expected struct InfoPic at line 1 column 36"},
        {R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
        {R"( "x")", "invalid type: string \"x\", expected a sequence at line 1 column 4"},
        {R"([{"carp":"a\udc00"}])", "lone leading surrogate in hex escape at line 1 column 17"},
        {R"([{"carp":"a\ud800x"}])", "unexpected end of hex escape at line 1 column 18"},
        {R"([{"carp":"a\ud800\u0041"}])", "lone leading surrogate in hex escape at line 1 column 23"},
        {R"([{"carp":"\u12g4"}])", "invalid escape at line 1 column 15"},
        {R"([{"carp":"\q"}])", "invalid escape at line 1 column 12"},
        {R"([{"carp":"abc)", "EOF while parsing a string at line 1 column 13"},
        {R"([{"carp":"\u00)", "EOF while parsing a string at line 1 column 14"},
        {"[{\"carp\":\"\xFF\"}]", "invalid unicode code point at line 1 column 12"},
        {"[{\"carp\":\"a\x01\"}]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
        {"[{\"x\":\"a\x01\"}]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
        {R"([{"carp":"a" "nom":"b"}])", "expected `,` or `}` at line 1 column 14"},
        {R"([{"x":[1,2,}])", "expected value at line 1 column 12"},
        {R"([{"x":{"a":1,}}])", "trailing comma at line 1 column 14"},
        {R"([{"x":[1 2]}])", "expected `,` or `]` at line 1 column 10"},
        {R"([{"x":[)", "EOF while parsing a list at line 1 column 7"},
        {R"([{"x":[1)", "EOF while parsing a list at line 1 column 8"},
        {R"([{"x":{"a")", "EOF while parsing an object at line 1 column 10"},
        {R"([{"x":tru}])", "expected ident at line 1 column 10"},
        {R"([{"x":-}])", "invalid number at line 1 column 8"},
        {R"([{}] [])", "trailing characters at line 1 column 6"},
        {R"([{},])", "trailing comma at line 1 column 5"},
        {R"([{} {}])", "expected `,` or `]` at line 1 column 5"},
        // accepted
        {"[]", ""},
        {"[{}]", ""},
        {"[[]]", ""},
        {R"([{"x":"\u12","carp":"a"}])", "invalid escape at line 1 column 12"},
        {"[{\"x\":\"\xFF\\udc00\",\"carp\":\"a\"}]", ""},  // skipped values are not checked for UTF-8
    });

    auto r = json_a_cuerpo<std::vector<InfoPic>>(
        R"([["fndback/","a.png"],{"hash":"h","x":{"y":[]},"carp":"fndback2/","nom":"b\u002epng","url":"u"}])");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].carp, "fndback/");
    EXPECT_EQ((*r)[0].nom, "a.png");
    EXPECT_EQ((*r)[0].url, "");
    EXPECT_EQ((*r)[0].hash, "");
    EXPECT_EQ((*r)[1].carp, "fndback2/");
    EXPECT_EQ((*r)[1].nom, "b.png");
    EXPECT_EQ((*r)[1].url, "u");
    EXPECT_EQ((*r)[1].hash, "h");
}

TEST(Nota, TipoEnSusDosFormas) {
    std::vector<Caso> casos = {
        {cuenta_con_nota(R"({"tipo":"manual","id_gn":"","texto":"x"})"),
         "unknown variant `manual`, expected one of `Manual`, `Sistema`, `Grupo`" + en(R"({"tipo":"manual")")},
        {cuenta_con_nota(R"({"tipo":0,"id_gn":"","texto":"x"})"), "expected value" + en(R"({"tipo":0)")},
        {cuenta_con_nota(R"({"tipo":true,"id_gn":"","texto":"x"})"), "expected value" + en(R"({"tipo":t)")},
        {cuenta_con_nota(R"({"tipo":null,"id_gn":"","texto":"x"})"), "expected value" + en(R"({"tipo":n)")},
        {cuenta_con_nota(R"({"tipo":["Manual"],"id_gn":"","texto":"x"})"), "expected value" + en(R"({"tipo":[)")},
        {cuenta_con_nota(R"({"tipo":{"Sistema":1},"id_gn":"","texto":"x"})"),
         "invalid type: integer `1`, expected unit" + en(R"({"tipo":{"Sistema":1)")},
        {cuenta_con_nota(R"({"tipo":{"Sistema":null,"x":1},"id_gn":"","texto":"x"})"),
         "expected value" + en(R"({"tipo":{"Sistema":null)")},
        {cuenta_con_nota(R"({"tipo":{ "Sistema" : null  x},"id_gn":"","texto":"x"})"),
         "expected value" + en(R"({"tipo":{ "Sistema" : null  )")},
        {cuenta_con_nota(R"({"tipo":{},"id_gn":"","texto":"x"})"), "expected value" + en(R"({"tipo":{})")},
        {cuenta_con_nota(R"({"tipo":{1:null},"id_gn":"","texto":"x"})"),
         "invalid type: integer `1`, expected variant identifier" + en(R"({"tipo":{1)")},
        {cuenta_con_nota(R"({"tipo":{"Otro":null},"id_gn":"","texto":"x"})"),
         "unknown variant `Otro`, expected one of `Manual`, `Sistema`, `Grupo`" + en(R"({"tipo":{"Otro")")},
        {cuenta_con_nota(R"({"tipo":{"Sistema" null},"id_gn":"","texto":"x"})"),
         "expected `:`" + en(R"({"tipo":{"Sistema" n)")},
        {cuenta_con_nota(R"({"tipo":{"Sistema":nul},"id_gn":"","texto":"x"})"),
         "expected ident" + en(R"({"tipo":{"Sistema":nul})")},
        {cuenta_con_nota(R"({"tipo":"Manual","texto":"x"})"), "missing field `id_gn`" + en(R"({"tipo":"Manual","texto":"x"})")},
        {cuenta_con_nota(R"({"id_gn":"x"})"), "missing field `tipo`" + en(R"({"id_gn":"x"})")},
        {cuenta_con_nota(R"({"tipo":"Manual","id_gn":"","texto":"x","texto":})"),
         "duplicate field `texto`" + en(R"({"tipo":"Manual","id_gn":"","texto":"x","texto")")},
        {cuenta_con_nota(R"(["Manual",""])"), "invalid length 2, expected struct Nota with 3 elements" + en(R"(["Manual",""])")},
        {cuenta_con_nota(R"("x")"), "invalid type: string \"x\", expected struct Nota" + en(R"("x")")},
        {cuenta_con_nota(R"({"tipo":"Gr\u0075po","id_gn":"","texto":""})"), ""},
        {cuenta_con_nota(R"({"tipo":{"Sistema":null},"id_gn":"a","texto":"b","extra":[1,{}]})"), ""},
        {cuenta_con_nota(R"(["Grupo","",""],{"tipo":{ "Manual" : null } ,"id_gn":"","texto":""})"), ""},
    };
    comprobar<InfCuenta>(casos);

    // The two accepted forms side by side: an object note with a Sistema tipo, then an array note
    // of kind Grupo.
    auto r = json_a_cuerpo<InfCuenta>(cuenta_con_nota(
        R"({"tipo":{"Sistema":null},"id_gn":"g","texto":"Sin azucar"},["Grupo","h","i"])"));
    ASSERT_TRUE(r.ok());
    const auto& notas = r->partidas[0].notas;
    ASSERT_EQ(notas.size(), 2u);
    EXPECT_EQ(notas[0].tipo, TipoNota::Sistema);
    EXPECT_EQ(notas[0].id_gn, "g");
    EXPECT_EQ(notas[0].texto, "Sin azucar");
    EXPECT_EQ(notas[1].tipo, TipoNota::Grupo);
}

// A bill mixing both forms: its line is a seven-element array, the line's discount is an array
// pair, the bill's discount is an object, and the decimals come both as numbers and as strings.
const std::string CUENTA_OBJETO =
    R"({"nom":"M1","cerrado":true,"partidas":[["2","Cafe",1.5,3,[],[["Promo",0.5]],[]]],"descuentos":[{"nom":"D","monto":-5}],"desc_glob":"15","srvex":5,"total":90,"cambio":0})";

TEST(Cuenta, MensajesYPosiciones) {
    comprobar<InfCuenta>({
        {"{}", "missing field `nom` at line 1 column 2"},
        {R"({"nom":"M","cerrado":false,"partidas":[{}],"descuentos":[],"desc_glob":0,"srvex":0,"total":3,"cambio":0})",
         "missing field `cant` at line 1 column 41"},
        {"[]", "invalid length 0, expected struct InfCuenta with 8 elements at line 1 column 2"},
        {R"(["M",true,[[]],[],0,0,1,0])", "invalid length 0, expected struct InfPartida with 7 elements at line 1 column 13"},
        {R"(["M",true,[],[]])", "invalid length 4, expected struct InfCuenta with 8 elements at line 1 column 16"},
        {R"(["M",true,[],[])", "EOF while parsing a list at line 1 column 15"},
        {R"({"total":1})", "missing field `nom` at line 1 column 11"},
        {R"({"total":1,"total":{[}})", "duplicate field `total` at line 1 column 18"},
        {R"({"cerrado":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
        {R"({"Nom":"x","NOM":1})", "missing field `nom` at line 1 column 19"},
        {R"({"n\u006fm":"x"})", "missing field `cerrado` at line 1 column 16"},
        {R"(["M",true,[],[],0,0,1,0,1])", "trailing characters at line 1 column 25"},
        {R"(["M",true,[],[],0,0,1,0,])", "trailing comma at line 1 column 25"},
        {R"(["M",true,[],[],0,0,1,0)", "EOF while parsing a list at line 1 column 23"},
        {R"(["M",true,[["1","x",1,1,[],[],[],],0,0,1,0]])", "trailing comma at line 1 column 34"},
        {R"(["M",true,null,[],0,0,1,0])", "invalid type: null, expected a sequence at line 1 column 14"},
        {R"(["M",true,[5],[],0,0,1,0])", "invalid type: integer `5`, expected struct InfPartida at line 1 column 12"},
        {R"(["M",true,[["1","x",1,1,[],[],null]],[],0,0,1,0])",
         "invalid type: null, expected a sequence at line 1 column 34"},
        {R"(["M",true,[],[],"abc",0,1,0])",
         "invalid value: string \"abc\", expected a Decimal type representing a fixed-point number at line 1 column 21"},
        {R"(["M",true,[],[],null,0,1,0])",
         "invalid type: null, expected a Decimal type representing a fixed-point number at line 1 column 20"},
        {R"(["M",true,[],[],[1],0,1,0])",
         "invalid type: sequence, expected a Decimal type representing a fixed-point number at line 1 column 17"},
        {R"(["M",true,[],[],[ ],{ },1,0])",
         "invalid type: sequence, expected a Decimal type representing a fixed-point number at line 1 column 19"},
        {R"(["M",true,[],[],{"a":1},0,1,0])",
         "invalid type: map, expected a Decimal type representing a fixed-point number at line 1 column 17"},
        {R"(["M",true,[],[],1e300,0,1,0])",
         "invalid value: floating point `1e300`, expected a Decimal type representing a fixed-point number at line 1 column 21"},
        {R"(["M",true,[],[],"79228162514264337593543950336",0,1,0])",
         "invalid value: string \"79228162514264337593543950336\", expected a Decimal type representing a fixed-point number at line 1 column 47"},
        {R"(["M",true,[],[],true,0,1,0])",
         "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number at line 1 column 20"},
        {R"(["M",true,[],[],0,0,1,0] x)", "trailing characters at line 1 column 26"},
        {R"(["M",true,[["1","x",1,1,[],[],[]],{"cant":1,"nom":"y","pu":1,"subtotal":1,"notas":[],"descuentos":[],"sup_parts":[]}],[],0,0,1,0])", ""},
        {R"(["M",true,[],[["D"]],0,0,1,0])",
         "invalid length 1, expected struct InfDescuento with 2 elements at line 1 column 19"},
        {R"(["M",true,[],[7],0,0,1,0])", "invalid type: integer `7`, expected struct InfDescuento at line 1 column 15"},
        {R"(["M",true,[],[{"nom":"D"}],0,0,1,0])", "missing field `monto` at line 1 column 25"},
        {R"(["M",true,[],{},0,0,1,0])", "invalid type: map, expected a sequence at line 1 column 13"},
        {R"("x")", "invalid type: string \"x\", expected struct InfCuenta at line 1 column 3"},
        {R"(["M",true,[],[["D",0],["E","-5"],{"monto":1.5,"nom":""}],0,0,1,0])", ""},
        {CUENTA_OBJETO, ""},
    });
}

// Each decimal keeps its text: cant came as the string "2" and pu as the number 1.5.
TEST(Cuenta, ValoresLeidosTalComoLlegan) {
    auto r = json_a_cuerpo<InfCuenta>(CUENTA_OBJETO);
    ASSERT_TRUE(r.ok());
    const InfCuenta& c = *r;
    EXPECT_EQ(c.nom, "M1");
    EXPECT_TRUE(c.cerrado);
    ASSERT_EQ(c.partidas.size(), 1u);
    EXPECT_EQ(c.partidas[0].cant.texto(), "2");
    EXPECT_EQ(c.partidas[0].pu.texto(), "1.5");
    EXPECT_EQ(c.partidas[0].descuentos[0].nom, "Promo");
    EXPECT_EQ(c.partidas[0].descuentos[0].monto.texto(), "0.5");
    EXPECT_EQ(c.descuentos[0].monto.texto(), "-5");
    EXPECT_EQ(c.desc_glob.texto(), "15");
    EXPECT_EQ(c.total.texto(), "90");

    // Unknown keys anywhere and the keys in any order give the same bill as the array form.
    auto o = json_a_cuerpo<InfCuenta>(
        R"({"z":1,"cambio":0,"total":90,"q":{"a":[1,2,{"b":null}]},"srvex":5,"desc_glob":"15","descuentos":[["D",-5]],"partidas":[{"sup_parts":[],"descuentos":[{"monto":0.5,"nom":"Promo"}],"notas":[],"subtotal":3,"pu":1.5,"nom":"Cafe","cant":"2"}],"cerrado":true,"nom":"M1","w":"x"})");
    ASSERT_TRUE(o.ok());
    // With keys reversed, extra keys at several depths and the bill's discount given as an array,
    // the object form yields the same values as the mixed body.
    EXPECT_EQ(o->partidas[0].nom, "Cafe");
    EXPECT_EQ(o->partidas[0].subtotal, c.partidas[0].subtotal);
    EXPECT_EQ(o->srvex, c.srvex);
}

// A number is read as a double and keeps its shortest digits: 12.50 gives 12.5, and a 21-digit
// integer loses its tail. A string keeps its digits, so "12.50" stays "12.50", but its exponent is
// expanded: "1e3" gives 1000. Signed zero keeps its sign, and the unsigned 64-bit maximum and
// signed 64-bit minimum stay exact.
TEST(Cuenta, FormasDelDecimal) {
    struct Forma {
        const char* json;
        const char* texto;  // plain text of the decimal as stored
    };
    const Forma casos[] = {
        {"12.50", "12.5"},   {"20.0", "20"},        {"\"1e3\"", "1000"},
        {"1e21", "1000000000000000000000"},        {"1e-7", "0.0000001"},
        {"-0", "-0"},        {"-0.0", "-0"},        {"\"12.50\"", "12.50"},
        {"\"-1.5E-2\"", "-0.015"},                  {"0.1", "0.1"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"123456789012345678901", "123456789012345680000"},  // a double: its shortest digits
        {"0.30000000000000004", "0.30000000000000004"},
        {"1234567.891", "1234567.891"},
        {"\"79228162514264337593543950335\"", "79228162514264337593543950335"},
    };
    for (const auto& c : casos) {
        // The decimal under test lands in the seventh element, total, of an otherwise fixed
        // array-form bill.
        std::string cuerpo = std::string(R"(["M",true,[],[],0,0,)") + c.json + ",0]";
        auto r = json_a_cuerpo<InfCuenta>(cuerpo);
        ASSERT_TRUE(r.ok()) << cuerpo << " " << r.error();
        EXPECT_EQ(r->total.texto(), c.texto) << c.json;
    }
}

// A top-level line with `niveles` levels of sub-lines; the deepest line carries `nota`.
std::string cadena_de_sub_partidas(int niveles, const std::string& nota = R"({"tipo":"Manual","id_gn":"","texto":"t"})") {
    // Writes niveles + 1 line openers, each nesting the next in sup_parts, with nota in the
    // innermost line's notas. It then closes the list and object niveles + 1 times. With niveles 0
    // this gives one line holding nota and empty sup_parts.
    std::string cuerpo = R"({"nom":"M","cerrado":false,"partidas":[)";
    for (int i = 0; i <= niveles; ++i) {
        cuerpo += R"({"cant":1,"nom":"n","pu":1,"subtotal":1,"notas":[)";
        if (i == niveles) cuerpo += nota;
        cuerpo += R"(],"descuentos":[],"sup_parts":[)";
    }
    for (int i = 0; i <= niveles; ++i) cuerpo += "]}";
    cuerpo += R"(],"descuentos":[],"desc_glob":0,"srvex":0,"total":1,"cambio":0})";
    return cuerpo;
}

// Nesting counts the bill object as 1 and its partidas as 2. Line k then sits at 3 + 2k, its notas
// at 4 + 2k and its note at 5 + 2k. With 61 levels, the line k=61 puts the note object at 127, the
// deepest level accepted.
TEST(Cuenta, AnidamientoDeSubPartidas) {
    // 61 levels of sub-lines: the deepest note stands at level 127.
    auto r = json_a_cuerpo<InfCuenta>(cadena_de_sub_partidas(61));
    ASSERT_TRUE(r.ok()) << r.error().substr(0, 200);
    const InfPartida* p = &r->partidas[0];
    int profundidad = 0;
    while (!p->sup_parts.empty()) {
        p = &p->sup_parts[0];
        ++profundidad;
    }
    EXPECT_EQ(profundidad, 61);
    EXPECT_EQ(p->notas[0].texto, "t");

    // Its kind in object form would open the 128th level: refused at that brace.
    std::string nota = R"({"tipo":{"Manual":null},"id_gn":"","texto":"t"})";
    std::string cuerpo = cadena_de_sub_partidas(61, nota);
    auto no128 = json_a_cuerpo<InfCuenta>(cuerpo);
    ASSERT_FALSE(no128.ok());
    // The tipo object's brace is byte 8 from the note's start, counted from 0, so its 1-based
    // column is find + 9.
    std::string esperado = "Error al deserializar CuerpoOb: recursion limit exceeded at line 1 column " +
                           std::to_string(cuerpo.find(nota) + 9) + ": |";
    EXPECT_EQ(no128.error().substr(0, esperado.size()), esperado);

    // One level more of sub-lines is refused where its first list opens.
    auto mal = json_a_cuerpo<InfCuenta>(cadena_de_sub_partidas(62));
    ASSERT_FALSE(mal.ok());
    EXPECT_EQ(mal.error().find("Error al deserializar CuerpoOb: recursion limit exceeded at line 1 column "), 0u);
}

// Skipped unknown values are not held to the nesting limit: 100000 nested arrays and 50000 nested
// objects under key x still parse. A field nested 200 deep is refused.
TEST(Cuenta, EntradasHostiles) {
    std::string prefijo = R"({"nom":"M","cerrado":false,"partidas":[],"descuentos":[],"desc_glob":0,"srvex":0,"total":1,"cambio":0,"x":)";
    // Far deeper than the limit inside an unknown key: skipped.
    std::string hondo = prefijo + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_TRUE(json_a_cuerpo<InfCuenta>(hondo).ok());
    std::string hondo_obj;
    for (int i = 0; i < 50000; ++i) hondo_obj += R"({"a":)";
    hondo_obj += "1";
    for (int i = 0; i < 50000; ++i) hondo_obj += "}";
    EXPECT_TRUE(json_a_cuerpo<InfCuenta>(prefijo + hondo_obj + "}").ok());
    // 200 levels in a field: refused.
    auto r = json_a_cuerpo<InfCuenta>(cadena_de_sub_partidas(100));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos);
    // Numbers beyond every range, 300-digit integers, bad UTF-8 and lone surrogates end in messages.
    const std::pair<std::string, std::string> casos[] = {
        {R"(["M",true,[],[],1e999999999,0,1,0])", "number out of range at line 1 column 27"},
        {R"(["M",true,[],[],-1e400,0,1,0])", "number out of range at line 1 column 22"},
        {R"(["M",true,[],[],1e-999999999,0,1,0])", ""},
        {R"(["M",true,[],[],)" + std::string(300, '9') + ",0,1,0]",
         "invalid value: floating point `1e300`, expected a Decimal type representing a fixed-point number at line 1 column 316"},
        {"[\"M\xC3\",true,[],[],0,0,1,0]", "invalid unicode code point at line 1 column 5"},
        {R"(["M\ud800",true,[],[],0,0,1,0])", "unexpected end of hex escape at line 1 column 10"},
    };
    // The prefix before the 300 nines is 16 bytes, so their error sits at column 316. The
    // truncated UTF-8 sequence fails at the closing quote (column 5), and the lone high surrogate
    // fails at the quote after its escape (column 10). 1e-999999999 parses.
    for (const auto& [cuerpo, mensaje] : casos) {
        auto x = json_a_cuerpo<InfCuenta>(cuerpo);
        if (mensaje.empty()) {
            EXPECT_TRUE(x.ok()) << cuerpo;
        } else {
            ASSERT_FALSE(x.ok()) << cuerpo;
            EXPECT_EQ(x.error(), texto_error(cuerpo, mensaje));
        }
    }
}

}  // namespace
}  // namespace talmira
