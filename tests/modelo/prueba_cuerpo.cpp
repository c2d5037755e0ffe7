// The bodies of the replies: the JSON string of a text, and its length known
// before it is written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelo/cuerpo.h"

namespace talmira {
namespace {

std::string json_de(std::string_view texto) {
    std::string r;
    cuerpo_a_json(r, texto);
    return r;
}

TEST(CuerpoAJson, EscribeUnaCadena) {
    EXPECT_EQ(json_de("Ok"), "\"Ok\"");
    EXPECT_EQ(json_de("a\n\"\xC3\xA9"), "\"a\\n\\\"\xC3\xA9\"");
    EXPECT_EQ(json_de("\x01\x17\t\b\f\r\\/\x7F"), "\"\\u0001\\u0017\\t\\b\\f\\r\\\\/\x7F\"");
    EXPECT_EQ(json_de(""), "\"\"");
}

// A reply's buffer is sized by largo_json before its string is written: one
// byte's escape miscounted would leave it short or too long.
TEST(CuerpoAJson, ElLargoPrevistoEsElEscritoByteAByte) {
    for (int b = 0; b < 256; ++b) {
        const std::string texto = "a" + std::string(1, static_cast<char>(b)) + "z";
        std::string r = "delante";  // what the frame holds before the body stays
        cuerpo_a_json(r, texto);
        ASSERT_EQ(r.substr(0, 7), "delante");
        EXPECT_EQ(r.size() - 7, largo_json(texto)) << "byte " << b;
        // The reader gives back the byte it stands for (alone, a byte from
        // 0x80 on is no UTF-8).
        if (b < 0x80) {
            auto leido = json_a_cuerpo<std::vector<InfoPic>>("[{\"nom\":" + r.substr(7) + "}]");
            ASSERT_TRUE(leido.ok()) << "byte " << b << ": " << leido.error();
            EXPECT_EQ(leido->at(0).nom, texto) << "byte " << b;
        }
    }
}

}  // namespace
}  // namespace talmira
