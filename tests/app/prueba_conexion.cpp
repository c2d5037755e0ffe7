// The connection as a till sees it over loopback TCP: several frames in one
// send, a reply that cannot go out whole, room made when connections run out,
// the settings lock left free while a body is read, and the GUI woken once
// more when a request is carried out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/registro_conexiones.h"
#include "librerias/ouroboros/ouroboros.h"
#include "apoyo/till_prueba.h"

namespace talmira {
namespace {

using namespace prueba;
using namespace std::chrono;

using Conexion = ConServicio;

std::string config_con(int segundos) {
    return R"({"factor_zoom":1.5,"tiempo_trans_seg":)" + std::to_string(segundos) + "}";
}

TEST_F(Conexion, CadaTramaDeUnEnvioTieneSuRespuestaEnOrden) {
    arrancar();
    struct Caso {
        std::vector<std::string> envios;  // each sent whole, one after another
        std::vector<std::string> respuestas;
    };
    std::string cincuenta;
    std::vector<std::string> de_cincuenta;
    for (int i = 0; i < 50; ++i) {
        // Every other one fails, so a lost or shifted reply shows.
        cincuenta += i % 2 ? trama("config", config_con(i)) : trama("config", "{}");
        de_cincuenta.push_back(i % 2 ? RESPUESTA_OK : respuesta_fallo(json_a_cuerpo<ConfiguracionTalmira>("{}").error()));
    }
    const Caso casos[] = {
        {{trama("cuenta", CUENTA_M1) + trama("protector", "[]")}, {RESPUESTA_OK, RESPUESTA_OK}},
        {{cincuenta}, de_cincuenta},
        // A frame with the head of the next one; its tail comes later.
        {{trama("cuenta", CUENTA_M1) + "con", "fig\t" + config_con(7) + "\x17"}, {RESPUESTA_OK, RESPUESTA_OK}},
    };
    for (const auto& c : casos) {
        Till till(puerto);
        for (const auto& e : c.envios) {
            till.enviar(e);
            std::this_thread::sleep_for(20ms);  // the pieces arrive apart
        }
        for (const auto& r : c.respuestas) EXPECT_EQ(till.leer_respuesta(), r);
    }
    EXPECT_EQ(app.config.bloquear()->tiempo_trans_seg, 7);
}

TEST_F(Conexion, UnaRespuestaQueNoSaleEnteraCierraLaConexion) {
    OpcionesServidor op = base();
    op.espera_red = 1s;
    arrancar(op);
    // Each 0x01 of the body comes back as \u0001: about 18 MB of reply.
    const std::string cuerpo(3 << 20, '\x01');
    const std::string grande = respuesta_fallo(json_a_cuerpo<InfCuenta>(cuerpo).error());
    Till till(puerto);  // connected only now: an idle connection ends after the time-out
    till.enviar(trama("cuenta", cuerpo) + trama("config", config_con(9)));
    std::this_thread::sleep_for(3s);  // the till stops reading past the send time-out
    std::string recibido;
    char buf[1 << 16];
    for (;;) {
        auto n = till.socket().recibir(buf, sizeof buf);
        if (!n || n.valor() == 0) break;
        recibido.append(buf, n.valor());
    }
    // Whole replies, or a cut one and then nothing: never a cut one followed by another.
    if (recibido.size() >= grande.size()) {
        EXPECT_EQ(recibido, grande + RESPUESTA_OK);
    } else {
        EXPECT_EQ(recibido, grande.substr(0, recibido.size()));
        EXPECT_GT(recibido.size(), 0u);
        EXPECT_TRUE(esperar_hasta([&] {
            return contar_mensajes("Escritura TCP fallida: Resource temporarily unavailable (os error 11)") == 1;
        }));
    }
}

TEST_F(Conexion, PasadoElMaximoSeCierraLaMasCallada) {
    OpcionesServidor op = base();
    op.maximo_conexiones = 4;
    arrancar(op);
    auto& registro = RegistroConexiones::global();
    std::vector<Till> calladas;
    for (int i = 0; i < 4; ++i) {
        calladas.emplace_back(puerto);
        ASSERT_TRUE(esperar_hasta([&] { return registro.vivas() == calladas.size(); }));
    }
    // The first one speaks last: the second is now the quietest.
    calladas[0].enviar("cuen");
    std::this_thread::sleep_for(20ms);
    Till till(puerto);
    EXPECT_EQ(till.peticion("config", config_con(3)), RESPUESTA_OK);
    EXPECT_TRUE(calladas[1].cerrada_sin_datos());
    calladas[0].enviar("ta\t" + CUENTA_M1 + "\x17");
    EXPECT_EQ(calladas[0].leer_respuesta(), RESPUESTA_OK);
}

TEST_F(Conexion, ElCerrojoDeLaConfigNoEsperaALaLecturaDeUnCuerpo) {
    arrancar();
    // Bodies that read up to their last byte before failing, and whose error
    // text repeats all of them.
    const std::string malo = R"({"factor_zoom":")" + std::string(8 << 20, 'x') + R"(","tiempo_trans_seg":"x"})";
    std::atomic<bool> fin{false};
    std::vector<std::thread> malos;
    for (int i = 0; i < 4; ++i) {
        malos.emplace_back([&] {
            Till t(puerto);
            while (!fin.load()) {
                t.enviar(trama("config", malo));
                if (t.leer_respuesta_larga().empty()) return;
            }
        });
    }
    std::this_thread::sleep_for(200ms);
    // The GUI's side of the settings lock: how long it waits for it.
    nanoseconds peor{0};
    Till till(puerto);
    for (int i = 0; i < 20; ++i) {
        const auto t0 = steady_clock::now();
        { auto c = app.config.bloquear(); }
        peor = std::max(peor, duration_cast<nanoseconds>(steady_clock::now() - t0));
        EXPECT_EQ(till.peticion("config", config_con(30 + i)), RESPUESTA_OK);
        std::this_thread::sleep_for(10ms);
    }
    fin = true;
    for (auto& t : malos) t.join();
    // Reading one of those bodies takes tens of milliseconds; compare and
    // store take microseconds.
    EXPECT_LT(peor, 50ms);
}

// The wake-up on a message's arrival may draw its frame before the request is
// carried out; the next one must come with the change already stored. The
// connection is held inside its second wake-up while the test looks.
TEST_F(Conexion, LaGuiSeDespiertaOtraVezConElCambioYaGuardado) {
    arrancar();
    struct Caso {
        std::string metodo, cuerpo;
        std::function<bool()> guardado;
    };
    const Caso casos[] = {
        {"cuenta", cuenta_con_nombre("M7"),
         [&] {
             auto c = app.cuenta.bloquear();
             return c->has_value() && (*c)->nom == "M7";
         }},
        {"config", config_con(41), [&] { return app.config.bloquear()->tiempo_trans_seg == 41; }},
        {"protector", PROTECTOR_UNA,
         [&] {
             const bool sin_cuenta = !app.cuenta.bloquear()->has_value();
             return sin_cuenta && app.imagenes.bloquear()->size() == 1;
         }},
    };
    Till till(puerto);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.metodo);
        std::atomic<int> despertares{0};
        std::promise<void> seguir;
        std::shared_future<void> sigue = seguir.get_future().share();
        std::function<void()> gancho = [&] {
            if (++despertares == 2) sigue.wait_for(10s);
        };
        contexto_prueba().al_pedir = &gancho;
        till.enviar(trama(c.metodo, c.cuerpo));
        const bool segundo = esperar_hasta([&] { return despertares.load() >= 2; }, 3s);
        EXPECT_TRUE(segundo);
        if (segundo) {
            EXPECT_TRUE(c.guardado());
        }
        seguir.set_value();
        EXPECT_EQ(till.leer_respuesta(), RESPUESTA_OK);
        contexto_prueba().al_pedir = nullptr;
    }
}

}  // namespace
}  // namespace talmira
