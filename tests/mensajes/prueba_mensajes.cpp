// The message list: adding from any thread, elapsed time and opacity.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/estado/aplicacion.h"
#include "mensajes/mensajes.h"
#include "plataforma/sistema/reloj.h"

namespace talmira {
namespace {

using namespace std::chrono;

// Builds an Instante from a count of microseconds since the epoch plus the desfase field, which
// defaults to 0, so each case can name its instant as one integer.
Instante instante(int64_t us, int32_t desfase = 0) {
    return Instante{sys_time<Microsegundos>{Microsegundos{us}}, desfase};
}

// A fixed clock: every call returns the same instant with desfase 3600, so once it is handed to
// fijar_reloj the creation time of each message is known in advance.
Instante reloj_fijo() { return instante(1'700'000'000'000'000, 3600); }

// The table traces a fade-in over the first 100 ms (e=50 gives 0.5), full opacity until e reaches
// duracion, then a fade-out over the next 100 ms (e=10100 gives 0.5, and e=10200 gives 0 with
// terminado set). With no duracion the message never fades out. A negative e keeps the same slope,
// e/100, so -100000 gives -1000.
TEST(Mensajes, LaOpacidadSigueLaTablaDeEntradaYSalida) {
    struct Caso {
        int64_t e;
        std::optional<float> duracion;
        float alfa;
        bool terminado;
    };
    // Each case gives e as elapsed milliseconds, the message's duration in milliseconds, and the
    // expected alpha and terminado flag.
    const Caso casos[] = {
        // the green message
        {0, 10000.0f, 0.0f, false},
        {50, 10000.0f, 0.5f, false},
        {99, 10000.0f, 0.99f, false},
        {100, 10000.0f, 1.0f, false},
        {10000, 10000.0f, 1.0f, false},
        {10100, 10000.0f, 0.5f, false},
        {10200, 10000.0f, 0.0f, true},
        {50000, 10000.0f, 0.0f, true},
        // the red message stays until clicked
        {50, std::nullopt, 0.5f, false},
        {100, std::nullopt, 1.0f, false},
        {int64_t{1} << 40, std::nullopt, 1.0f, false},
        // a clock set back: below zero, which the drawing shows transparent
        {-50, 10000.0f, -0.5f, false},
        {-100000, std::nullopt, -1000.0f, false},
        // past the first test e is a float: 2^24 + 1 reads as 2^24
        {16777217, 16777216.0f, 1.0f, false},
    };
    for (const auto& c : casos) {
        // terminado starts false in each case, so the check only sees whether opacidad_mensaje set
        // it.
        bool terminado = false;
        EXPECT_FLOAT_EQ(opacidad_mensaje(c.e, c.duracion, terminado), c.alfa) << c.e;
        EXPECT_EQ(terminado, c.terminado) << c.e;
    }
}

// The elapsed time is the UTC difference in whole milliseconds, truncated toward zero: +1999 us
// gives 1 and -1999 us gives -1, not -2. The two desfase values differ in each pair and never
// change the result.
TEST(Mensajes, ElTranscurridoTruncaHaciaCeroEIgnoraElDesfase) {
    const Instante creado = instante(5'000'000, 7200);
    EXPECT_EQ(transcurrido_ms(creado, instante(5'001'999, -18000)), 1);
    EXPECT_EQ(transcurrido_ms(creado, instante(4'998'001, 0)), -1);
    EXPECT_EQ(transcurrido_ms(creado, instante(15'000'000, 7200)), 10000);
}

TEST(Mensajes, AgregarAnotaLaHoraYElOrden) {
    // The fixed clock is installed before both adds and given nullptr once they are done, so only
    // these two messages take their time from it.
    fijar_reloj(reloj_fijo);
    auto lista = Compartido<ListaMensajes>::crear(Cerrojo::Mensajes);
    agregar_mensaje(lista, ROJO, "Error TCP: x", std::nullopt);
    // Messages are appended in call order. The green one takes its colour from VERDE, {86, 200,
    // 74, 255}, and its duration from DURACION_EXITO_MS, 10000.
    agregar_mensaje_str(lista, VERDE, "Servicio iniciado", DURACION_EXITO_MS);
    fijar_reloj(nullptr);

    auto l = lista.bloquear();
    ASSERT_EQ(l->size(), 2u);
    EXPECT_EQ((*l)[0].texto, "Error TCP: x");
    EXPECT_EQ((*l)[0].color, ROJO);
    EXPECT_FALSE((*l)[0].duracion.has_value());
    EXPECT_EQ((*l)[1].texto, "Servicio iniciado");
    EXPECT_EQ((*l)[1].color, (Color{86, 200, 74, 255}));
    EXPECT_EQ((*l)[1].duracion, 10000.0f);
    for (const auto& m : *l) {
        EXPECT_EQ(m.creado.utc, reloj_fijo().utc);
        EXPECT_EQ(m.creado.desfase_seg, 3600);
        EXPECT_FALSE(m.terminado);
    }
}

// reloj_lista returns whatever hora_lista holds, so the test moves the clock forward by assigning
// hora_lista between adds.
Instante hora_lista = reloj_fijo();
Instante reloj_lista() { return hora_lista; }

// Equal texts on screen are kept once; once clicked or fading out, the same
// text comes again as a new message.
TEST(Mensajes, UnTextoYaEnPantallaNoSeAgregaOtraVez) {
    hora_lista = reloj_fijo();
    fijar_reloj(reloj_lista);
    auto lista = Compartido<ListaMensajes>::crear(Cerrojo::Mensajes);
    // Thirty equal red texts leave one message. A different text adds the second.
    for (int i = 0; i < 30; ++i) agregar_mensaje(lista, ROJO, "Escritura TCP fallida: reset", std::nullopt);
    agregar_mensaje_str(lista, ROJO, "Escritura TCP fallida: otra", std::nullopt);
    EXPECT_EQ(lista.bloquear()->size(), 2u);
    // Once the first message is marked terminado, its text no longer blocks a new copy, so the
    // list grows to three.
    lista.bloquear()->front().terminado = true;  // clicked
    agregar_mensaje(lista, ROJO, "Escritura TCP fallida: reset", std::nullopt);
    EXPECT_EQ(lista.bloquear()->size(), 3u);

    agregar_mensaje_str(lista, VERDE, "Configuración aplicada", DURACION_EXITO_MS);
    // At 9999 ms after the first green message, the same text is still dropped (the list stays at
    // 4). At exactly 10000 ms, equal to DURACION_EXITO_MS, the old copy no longer blocks it and a
    // fifth message is added.
    hora_lista = instante(reloj_fijo().utc.time_since_epoch().count() + 9'999'000, 3600);
    agregar_mensaje_str(lista, VERDE, "Configuración aplicada", DURACION_EXITO_MS);
    EXPECT_EQ(lista.bloquear()->size(), 4u);
    hora_lista = instante(reloj_fijo().utc.time_since_epoch().count() + 10'000'000, 3600);
    agregar_mensaje_str(lista, VERDE, "Configuración aplicada", DURACION_EXITO_MS);  // the first one fades out
    EXPECT_EQ(lista.bloquear()->size(), 5u);
    fijar_reloj(nullptr);
}

// Four threads each add 500 distinct texts, 2000 in all. Because the texts differ, the duplicate
// check drops none, so any lost concurrent append shows up as a smaller size.
TEST(Mensajes, VariosHilosAgreganSinPerderNinguno) {
    auto lista = Compartido<ListaMensajes>::crear(Cerrojo::Mensajes);
    std::vector<std::thread> hilos;
    for (int h = 0; h < 4; ++h) {
        // lista is captured by reference and shared by all threads, while h is copied so each
        // thread builds its own texts.
        hilos.emplace_back([&, h] {
            for (int i = 0; i < 500; ++i) agregar_mensaje(lista, ROJO, std::to_string(h) + "." + std::to_string(i), std::nullopt);
        });
    }
    for (auto& t : hilos) t.join();
    auto l = lista.bloquear();
    EXPECT_EQ(l->size(), 2000u);
}

}  // namespace
}  // namespace talmira
