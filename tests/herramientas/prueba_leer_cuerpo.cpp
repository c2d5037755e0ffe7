// The integrators' tool prints the display's replies byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Writes the input to a temporary file named after the running test, so tests do not overwrite
// each other's input. It then runs the command through the shell with that file redirected to its
// standard input. The whole of its standard output is collected in chunks of up to 4096 bytes.
std::string correr(const std::string& orden, const std::string& entrada) {
    std::string ruta = ::testing::TempDir() + "leer_cuerpo_entrada_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(ruta, std::ios::binary) << entrada;
    std::string salida;
    FILE* p = popen((orden + " < " + ruta).c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) salida.append(buf, n);
    // pclose gives the command's wait status, so 0 means it ended normally with exit code 0. A
    // reply flagged 0 for a bad request still comes from a successful run.
    EXPECT_EQ(pclose(p), 0);
    return salida;
}

// Each request is framed as the method, a space, the body's length in bytes, a newline and then
// the raw body. Each reply is a 1 or 0 flag, a TAB and a quoted message, followed by the byte T.
TEST(LeerCuerpo, LoteDePeticiones) {
    std::string entrada;
    auto peticion = [&](const std::string& metodo, const std::string& cuerpo) {
        // The length is counted in bytes, so the tool must read exactly that many bytes as the
        // body before the next request begins.
        entrada += metodo + " " + std::to_string(cuerpo.size()) + "\n" + cuerpo;
    };
    peticion("config", R"({"factor_zoom":2,"tiempo_trans_seg":5})");
    peticion("config", "{}");
    peticion("protector", "[{\"carp\":\"fndback/\",\t\"nom\":\"a\tb.png\"}]");  // TABs are removed
    peticion("cuenta", "");
    peticion("Cuenta", "[]");
    // Method names are matched exactly: a capital letter or a trailing space makes the method
    // unknown.
    peticion("cuenta ", "[]");
    peticion("", "");
    // A method name that is not UTF-8 fails before any lookup, at byte index 0.
    peticion("\xFF", "");
    const std::string T = "\x17";
    EXPECT_EQ(correr(LEER_CUERPO " --lote", entrada),
              "1\t\"Ok\"" + T +
              "0\t\"Error al deserializar CuerpoOb: missing field `factor_zoom` at line 1 column 2: |{}|\"" + T +
              "1\t\"Ok\"" + T +
              "0\t\"Error al deserializar CuerpoOb: EOF while parsing a value at line 1 column 0: ||\"" + T +
              "0\t\"M\xC3\xA9todo \\\"Cuenta\\\" no existente\"" + T +
              "0\t\"M\xC3\xA9todo \\\"cuenta \\\" no existente\"" + T +
              "0\t\"M\xC3\xA9todo \\\"\\\" no existente\"" + T +
              "0\t\"Error en mensaje rec OB: invalid utf-8 sequence of 1 bytes from index 0\"" + T);
}

// Without --lote, the method and the path of a body file are passed as arguments. The single reply
// has no T after it.
TEST(LeerCuerpo, UnCuerpoDeArchivo) {
    std::string ruta = ::testing::TempDir() + "leer_cuerpo_cuerpo_" + std::to_string(getpid()) + ".json";
    std::ofstream(ruta, std::ios::binary) << "[1.5,20]";
    EXPECT_EQ(correr(std::string(LEER_CUERPO) + " config " + ruta, ""), "1\t\"Ok\"");
    std::ofstream(ruta, std::ios::binary) << "[1.5,\"x\"]";
    // The error quotes the whole body between bars, escaping its quotes. Column 8 is the byte just
    // past the "x" string.
    EXPECT_EQ(correr(std::string(LEER_CUERPO) + " config " + ruta, ""),
              "0\t\"Error al deserializar CuerpoOb: invalid type: string \\\"x\\\", expected i64 at line 1 column 8: |[1.5,\\\"x\\\"]|\"");
}

}  // namespace
