// The application object and its copies, and the lock-order check over its table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "apoyo/reloj_prueba.h"
#include "app/estado/aplicacion.h"
#include "comun/compartido.h"

namespace talmira {
namespace {

using namespace std::chrono;
using prueba::ConReloj;
using prueba::hora_falsa;
using prueba::instante_s;

using Aplicaciones = ConReloj;

// A fresh application has settings not yet applied, zoom 1.5, a 20-second period, empty stores, no
// bill, and the last change stamped with the fake clock that the fixture set.
TEST_F(Aplicaciones, SeCreaConLosValoresDeInicio) {
    Aplicacion app = Aplicacion::crear();
    EXPECT_FALSE(*app.config_aplicada.bloquear());
    EXPECT_EQ(app.config.bloquear()->factor_zoom, 1.5f);
    EXPECT_EQ(app.config.bloquear()->tiempo_trans_seg, 20);
    EXPECT_TRUE(app.mensajes.bloquear()->empty());
    EXPECT_TRUE(app.texturas.bloquear()->empty());
    EXPECT_TRUE(app.imagenes.bloquear()->empty());
    EXPECT_FALSE(app.cuenta.bloquear()->has_value());
    EXPECT_EQ(app.imagen_actual, "");
    EXPECT_EQ(app.ultimo_cambio.bloquear()->utc, hora_falsa.utc);
}

// A copy shares every Compartido field, so the handle count goes to 2. imagen_actual belongs to
// each copy alone. A bill stored through the copy stays visible to the original after the copy is
// destroyed and the count is back to 1.
TEST_F(Aplicaciones, LasCopiasCompartenLosValoresPeroNoLaImagenActual) {
    Aplicacion gui = Aplicacion::crear();
    gui.imagen_actual = "fndback/a.png";
    {
        Aplicacion conexion = gui;
        EXPECT_EQ(gui.cuenta.handles(), 2);
        EXPECT_TRUE(conexion.config_aplicada.mismo_valor(gui.config_aplicada));
        EXPECT_TRUE(conexion.config.mismo_valor(gui.config));
        EXPECT_TRUE(conexion.mensajes.mismo_valor(gui.mensajes));
        EXPECT_TRUE(conexion.texturas.mismo_valor(gui.texturas));
        EXPECT_TRUE(conexion.imagenes.mismo_valor(gui.imagenes));
        EXPECT_TRUE(conexion.cuenta.mismo_valor(gui.cuenta));
        EXPECT_TRUE(conexion.ultimo_cambio.mismo_valor(gui.ultimo_cambio));
        EXPECT_EQ(conexion.imagen_actual, "fndback/a.png");
        conexion.imagen_actual = "otra";
        InfCuenta c;
        c.nom = "M1";
        *conexion.cuenta.bloquear() = c;
    }
    EXPECT_EQ(gui.imagen_actual, "fndback/a.png");
    EXPECT_EQ(gui.cuenta.handles(), 1);
    ASSERT_TRUE(gui.cuenta.bloquear()->has_value());
    EXPECT_EQ((*gui.cuenta.bloquear())->nom, "M1");
}

// Twelve pairs are checked. Only the four marked true may be nested; each reversed pair and each
// pair with Cuenta or Contexto counts as one violation.
TEST(OrdenCerrojos, SoloLosCuatroAnidamientosPermitidos) {
    struct Caso {
        Cerrojo fuera, dentro;
        bool permitido;
    };
    const Caso casos[] = {
        {Cerrojo::Config, Cerrojo::ConfigAplicada, true},
        {Cerrojo::Config, Cerrojo::Mensajes, true},
        {Cerrojo::UltimoCambio, Cerrojo::Config, true},
        {Cerrojo::Imagenes, Cerrojo::Texturas, true},
        {Cerrojo::ConfigAplicada, Cerrojo::Config, false},
        {Cerrojo::Mensajes, Cerrojo::Config, false},
        {Cerrojo::Config, Cerrojo::UltimoCambio, false},
        {Cerrojo::Texturas, Cerrojo::Imagenes, false},
        {Cerrojo::Cuenta, Cerrojo::Imagenes, false},
        {Cerrojo::Cuenta, Cerrojo::Mensajes, false},
        {Cerrojo::Contexto, Cerrojo::Mensajes, false},
        {Cerrojo::Cuenta, Cerrojo::Contexto, false},
    };
    // Resetting per case makes each expectation count only that case's own nesting.
    for (const auto& c : casos) {
        orden_cerrojos::reiniciar();
        auto a = Compartido<int>::crear(c.fuera);
        auto b = Compartido<int>::crear(c.dentro);
        {
            // Only this nested taking, b while a is still held, can record a violation.
            auto ga = a.bloquear();
            auto gb = b.bloquear();
        }
        // Taken one after the other, any two are fine.
        { auto gb = b.bloquear(); }
        { auto ga = a.bloquear(); }
        EXPECT_EQ(orden_cerrojos::violaciones(), c.permitido ? 0u : 1u)
            << nombre_cerrojo(c.fuera) << " -> " << nombre_cerrojo(c.dentro);
    }
    // Each pair alone is allowed, yet taking mensajes under config_aplicada is not one of the
    // four. The triple counts once, and its text lists the held locks in the order they were
    // taken.
    orden_cerrojos::reiniciar();
    {
        auto config = Compartido<int>::crear(Cerrojo::Config);
        auto aplicada = Compartido<int>::crear(Cerrojo::ConfigAplicada);
        auto mensajes = Compartido<int>::crear(Cerrojo::Mensajes);
        auto g1 = config.bloquear();
        auto g2 = aplicada.bloquear();
        auto g3 = mensajes.bloquear();  // three at once
    }
    EXPECT_EQ(orden_cerrojos::violaciones(), 1u);
    EXPECT_EQ(orden_cerrojos::primera_violacion(), "config -> config_aplicada -> mensajes");
    // A plain TEST has no fixture TearDown, so the count is cleared here for the cases that
    // follow.
    orden_cerrojos::reiniciar();
}

// Cuenta then Imagenes on one thread would be a violation. Zero here shows that a lock held on
// another thread does not count.
TEST(OrdenCerrojos, CadaHiloLlevaSusPropiosCerrojos) {
    orden_cerrojos::reiniciar();
    auto cuenta = Compartido<int>::crear(Cerrojo::Cuenta);
    auto imagenes = Compartido<int>::crear(Cerrojo::Imagenes);
    std::atomic<bool> tomado{false}, listo{false};
    // The two flags order the steps. tomado makes sure cuenta is held before imagenes is taken,
    // and listo keeps it held until then.
    std::thread otro([&] {
        auto g = cuenta.bloquear();
        tomado = true;
        while (!listo) std::this_thread::yield();
    });
    while (!tomado) std::this_thread::yield();
    { auto g = imagenes.bloquear(); }
    listo = true;
    otro.join();
    EXPECT_EQ(orden_cerrojos::violaciones(), 0u);
}

}  // namespace
}  // namespace talmira
