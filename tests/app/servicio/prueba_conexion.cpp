// The connection as a till sees it over loopback TCP: several frames in one
// send, a reply that cannot go out whole, room made when connections run out,
// the settings lock left free while a body is read, the GUI woken once more
// when a request is carried out, and a till served while another host holds
// the budget, the slots or threads that wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/servicio/conexiones_vivas.h"
#include "comun/memoria.h"
#include "librerias/ouroboros/ouroboros.h"
#include "plataforma/sistema/sistema.h"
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
    auto& conexiones = ConexionesVivas::global();
    std::vector<Till> calladas;
    for (int i = 0; i < 4; ++i) {
        calladas.emplace_back(puerto);
        ASSERT_TRUE(esperar_hasta([&] { return conexiones.vivas() == calladas.size(); }));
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
    // Compare and store take microseconds; with the lock held through the
    // readings the wait was over a second. The margin is for a loaded machine.
    EXPECT_LT(peor, 500ms);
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
        despertador_prueba().al_pedir = &gancho;
        till.enviar(trama(c.metodo, c.cuerpo));
        const bool segundo = esperar_hasta([&] { return despertares.load() >= 2; }, 3s);
        EXPECT_TRUE(segundo);
        if (segundo) {
            EXPECT_TRUE(c.guardado());
        }
        seguir.set_value();
        EXPECT_EQ(till.leer_respuesta(), RESPUESTA_OK);
        despertador_prueba().al_pedir = nullptr;
    }
}

constexpr size_t KiB = 1024;

// The hosts of these tests, each its own loopback address.
constexpr const char* TILL = "127.0.0.2";
constexpr const char* OTRO = "127.0.0.3";

TEST_F(Conexion, UnHostQueRetieneElPresupuestoNoDejaSinServirANadie) {
    static CupoMemoria cupo(1024 * KiB);  // outlives the connection threads
    OpcionesServidor op = base();
    op.cupo = &cupo;
    arrancar(op);
    // Two messages that never end: each buffer doubles to 512 KiB, the whole budget.
    const std::string cabeza = "cuenta\t" + std::string(300 * KiB, ' ');
    // A bill larger than what is left: one name of 400 KiB.
    const std::string grande = cuenta_con_nombre(std::string(400 * KiB, 'n'));
    struct Caso {
        const char* desde;
        const std::string& cuenta;
        bool segunda_cortada;
    };
    const Caso casos[] = {
        {TILL, CUENTA_M1, false},
        {OTRO, CUENTA_M1, false},  // the same host's newcomer: its oldest message gives way
        {TILL, grande, true},
    };
    for (const auto& c : casos) {
        ASSERT_TRUE(esperar_hasta([&] { return cupo.en_uso() == 0; }));
        Till primera(puerto, OTRO), segunda(puerto, OTRO);
        primera.enviar(cabeza);
        ASSERT_TRUE(esperar_hasta([&] { return cupo.en_uso() > 256 * KiB; }));
        segunda.enviar(cabeza);
        ASSERT_TRUE(esperar_hasta([&] { return cupo.en_uso() > cupo.limite() - CAPACIDAD_LECTURA; }));
        std::this_thread::sleep_for(200ms);  // and held for a while

        Till till(puerto, c.desde);
        EXPECT_EQ(till.peticion("cuenta", c.cuenta), RESPUESTA_OK) << c.desde << " " << c.cuenta.size();
        EXPECT_TRUE(primera.cerrada_sin_datos());  // held the longest
        EXPECT_EQ(!segunda.abierta(), c.segunda_cortada);
    }
}

TEST_F(Conexion, LasConexionesLentasDeUnHostNoEchanAUnTill) {
    OpcionesServidor op = base();
    op.maximo_conexiones = 6;
    arrancar(op);
    auto& conexiones = ConexionesVivas::global();
    Till till(puerto, TILL);
    ASSERT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);

    // Another host wants more slots than there are: a byte every 50 ms on
    // each, opening again whatever is cut.
    std::atomic<bool> fin{false};
    std::atomic<size_t> mas_vivas{0};
    std::thread lentas([&] {
        std::vector<std::unique_ptr<Till>> abiertas;
        while (!fin) {
            std::erase_if(abiertas, [](const auto& t) { return !t->abierta(); });
            while (abiertas.size() < 8) abiertas.push_back(std::make_unique<Till>(puerto, OTRO));
            for (const auto& t : abiertas) t->enviar("c");
            mas_vivas = std::max(mas_vivas.load(), conexiones.vivas());
            std::this_thread::sleep_for(50ms);
        }
    });
    std::this_thread::sleep_for(300ms);

    // A slow bill that keeps coming, from a third host: 48 KiB in pieces of 8.
    std::thread lenta([&] {
        Till t(puerto, "127.0.0.4");
        const std::string cuerpo = trama("cuenta", cuenta_con_nombre(std::string(48 * KiB, 'n')));
        for (size_t i = 0; i < cuerpo.size(); i += 8 * KiB) {
            t.enviar(std::string_view(cuerpo).substr(i, 8 * KiB));
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_EQ(t.leer_respuesta(), RESPUESTA_OK);
    });
    // The till keeps its connection and is quieter than the slow host.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(250ms);
        EXPECT_EQ(till.peticion("cuenta", cuenta_con_nombre("M" + std::to_string(i))), RESPUESTA_OK) << i;
    }
    lenta.join();
    fin = true;
    lentas.join();
    EXPECT_LE(mas_vivas.load(), op.maximo_conexiones);
}

TEST_F(Conexion, UnaConexionQueEsperaSeCortaEnseguidaYLosHilosQuedanAcotados) {
    OpcionesServidor op = base();
    op.maximo_conexiones = 6;
    arrancar(op);
    auto& conexiones = ConexionesVivas::global();
    struct Caso {
        const char* que;
        std::string peticion;
        bool toma_imagenes;  // as a long rotation step does
    };
    const Caso casos[] = {
        {"for the picture list", trama("protector", "[]"), true},
        // 24 MiB of reply that nobody reads.
        {"for a send", trama("cuenta", std::string(4096 * KiB, '\x01')), false},
    };
    for (const auto& c : casos) {
        std::atomic<bool> soltar{false};
        std::thread rotacion([&] {
            if (!c.toma_imagenes) return;
            auto imagenes = app.imagenes.bloquear();
            while (!soltar) std::this_thread::sleep_for(1ms);
        });
        const size_t hilos = hilos_del_proceso();
        std::atomic<bool> fin{false};
        std::atomic<size_t> mas_vivas{0}, mas_hilos{0};
        std::thread muestreo([&] {
            while (!fin) {
                mas_vivas = std::max(mas_vivas.load(), conexiones.vivas());
                mas_hilos = std::max(mas_hilos.load(), hilos_del_proceso());
                std::this_thread::sleep_for(2ms);
            }
        });
        std::vector<std::unique_ptr<Till>> esperan;
        for (int i = 0; i < 20; ++i) {
            esperan.push_back(std::make_unique<Till>(puerto, OTRO));
            esperan.back()->enviar(c.peticion);
        }
        // Those past the slots end while what they wait for still holds.
        const auto cortadas = [&] {
            return std::count_if(esperan.begin(), esperan.end(), [](const auto& t) { return !t->abierta(); });
        };
        EXPECT_TRUE(esperar_hasta([&] { return cortadas() >= 20 - 6; })) << c.que << ": " << cortadas();
        Till till(puerto, TILL);
        EXPECT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK) << c.que;
        fin = true;
        muestreo.join();
        EXPECT_LE(mas_vivas.load(), op.maximo_conexiones) << c.que;
        // The sampler too, and a few that have let their slot go and are exiting.
        EXPECT_LE(mas_hilos.load(), hilos + 1 + op.maximo_conexiones + 3) << c.que;

        soltar = true;
        rotacion.join();
        if (c.toma_imagenes) {
            // What was not cut is carried out once the list is free.
            for (const auto& t : esperan) {
                if (!t->abierta()) continue;
                EXPECT_EQ(t->leer_respuesta(), RESPUESTA_OK) << c.que;
            }
        }
        esperan.clear();
        ASSERT_TRUE(esperar_hasta([&] { return conexiones.vivas() == 1; })) << c.que << " " << conexiones.vivas();  // the till
    }
}

}  // namespace
}  // namespace talmira
