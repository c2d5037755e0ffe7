// The method table, the replies built in one buffer, and what a reading
// counts in the request's memory budget.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "comun/memoria.h"
#include "librerias/ouroboros/trama.h"
#include "modelo/cuerpo.h"
#include "modelo/metodos.h"

namespace talmira {
namespace {

std::string json_de(std::string_view texto) {
    std::string r;
    cuerpo_a_json(r, texto);
    return r;
}

TEST(Metodos, CadaCabeceraLeeSuRegistroYLasDemasNombranElMetodo) {
    auto cuenta = leer_peticion("cuenta", R"({"nom":"M","cerrado":true,"partidas":[],"descuentos":[],)"
                                          R"("desc_glob":0,"srvex":0,"total":0,"cambio":0})");
    ASSERT_TRUE(cuenta.ok()) << cuenta.error();
    EXPECT_EQ(std::get<InfCuenta>(*cuenta).nom, "M");
    auto protector = leer_peticion("protector", R"([{"nom":"a.png"}])");
    ASSERT_TRUE(protector.ok());
    EXPECT_EQ(std::get<std::vector<InfoPic>>(*protector).at(0).nom, "a.png");
    auto config = leer_peticion("config", "[2,7]");
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(std::get<ConfiguracionTalmira>(*config).tiempo_trans_seg, 7);
    for (std::string_view otra : {"Cuenta", "config ", ""}) {
        auto r = leer_peticion(otra, "[]");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), texto_metodo_inexistente(otra));
    }
    EXPECT_EQ(leer_peticion("config", "{}").error(), json_a_cuerpo<ConfiguracionTalmira>("{}").error());
}

TEST(Metodos, LaRespuestaSeArmaDelLargoPrevisto) {
    for (std::string_view texto : {"Ok", "", "a\"b\\c\n\t\x01\x17\x7f", "M\xC3\xA9todo \"x\" no existente"}) {
        const std::string r = armar_respuesta(CABECERA_FALLO, texto);
        EXPECT_EQ(r, "0\t" + json_de(texto) + "\x17");
        EXPECT_EQ(r.size(), largo_respuesta(CABECERA_FALLO, texto));
    }
    EXPECT_EQ(responder_sin_efectos("config\t[1.5,\t20]"), "1\t\"Ok\"\x17");
    EXPECT_EQ(responder_sin_efectos("\xff\t{}"),
              "0\t\"Error en mensaje rec OB: invalid utf-8 sequence of 1 bytes from index 0\"\x17");
}

TEST(Metodos, LoQueLaLecturaConstruyeCuentaEnElPresupuesto) {
    // Two bytes of body, a whole InfoPic of records: the list is what grows.
    std::string vacias = "[";
    for (int i = 0; i < 100000; ++i) vacias += i ? ",{}" : "{}";
    vacias += "]";
    {
        CupoMemoria cupo(size_t{1} << 20);
        ReservaMemoria reserva(cupo);
        ContarMemoriaEn contar(reserva);
        auto r = json_a_cuerpo<std::vector<InfoPic>>(vacias);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), MEMORIA_AGOTADA);  // no text repeating the body
        EXPECT_TRUE(reserva.agotada());
    }
    {
        CupoMemoria cupo(size_t{256} << 20);
        ReservaMemoria reserva(cupo);
        ContarMemoriaEn contar(reserva);
        auto r = json_a_cuerpo<std::vector<InfoPic>>(vacias);
        ASSERT_TRUE(r.ok());
        EXPECT_GE(reserva.reservado(), r->capacity() * sizeof(InfoPic));
        const size_t listas = reserva.reservado();
        // A long string counts what it holds; the error text counts the body it repeats.
        auto largo = json_a_cuerpo<std::vector<InfoPic>>(R"([{"url":")" + std::string(100000, 'u') + R"("}])");
        ASSERT_TRUE(largo.ok());
        EXPECT_GE(reserva.reservado() - listas, 100000u);
        const size_t antes = reserva.reservado();
        auto malo = json_a_cuerpo<InfCuenta>(vacias);
        ASSERT_FALSE(malo.ok());
        EXPECT_GE(reserva.reservado() - antes, vacias.size());
    }
    // Outside a request nothing is counted.
    EXPECT_TRUE(json_a_cuerpo<std::vector<InfoPic>>(vacias).ok());
}

}  // namespace
}  // namespace talmira
