// Many tills at once while the GUI thread reads the shared values, as every
// frame does: every reply right and in order, and no lock taken out of order.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/estado/temporizador.h"
#include "comun/compartido.h"
#include "apoyo/till_prueba.h"
#include "plataforma/sistema/reloj.h"

namespace talmira {
namespace {

using namespace prueba;

using Concurrencia = ConServicio;

constexpr int TILLS = 64;
constexpr int PETICIONES = 200;  // per till, a quarter of each kind

TEST_F(Concurrencia, SesentaYCuatroTillsMientrasLaGuiLee) {
    orden_cerrojos::reiniciar();
    arrancar();
    const auto despertares = despertador_prueba().ahora.load();

    std::atomic<bool> fin{false};
    std::atomic<int64_t> cuadros{0};
    std::thread gui([&, copia = app]() mutable {
        while (!fin.load()) {
            {
                // As a frame does: the bill taken under its lock, read after releasing it.
                InstantaneaCuenta cuenta = copia.cuenta.bloquear()->instantanea();
                if (cuenta.cuenta) {
                    for (const InfPartida& p : cuenta.cuenta->partidas) (void)p.nom.size();
                }
            }
            bool aplicada = *copia.config_aplicada.bloquear();
            if (!aplicada) {
                *copia.config_aplicada.bloquear() = true;
                auto config = copia.config.bloquear();
                (void)config->factor_zoom;
            }
            if (toca_cambiar(copia)) {
                marcar_cambio(copia.ultimo_cambio);
                auto imagenes = copia.imagenes.bloquear();
                auto texturas = copia.texturas.bloquear();
                if (!imagenes->empty()) (*texturas)[imagenes->front().carp + imagenes->front().nom];
            }
            {
                auto mensajes = copia.mensajes.bloquear();
                bool terminar = false;
                for (const auto& m : *mensajes) (void)opacidad_mensaje(transcurrido_ms(m.creado, ahora_local()), m.duracion, terminar);
            }
            cuadros.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    std::mutex cerrojo_fallos;
    std::vector<std::string> fallos;
    std::vector<std::thread> tills;
    for (int k = 0; k < TILLS; ++k) {
        tills.emplace_back([&, k] {
            Till till(puerto);
            for (int i = 0; i < PETICIONES; ++i) {
                std::string cabecera, cuerpo, esperada = RESPUESTA_OK;
                switch (i % 4) {
                    case 0:
                        cabecera = "cuenta";
                        cuerpo = cuenta_con_nombre("T" + std::to_string(k) + "-" + std::to_string(i));
                        break;
                    case 1:  // every value unique: each one is a change
                        cabecera = "config";
                        cuerpo = "[1.5," + std::to_string(1000 + k * 100000 + i) + "]";
                        break;
                    case 2:
                        cabecera = "protector";
                        cuerpo = i % 8 == 2 ? PROTECTOR_UNA : "[]";
                        break;
                    default:
                        cabecera = "t" + std::to_string(k) + "-" + std::to_string(i);
                        esperada = respuesta_fallo("Método \"" + cabecera + "\" no existente");
                        break;
                }
                const std::string r = till.peticion(cabecera, cuerpo);
                if (r != esperada) {
                    std::lock_guard<std::mutex> g(cerrojo_fallos);
                    fallos.push_back("till " + std::to_string(k) + " #" + std::to_string(i) + ": " + r);
                    return;
                }
            }
        });
    }
    for (auto& t : tills) t.join();
    fin = true;
    gui.join();

    ASSERT_TRUE(fallos.empty()) << fallos.size() << " tills failed, first: " << fallos.front();
    // One wake per message, and one more for each of the three in four that were carried out.
    int hechas = 0;
    for (int i = 0; i < PETICIONES; ++i) hechas += i % 4 != 3;
    EXPECT_EQ(despertador_prueba().ahora.load() - despertares, TILLS * (PETICIONES + hechas));
    // Every change announced, and the equal texts kept once while on screen.
    EXPECT_EQ(contar_mensajes("Configuración aplicada"), 1u);
    EXPECT_GT(cuadros.load(), 0);
    EXPECT_EQ(orden_cerrojos::violaciones(), 0u) << orden_cerrojos::primera_violacion();
}

}  // namespace
}  // namespace talmira
