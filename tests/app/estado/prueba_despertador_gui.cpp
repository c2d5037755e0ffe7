// CONTEXTO: filled once, and it wakes the GUI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "app/estado/despertador_gui.h"

namespace talmira {
namespace {

using namespace std::chrono;

// A GUI that only counts the repaints asked of it.
struct DespertadorContador : Despertador {
    std::atomic<int> ahora{0};
    void solicitar_repintado() override { ++ahora; }
    void solicitar_repintado_en(milliseconds) override {}
};

TEST(Contexto, SeLlenaUnaVezYDespiertaALaGui) {
    // The only test of this binary that touches the process-wide slot.
    despertar_gui();  // nothing published yet: nothing to ask, no failure
    auto primero = std::make_shared<DespertadorContador>();
    auto segundo = std::make_shared<DespertadorContador>();
    publicar_contexto(primero);
    despertar_gui();
    publicar_contexto(segundo);  // never replaced
    despertar_gui();
    EXPECT_EQ(primero->ahora, 2);
    EXPECT_EQ(segundo->ahora, 0);
}

}  // namespace
}  // namespace talmira
