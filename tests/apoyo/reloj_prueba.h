#pragma once
// A clock that tests set by hand, and a fixture that installs it around each
// case and checks that no lock was nested outside the allowed orders.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "comun/compartido.h"
#include "comun/instante.h"
#include "plataforma/sistema/reloj.h"

namespace talmira::prueba {

// A test clock: whatever `hora_falsa` holds.
inline Instante hora_falsa{};
inline Instante reloj_falso() { return hora_falsa; }

inline Instante instante_s(double segundos, int32_t desfase = 0) {
    using namespace std::chrono;
    return Instante{sys_time<Microsegundos>{Microsegundos{static_cast<int64_t>(segundos * 1e6)}}, desfase};
}

class ConReloj : public ::testing::Test {
protected:
    void SetUp() override {
        orden_cerrojos::reiniciar();
        hora_falsa = instante_s(1.7e9, 3600);
        fijar_reloj(reloj_falso);
    }
    void TearDown() override {
        fijar_reloj(nullptr);
        EXPECT_EQ(orden_cerrojos::violaciones(), 0u) << orden_cerrojos::primera_violacion();
    }
};

}  // namespace talmira::prueba
