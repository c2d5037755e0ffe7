// The registry of live connections: which one gives its slot up, and the
// turns to change the shared values, which a cut ends at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "app/servicio/conexiones_vivas.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;

constexpr int64_t S = 1'000'000'000;

TEST(QuienDejaSitio, ElHostConMasYDeElLaQueMenosHaHecho) {
    const int64_t ahora = 3600 * S;
    const uint32_t X = 0x7f000003, T = 0x7f000002, U = 0x7f000004;
    struct Caso {
        const char* que;
        std::vector<Ocupante> ocupantes;
        size_t deja;
    };
    const Caso casos[] = {
        {"the host with the most slots, even answered ones",
         {{T, false, 0, ahora - 60 * S}, {X, true, 50, ahora - 2 * S}, {X, true, 50, ahora - 2 * S}}, 1},
        {"of one host, one never answered before one that was",
         {{X, true, 0, ahora - 60 * S}, {X, false, 500'000, ahora - S}}, 1},
        {"a slow bill that keeps coming stays; a byte now and then goes",
         {{X, false, 640 * 1024, ahora - 10 * S}, {X, false, 20, ahora - 10 * S}}, 1},
        {"the quietest is no worse for being quiet: hosts count first",
         {{T, true, 2000, ahora - 29 * S}, {X, false, 40, ahora - S}, {X, false, 40, ahora - S}}, 1},
        {"nothing sent: the one accepted first", {{X, false, 0, ahora - 2 * S}, {X, false, 0, ahora - 3 * S}}, 1},
        {"one just accepted has had no time to send", {{X, false, 0, ahora}, {X, false, 40, ahora - 5 * S}}, 1},
        {"a tie: the first", {{X, false, 7, ahora - S}, {X, false, 7, ahora - S}}, 0},
        {"one that cannot give way still counts for its host",
         {{X, false, 0, ahora - S, true}, {X, false, 0, ahora - S, true}, {T, true, 900, ahora - S},
          {U, false, 0, ahora - S}},
         3},
        {"none can", {{X, false, 0, ahora, true}}, NADIE_CEDE},
    };
    for (const auto& c : casos) EXPECT_EQ(quien_deja_sitio(c.ocupantes, ahora), c.deja) << c.que;
}

TEST(Turnos, UnCorteTerminaLaEsperaYQuienTieneSuTurnoNoSeCorta) {
    ConexionesVivas conexiones;
    CupoMemoria cupo(1024);
    ConexionTill primera = conexiones.alta(Socket{}, 1, cupo);
    ConexionTill segunda = conexiones.alta(Socket{}, 1, cupo);
    ConexionTill tercera = conexiones.alta(Socket{}, 1, cupo);
    EXPECT_EQ(conexiones.vivas(), 3u);

    auto turno = primera.turno(true);
    ASSERT_TRUE(turno.has_value());
    EXPECT_FALSE(primera.entrada().cortar());  // it is changing the shared values

    auto cortada = std::async(std::launch::async, [&] { return segunda.turno(true).has_value(); });
    auto sigue = std::async(std::launch::async, [&] { return tercera.turno(true).has_value(); });
    EXPECT_EQ(cortada.wait_for(50ms), std::future_status::timeout);
    EXPECT_TRUE(segunda.entrada().cortar());
    ASSERT_EQ(cortada.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(cortada.get());
    EXPECT_EQ(sigue.wait_for(50ms), std::future_status::timeout);  // the turn is still held

    turno.reset();
    ASSERT_EQ(sigue.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(sigue.get());  // the turn let go went to the one waiting
    EXPECT_TRUE(primera.entrada().cortar());
    EXPECT_FALSE(primera.turno(true).has_value());  // cut: no more turns
    EXPECT_FALSE(primera.turno(false).has_value());

    // Another request is not held up by the picture list, and cannot be cut
    // while it is carried out.
    ConexionTill otra = conexiones.alta(Socket{}, 1, cupo);
    const auto sin_lista = otra.turno(false);
    ASSERT_TRUE(sin_lista.has_value());
    EXPECT_FALSE(otra.entrada().cortar());
}

TEST(Turnos, UnCorteTerminaLaEsperaDeMemoria) {
    ConexionesVivas conexiones;
    CupoMemoria cupo(1000, 60s);
    ConexionTill pesada = conexiones.alta(Socket{}, 2, cupo);
    ConexionTill pide = conexiones.alta(Socket{}, 1, cupo);
    ReservaMemoria tiene(cupo, &pesada.entrada());
    ASSERT_TRUE(tiene.sumar(900));
    // The heavier one is told to give way but its thread never gives back:
    // the asking one waits for it, until it is cut itself.
    ReservaMemoria reserva(cupo, &pide.entrada());
    auto espera = std::async(std::launch::async, [&] { return reserva.sumar(500); });
    ASSERT_TRUE(std::async(std::launch::async, [&] {
                    while (!pesada.cortada()) std::this_thread::sleep_for(1ms);
                }).wait_for(5s) == std::future_status::ready);
    EXPECT_EQ(espera.wait_for(50ms), std::future_status::timeout);
    EXPECT_TRUE(pide.entrada().cortar());
    ASSERT_EQ(espera.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(espera.get());
}

}  // namespace
}  // namespace talmira
