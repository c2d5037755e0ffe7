// A request answered in one place: each method reads its record and hands it
// over, the reply built in one buffer of the size counted for it, no reply
// when the request ends first; and what a reading counts in the request's
// memory budget.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "comun/memoria.h"
#include "modelo/cuerpo.h"
#include "modelo/metodos.h"

namespace talmira {
namespace {

// Keeps the record it is handed; ends the request where a test says.
struct DestinoPrueba final : DestinoPeticion {
    std::optional<Peticion> recibida;
    bool sin_turno = false;  // cut while it waited for its turn
    bool cortada = false;    // cut while its body was read
    bool ejecutar(Peticion&& peticion) override {
        recibida = std::move(peticion);
        return !sin_turno;
    }
    bool terminada() const override { return cortada; }
};

std::string respuesta_fallo(std::string_view texto) {
    std::string r = "0\t";
    cuerpo_a_json(r, texto);
    return r + "\x17";
}

std::string responder(std::string mensaje, DestinoPeticion& destino) {
    return responder_mensaje(std::move(mensaje), destino, nullptr).value_or("none");
}

TEST(Metodos, CadaCabeceraLeeSuRegistroYLasDemasNombranElMetodo) {
    const std::string ok = "1\t\"Ok\"\x17";
    DestinoPrueba cuenta;
    EXPECT_EQ(responder("cuenta\t" R"({"nom":"M","cerrado":true,"partidas":[],"descuentos":[],)"
                        R"("desc_glob":0,"srvex":0,"total":0,"cambio":0})",
                        cuenta),
              ok);
    ASSERT_TRUE(cuenta.recibida);
    EXPECT_EQ(std::get<InfCuenta>(*cuenta.recibida).nom, "M");
    DestinoPrueba protector;
    EXPECT_EQ(responder("protector\t" R"([{"nom":"a.png"}])", protector), ok);
    ASSERT_TRUE(protector.recibida);
    EXPECT_EQ(std::get<std::vector<InfoPic>>(*protector.recibida).at(0).nom, "a.png");
    DestinoPrueba config;
    EXPECT_EQ(responder("config\t[2,7]", config), ok);
    ASSERT_TRUE(config.recibida);
    EXPECT_EQ(std::get<ConfiguracionTalmira>(*config.recibida).tiempo_trans_seg, 7);
    for (std::string_view otra : {"Cuenta", "config ", ""}) {
        DestinoPrueba d;
        EXPECT_EQ(responder(std::string(otra) + "\t[]", d), respuesta_fallo(texto_metodo_inexistente(otra)));
        EXPECT_FALSE(d.recibida);
    }
    DestinoPrueba mala;
    EXPECT_EQ(responder("config\t{}", mala), respuesta_fallo(json_a_cuerpo<ConfiguracionTalmira>("{}").error()));
    EXPECT_FALSE(mala.recibida);
}

TEST(Metodos, LaRespuestaSeArmaDelLargoContado) {
    const struct {
        std::string mensaje, respuesta;
        size_t antes;  // what the request counted before its reply
    } casos[] = {
        {"config\t[1.5,\t20]", "1\t\"Ok\"\x17", 6},
        {"x\t{}", respuesta_fallo("M\xC3\xA9todo \"x\" no existente"), 2 * 1 + 32},
        {"a\"b\\c\n\x01\x17\x7f\t{}", respuesta_fallo(texto_metodo_inexistente("a\"b\\c\n\x01\x17\x7f")),
         2 * 9 + 32},
        {"", respuesta_fallo(texto_metodo_inexistente("")), 32},
        // Split off before the cabecera counts.
        {"\xff\t{}", "0\t\"Error en mensaje rec OB: invalid utf-8 sequence of 1 bytes from index 0\"\x17", 0},
    };
    for (const auto& c : casos) {
        CupoMemoria cupo(size_t{1} << 20);
        ReservaMemoria reserva(cupo);
        DestinoPrueba destino;
        const auto r = responder_mensaje(c.mensaje, destino, &reserva);
        ASSERT_TRUE(r) << c.mensaje;
        EXPECT_EQ(*r, c.respuesta);
        EXPECT_EQ(reserva.reservado(), c.antes + r->size()) << c.mensaje;
        EXPECT_EQ(responder_sin_efectos(c.mensaje), c.respuesta);
    }
}

TEST(Metodos, SinRespuestaCuandoLaPeticionTerminaAntes) {
    std::string vacias = "protector\t[";
    for (int i = 0; i < 1000; ++i) vacias += i ? ",{}" : "{}";
    vacias += "]";
    const struct {
        const char* que;
        std::string mensaje;
        size_t cupo;
        bool sin_turno, cortada;
    } casos[] = {
        {"cut while waiting for its turn", "config\t[1.5,20]", 1 << 20, true, false},
        {"cut while read", "config\t{}", 1 << 20, false, true},
        {"no room for the reading", vacias, 4096, false, false},
        // The cabecera's 100 bytes count 232; the reply needs 130 more.
        {"no room for the reply", std::string(100, 'x') + "\t{}", 300, false, false},
    };
    for (const auto& c : casos) {
        CupoMemoria cupo(c.cupo);
        ReservaMemoria reserva(cupo);
        DestinoPrueba destino;
        destino.sin_turno = c.sin_turno;
        destino.cortada = c.cortada;
        EXPECT_FALSE(responder_mensaje(c.mensaje, destino, &reserva)) << c.que;
        // Only a record read whole is handed over.
        EXPECT_EQ(destino.recibida.has_value(), c.sin_turno) << c.que;
    }
}

// Once its record has changed the shared values, the till must hear so.
TEST(Metodos, UnRegistroLlevadoACaboSiempreSeResponde) {
    struct DestinoQueLlena final : DestinoPeticion {
        CupoMemoria* cupo = nullptr;
        bool llenar = false, cortar = false;
        std::optional<ReservaMemoria> otra;
        bool recibida = false;
        bool ejecutar(Peticion&&) override {
            recibida = true;
            // Another request takes what is left of the budget, or the
            // connection is ended, while the record is stored.
            if (llenar) {
                otra.emplace(*cupo);
                EXPECT_TRUE(otra->sumar(cupo->limite() - cupo->en_uso()));
            }
            terminada_ = cortar;
            return true;
        }
        bool terminada() const override { return terminada_; }
        bool terminada_ = false;
    };
    const struct {
        const char* que;
        bool llenar, cortar;
    } casos[] = {
        {"the budget fills meanwhile", true, false},
        {"ended meanwhile", false, true},
    };
    for (const auto& c : casos) {
        CupoMemoria cupo(4096);
        ReservaMemoria reserva(cupo);
        DestinoQueLlena destino;
        destino.cupo = &cupo;
        destino.llenar = c.llenar;
        destino.cortar = c.cortar;
        EXPECT_EQ(responder_mensaje("config\t[1.5,20]", destino, &reserva).value_or("none"), "1\t\"Ok\"\x17")
            << c.que;
        EXPECT_TRUE(destino.recibida) << c.que;
    }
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
