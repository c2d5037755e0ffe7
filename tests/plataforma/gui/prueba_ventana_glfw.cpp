// The repaint deadline of the native runner.
#include <gtest/gtest.h>

#include <chrono>

#include "plataforma/gui/ventana_glfw.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;

TEST(Repintado, ElPlazoMasCercanoGanaHastaQueEmpiezaUnCuadro) {
    gui::PlazoRepintado p;
    const auto t0 = gui::PlazoRepintado::Reloj::now();
    EXPECT_FALSE(p.proximo());
    EXPECT_TRUE(p.pedir(t0 + 500ms));
    EXPECT_TRUE(p.pedir(t0 + 16ms));
    EXPECT_FALSE(p.pedir(t0 + 500ms));  // a later one changes nothing
    EXPECT_EQ(p.proximo(), t0 + 16ms);
    p.tomar();
    EXPECT_FALSE(p.proximo());
    EXPECT_TRUE(p.pedir(t0 + 500ms));
}

}  // namespace
}  // namespace talmira
