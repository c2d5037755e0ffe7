// The process readings that the load tests and benchmarks bound.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "plataforma/sistema/sistema.h"

namespace talmira {
namespace {

// A reader that gave 0 would let every bound built on it pass.
TEST(Sistema, LasLecturasDelProcesoSiguenLoQueTiene) {
    const size_t hilos = hilos_del_proceso();
    ASSERT_GE(hilos, 1u);
    std::atomic<bool> fin{false};
    std::thread otro([&] {
        while (!fin.load()) std::this_thread::yield();
    });
    EXPECT_EQ(hilos_del_proceso(), hilos + 1);
    fin = true;
    otro.join();

    const size_t antes = memoria_residente();
    ASSERT_GT(antes, 0u);
    constexpr size_t BLOQUE = size_t{64} << 20;
    auto tocada = std::make_unique<char[]>(BLOQUE);
    std::memset(tocada.get(), 1, BLOQUE);
    EXPECT_GE(memoria_residente(), antes + BLOQUE / 2);
    EXPECT_EQ(tocada[BLOQUE - 1], 1);
}

}  // namespace
}  // namespace talmira
