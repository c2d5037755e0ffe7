// Start-up: the monitor list, the start position, the name and the creator.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "apoyo/cuadros.h"
#include "app/ventana/arranque.h"
#include "app/estado/despertador_gui.h"
#include "comun/utf8.h"
#include "plataforma/gui/fuentes.h"
#include "plataforma/gui/ventana_glfw.h"
#include "vista/totales.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;
using prueba::Banco;

// Builds a 1920 by 1080 monitor whose area runs from (x, y) to (x + 1920, y + 1080), at scale 1
// unless another is given.
InfoMonitor monitor(int32_t x, int32_t y, float escala = 1.0f) {
    return InfoMonitor{AreaMonitor{x, y, x + 1920, y + 1080}, escala};
}

// With no monitor, one monitor or both at the origin there is no start position; otherwise the
// window goes 50 px inside a monitor other than the one at the origin. For the monitor at 1920
// with scale 1.25 the expected x 1586 equals 1920 / 1.25 + 50, and for the left monitor -1280 + 50
// gives -1230.
TEST(Arranque, PosicionInicialSegunLosMonitores) {
    struct Caso {
        const char* que;
        std::vector<InfoMonitor> monitores;
        std::optional<PosicionInicial> posicion;
    };
    const std::vector<Caso> casos = {
        {"uno", {monitor(0, 0)}, std::nullopt},
        {"ninguno", {}, std::nullopt},
        {"a la derecha a 120 ppp", {monitor(0, 0), monitor(1920, 0, 1.25f)}, PosicionInicial{1586, 50, 1.25f}},
        {"a la izquierda", {monitor(0, 0), monitor(-1280, 0)}, PosicionInicial{-1230, 50, 1}},
        {"debajo", {monitor(0, 0), monitor(0, 1080)}, PosicionInicial{50, 1130, 1}},
        {"tres: el segundo", {monitor(0, 0), monitor(1920, 0), monitor(3840, 0)}, PosicionInicial{1970, 50, 1}},
        {"el primero fuera del origen", {monitor(1920, 0), monitor(0, 0)}, PosicionInicial{1970, 50, 1}},
        {"ambos en el origen", {monitor(0, 0), monitor(0, 0)}, std::nullopt},
    };
    // The case name goes with any failure, so a wrong position shows which layout gave it.
    for (const Caso& c : casos) {
        EXPECT_EQ(posicion_inicial(c.monitores), c.posicion) << c.que;
    }
}

// A monitor whose area cannot be read is left out of the list, yet enumeration still returns true
// and goes on to the next one.
TEST(Arranque, UnMonitorQueNoSePuedeLeerNoCuenta) {
    std::vector<InfoMonitor> lista;
    EXPECT_TRUE(enumerar_monitor(LecturaMonitor{AreaMonitor{0, 0, 1920, 1080}, 1.0f}, lista));
    EXPECT_TRUE(enumerar_monitor(LecturaMonitor{std::nullopt, 1.25f}, lista));  // info fails
    EXPECT_EQ(lista.size(), 1u);
    // With only the origin monitor listed, there is no start position.
    EXPECT_FALSE(posicion_inicial(lista));
    // Its DPI failing gives scale 1.
    EXPECT_TRUE(enumerar_monitor(LecturaMonitor{AreaMonitor{1920, 0, 3840, 1080}, std::nullopt}, lista));
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[1].escala, 1.0f);
    EXPECT_EQ(posicion_inicial(lista), (PosicionInicial{1970, 50, 1}));
}

// The exact text is compared, spacing included.
TEST(Arranque, NombreDeLaAplicacion) { EXPECT_EQ(nombre_aplicacion(), "Quorvel Talmira  2.4.5"); }

// The creator hands the callback a copy whose shared values are the same ones it returns. A
// system_error thrown by the callback becomes a failed Resultado with the message prefix checked
// below.
TEST(Arranque, ElCreadorDaUnaCopiaAlServicioYFallaSiNoHayHilo) {
    std::optional<Aplicacion> copia;
    Resultado<Aplicacion> r = crear_aplicacion_con([&](Aplicacion a) { copia = std::move(a); });
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(copia);
    EXPECT_TRUE(copia->cuenta.mismo_valor(r->cuenta));
    EXPECT_TRUE(copia->mensajes.mismo_valor(r->mensajes));
    // The settings start as not applied, so the first frame applies them.
    EXPECT_FALSE(*r->config_aplicada.bloquear());

    Resultado<Aplicacion> f = crear_aplicacion_con([](Aplicacion) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ASSERT_FALSE(f.ok());
    EXPECT_TRUE(f.error().starts_with("No se pudo iniciar el hilo del servicio: ")) << f.error();
}

}  // namespace
}  // namespace talmira
