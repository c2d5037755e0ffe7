// The shared state: the application object and its copies, CONTEXTO, the
// lock-order check, local time and the picture timer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "app/aplicacion.h"
#include "app/contexto.h"
#include "app/temporizador.h"
#include "comun/compartido.h"
#include "comun/instante.h"
#include "plataforma/sistema/reloj.h"

namespace talmira {
namespace {

using namespace std::chrono;

// A test clock: whatever `hora_falsa` holds.
Instante hora_falsa{};
// Installed by fijar_reloj in SetUp, so a test moves time just by assigning hora_falsa; the
// monotonic part stays whatever that Instante holds.
Instante reloj_falso() { return hora_falsa; }

// Seconds since the epoch, truncated to whole microseconds, plus a local offset in seconds; for
// example 1.7e9 gives 1'700'000'000'000'000 µs. The monotonic field is left at its default.
Instante instante_s(double segundos, int32_t desfase = 0) {
    return Instante{sys_time<Microsegundos>{Microsegundos{static_cast<int64_t>(segundos * 1e6)}}, desfase};
}

// Each test starts with the lock-order record cleared and the fake clock at 1.7e9 s, one hour east
// of UTC. Each test ends with the real clock restored and fails if any nesting out of order was
// recorded.
class ConReloj : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared first, so a violation left by an earlier test is not charged to this one.
        orden_cerrojos::reiniciar();
        hora_falsa = instante_s(1.7e9, 3600);
        fijar_reloj(reloj_falso);
    }
    void TearDown() override {
        // A null clock brings back the system one; the real-clock checks further down rely on
        // this.
        fijar_reloj(nullptr);
        // The message names the first offending chain, so a failure shows which locks nested.
        EXPECT_EQ(orden_cerrojos::violaciones(), 0u) << orden_cerrojos::primera_violacion();
    }
};

using Aplicaciones = ConReloj;

// Checks the values a fresh application starts with: zoom 1.5, a 20 s period, empty collections,
// no account and no current picture.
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
    // ultimo_cambio is read from the installed clock at creation, so it equals the fake now.
    EXPECT_EQ(app.ultimo_cambio.bloquear()->utc, hora_falsa.utc);
}

// Each Compartido member is shared between copies, and handles() counts the copies holding it (2
// inside the block, 1 after). imagen_actual is a plain value owned by each copy.
TEST_F(Aplicaciones, LasCopiasCompartenLosValoresPeroNoLaImagenActual) {
    Aplicacion gui = Aplicacion::crear();
    gui.imagen_actual = "fndback/a.png";
    {
        Aplicacion conexion = gui;
        // conexion adds a second holder of the same account slot.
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
    // The copy's write to imagen_actual stayed in the copy.
    EXPECT_EQ(gui.imagen_actual, "fndback/a.png");
    EXPECT_EQ(gui.cuenta.handles(), 1);
    ASSERT_TRUE(gui.cuenta.bloquear()->has_value());
    // The account written through the copy outlives it, because gui still holds the same shared
    // value.
    EXPECT_EQ((*gui.cuenta.bloquear())->nom, "M1");
}

// A GUI that only counts the repaints asked of it.
struct ContextoContador : ContextoGui {
    // Atomic, so a wake from any thread can bump it.
    std::atomic<int> ahora{0};
    void solicitar_repintado() override { ++ahora; }
    void solicitar_repintado_en(milliseconds) override {}
};

// Waking before anything is published is a no-op. The first context published is the one every
// later wake reaches. A second publish is ignored, so primero counts both wakes and segundo counts
// none.
TEST(Contexto, SeLlenaUnaVezYDespiertaALaGui) {
    // The only test of this binary that touches the process-wide slot.
    despertar_gui();  // nothing published yet: nothing to ask, no failure
    auto primero = std::make_shared<ContextoContador>();
    auto segundo = std::make_shared<ContextoContador>();
    publicar_contexto(primero);
    despertar_gui();
    publicar_contexto(segundo);  // never replaced
    despertar_gui();
    EXPECT_EQ(primero->ahora, 2);
    EXPECT_EQ(segundo->ahora, 0);
}

// Each pair is first nested once and then taken one after the other. Only the nested form may
// record a violation: none for the four allowed pairs and exactly one for each of the others.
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
    for (const auto& c : casos) {
        orden_cerrojos::reiniciar();
        // Each value is tagged with the lock identity whose order the checker tracks.
        auto a = Compartido<int>::crear(c.fuera);
        auto b = Compartido<int>::crear(c.dentro);
        {
            // ga is still held when gb is taken, which is the nesting under test.
            auto ga = a.bloquear();
            auto gb = b.bloquear();
        }
        // Taken one after the other, any two are fine.
        { auto gb = b.bloquear(); }
        { auto ga = a.bloquear(); }
        EXPECT_EQ(orden_cerrojos::violaciones(), c.permitido ? 0u : 1u)
            << nombre_cerrojo(c.fuera) << " -> " << nombre_cerrojo(c.dentro);
    }
    // config -> config_aplicada and config -> mensajes are each allowed alone. Holding all three
    // still records one violation, and it reports the whole chain.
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
    // Cleared so this plain TEST leaves nothing for the next one.
    orden_cerrojos::reiniciar();
}

// Cuenta -> Imagenes is forbidden on one thread. Here another thread holds Cuenta while this one
// takes Imagenes, and that is not nesting, so nothing is recorded.
TEST(OrdenCerrojos, CadaHiloLlevaSusPropiosCerrojos) {
    orden_cerrojos::reiniciar();
    auto cuenta = Compartido<int>::crear(Cerrojo::Cuenta);
    auto imagenes = Compartido<int>::crear(Cerrojo::Imagenes);
    std::atomic<bool> tomado{false}, listo{false};
    // The thread keeps Cuenta held until listo, so both locks really are held at the same moment.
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

// POSIX TZ strings invert the sign, so "<+0530>-5:30" is 5 h 30 min east of UTC. The earlier TZ is
// restored, or unset if there was none, before the checks run.
TEST(Instantes, ElRelojDelSistemaDaElDesfaseDeLaZonaLocal) {
    const char* antes = std::getenv("TZ");
    const std::string tz_antes = antes ? antes : "";
    setenv("TZ", "<+0530>-5:30", 1);
    tzset();
    const Instante india = ahora_local();
    setenv("TZ", "UTC0", 1);
    tzset();
    const Instante utc = ahora_local();
    if (antes) setenv("TZ", tz_antes.c_str(), 1);
    else unsetenv("TZ");
    tzset();

    // 5 × 3600 + 30 × 60 = 19800 s.
    EXPECT_EQ(india.desfase_seg, 19800);
    EXPECT_EQ(utc.desfase_seg, 0);
    // With no fake clock installed, the UTC part must be within 5 s of the system clock.
    EXPECT_LT(abs(duration_cast<seconds>(system_clock::now() - utc.utc).count()), 5);
}

using Temporizador = ConReloj;

// For each offset the reset keeps that offset and puts UTC so that UTC plus the offset is 1
// January of year 0 at midnight. With 19800, UTC lies 5 h 30 min earlier.
TEST_F(Temporizador, ElReinicioEsMedianocheDelAnioCeroEnHoraLocal) {
    for (int32_t desfase : {0, 5 * 3600, -8 * 3600, 19800}) {
        hora_falsa = instante_s(1.7e9, desfase);
        const Instante r = medianoche_anio_cero();
        EXPECT_EQ(r.desfase_seg, desfase);
        EXPECT_EQ(r.utc + seconds{r.desfase_seg}, sys_days{year{0} / January / 1});
    }
    fijar_reloj(nullptr);
    const auto atras = duration_cast<seconds>(diferencia(ahora_local(), medianoche_anio_cero())).count();
    EXPECT_GT(atras, int64_t{63'900'000'000});  // year 0 to 2026 and beyond
}

// Elapsed time is truncated toward zero to whole seconds and compared with the period. 19.9 → 19 <
// 20 is not due. -0.5 → 0 ≥ 0 is due. -1.5 → -1 is not due against 0 but is due against -1. A
// clock set back 100 s is not due.
TEST_F(Temporizador, CuentaSegundosEnterosHaciaCero) {
    struct Caso {
        double pasado_s;
        int64_t periodo;
        bool toca;
    };
    const Caso casos[] = {
        {19.9, 20, false}, {20.0, 20, true},  {1000.0, 20, true},
        {0.0, 0, true},    {-0.5, 0, true},   {-1.5, 0, false},   // -1.5 s counts -1
        {-1.5, -1, true},  {-100.0, 20, false},                   // clock set back
    };
    Aplicacion app = Aplicacion::crear();
    for (const auto& c : casos) {
        app.config.bloquear()->tiempo_trans_seg = c.periodo;
        *app.ultimo_cambio.bloquear() = instante_s(1.7e9);
        hora_falsa = instante_s(1.7e9 + c.pasado_s);
        EXPECT_EQ(toca_cambiar(app), c.toca) << c.pasado_s << " s, periodo " << c.periodo;
    }
}

// Only UTC counts. 10 s later is not due, even though the local reading jumped six hours back, and
// 20 s later is due.
TEST_F(Temporizador, UnCambioDeZonaHorariaNoCuenta) {
    Aplicacion app = Aplicacion::crear();
    *app.ultimo_cambio.bloquear() = instante_s(1.7e9, 3600);
    hora_falsa = instante_s(1.7e9 + 10, -5 * 3600);
    EXPECT_FALSE(toca_cambiar(app));
    hora_falsa = instante_s(1.7e9 + 20, 9 * 3600);
    EXPECT_TRUE(toca_cambiar(app));
}

// An NTP correction or a clock fixed by hand: the wall clock an hour back
// while the steady clock runs on. The rotation neither stops nor jumps.
TEST_F(Temporizador, ElRelojDeParedAtrasadoUnaHoraNoDetieneLaRotacion) {
    // mover sets the wall clock and the monotonic clock apart from each other, both relative to
    // the start.
    Aplicacion app = Aplicacion::crear();
    const Instante inicio = hora_falsa;
    auto mover = [&](seconds pared, seconds monotono) {
        hora_falsa = Instante{inicio.utc + pared, inicio.desfase_seg, inicio.monotono + monotono};
    };
    mover(-hours(1) + seconds(5), seconds(5));
    EXPECT_FALSE(toca_cambiar(app));
    mover(-hours(1) + seconds(20), seconds(20));
    // Due after 20 monotonic seconds although the wall clock reads almost an hour earlier than the
    // last change.
    EXPECT_TRUE(toca_cambiar(app));
    mover(hours(1), seconds(10));  // and an hour forward: not due before its time
    EXPECT_FALSE(toca_cambiar(app));
    // The reset still makes the next frame due, and local time still reads the wall.
    reiniciar_temporizador(app.ultimo_cambio);
    EXPECT_TRUE(toca_cambiar(app));
    // Local time still follows the wall clock, not the monotonic one.
    EXPECT_EQ(ahora_local().utc, inicio.utc + hours(1));
}

// A fresh application is 0 s into its 20 s period. The reset makes it due, except when the period,
// here 1e11 s, exceeds the time since year 0 (about 6.4e10 s). marcar_cambio stamps the fake now.
TEST_F(Temporizador, TrasElReinicioTocaYTrasMarcarNo) {
    Aplicacion app = Aplicacion::crear();
    EXPECT_FALSE(toca_cambiar(app));  // created now, 20 s to go
    reiniciar_temporizador(app.ultimo_cambio);
    EXPECT_TRUE(toca_cambiar(app));
    app.config.bloquear()->tiempo_trans_seg = int64_t{100'000'000'000};  // longer than since year 0
    EXPECT_FALSE(toca_cambiar(app));
    app.config.bloquear()->tiempo_trans_seg = 20;
    hora_falsa = instante_s(1.8e9);
    marcar_cambio(app.ultimo_cambio);
    EXPECT_EQ(app.ultimo_cambio.bloquear()->utc, hora_falsa.utc);
    EXPECT_FALSE(toca_cambiar(app));
}

}  // namespace
}  // namespace talmira
