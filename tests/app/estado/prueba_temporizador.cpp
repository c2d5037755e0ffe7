// The picture timer on local time.
#include <gtest/gtest.h>

#include <chrono>

#include "apoyo/reloj_prueba.h"
#include "app/estado/aplicacion.h"
#include "app/estado/temporizador.h"
#include "plataforma/sistema/reloj.h"

namespace talmira {
namespace {

using namespace std::chrono;
using prueba::ConReloj;
using prueba::hora_falsa;
using prueba::instante_s;

using Temporizador = ConReloj;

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
    Aplicacion app = Aplicacion::crear();
    const Instante inicio = hora_falsa;
    auto mover = [&](seconds pared, seconds monotono) {
        hora_falsa = Instante{inicio.utc + pared, inicio.desfase_seg, inicio.monotono + monotono};
    };
    mover(-hours(1) + seconds(5), seconds(5));
    EXPECT_FALSE(toca_cambiar(app));
    mover(-hours(1) + seconds(20), seconds(20));
    EXPECT_TRUE(toca_cambiar(app));
    mover(hours(1), seconds(10));  // and an hour forward: not due before its time
    EXPECT_FALSE(toca_cambiar(app));
    // The reset still makes the next frame due, and local time still reads the wall.
    reiniciar_temporizador(app.ultimo_cambio);
    EXPECT_TRUE(toca_cambiar(app));
    EXPECT_EQ(ahora_local().utc, inicio.utc + hours(1));
}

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
