// The stored bill: its generations, and where the frame's last reference frees it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "modelo/cuenta_guardada.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;

// A bill with n default lines. Only the line count matters here, compared against
// LINEAS_LIBERAR_APARTE.
InfCuenta con_lineas(size_t n) {
    InfCuenta c;
    c.partidas.resize(n);
    return c;
}

// Each guardar increases generacion by one and returns the pointer it replaces. Storing the same
// bill again still counts, so three stores give inicio + 3.
TEST(CuentaGuardada, CadaGuardadoCuentaUnaGeneracionYDevuelveLaAnterior) {
    CuentaGuardada g;
    EXPECT_FALSE(g.has_value());
    const uint64_t inicio = g.generacion();
    auto una = std::make_shared<const InfCuenta>(con_lineas(1));
    EXPECT_EQ(g.guardar(una), nullptr);
    // The snapshot keeps the generation and a shared owner of the bill as they were at that
    // moment. Later stores change neither.
    const InstantaneaCuenta cuadro = g.instantanea();  // what a frame draws from
    // The same bill again, then none: each is a change the frames must see.
    EXPECT_EQ(g.guardar(una), una);
    EXPECT_EQ(g.guardar(nullptr), una);
    EXPECT_FALSE(g.has_value());
    EXPECT_EQ(g.generacion(), inicio + 3);
    EXPECT_EQ(cuadro.generacion, inicio + 1);
    ASSERT_EQ(cuadro.cuenta, una);  // the frame's copy outlives the stores
    EXPECT_EQ(cuadro.cuenta->partidas.size(), 1u);
}

// Three cases. A bill at the threshold whose last owner is soltar_cuenta is freed on another
// thread. One line fewer is freed on the calling thread. At the threshold but still held
// elsewhere, it is freed when that holder resets here, on this thread.
TEST(CuentaGuardada, LaUltimaReferenciaDeUnaCuentaLargaSeLiberaEnOtroHilo) {
    struct Caso {
        size_t lineas;
        bool sigue_guardada;
        bool en_otro_hilo;
    };
    for (const Caso c : {Caso{LINEAS_LIBERAR_APARTE, false, true}, Caso{LINEAS_LIBERAR_APARTE - 1, false, false},
                         Caso{LINEAS_LIBERAR_APARTE, true, false}}) {
        SCOPED_TRACE(c.lineas);
        std::atomic<bool> liberada{false};
        std::thread::id hilo;
        // The deleter records the thread that runs it and raises the atomic flag only after the
        // delete.
        auto cuenta = std::shared_ptr<const InfCuenta>(new InfCuenta(con_lineas(c.lineas)), [&](const InfCuenta* p) {
            hilo = std::this_thread::get_id();
            delete p;
            liberada = true;
        });
        std::shared_ptr<const InfCuenta> guardada = c.sigue_guardada ? cuenta : nullptr;
        soltar_cuenta(std::move(cuenta));
        if (c.sigue_guardada) {
            EXPECT_FALSE(liberada.load());
            guardada.reset();
        }
        // Freeing on another thread happens after soltar_cuenta returns, so the test polls every
        // millisecond for up to 10 s before checking the flag.
        for (auto fin = std::chrono::steady_clock::now() + 10s; !liberada && std::chrono::steady_clock::now() < fin;) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(liberada.load());
        EXPECT_EQ(hilo != std::this_thread::get_id(), c.en_otro_hilo);
    }
}

}  // namespace
}  // namespace talmira
