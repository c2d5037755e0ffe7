// The fonts of the window: scripts, limits and baked sizes.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "apoyo/cuadros.h"
#include "app/arranque.h"
#include "app/contexto.h"
#include "comun/utf8.h"
#include "plataforma/gui/fuentes.h"
#include "plataforma/gui/ventana_glfw.h"
#include "vista/totales.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;
using prueba::Banco;

// Names in other scripts: the embedded faces first, then the system's fonts.
TEST(Fuentes, LasEscriturasDeUnaCuentaSeDibujanConGlifosDelAtlas) {
    struct Caso {
        const char* escritura;
        std::string nombre;
    };
    const std::vector<Caso> casos = {
        {"latina extendida B", "Brânză și țuică"},
        {"griega", "Σαλάτα χωριάτικη"},
        {"cirílica", "Борщ с пампушками"},
        {"hebrea", "חומוס עם פיתה"},
        {"tailandesa", "ผัดไทย กุ้งสด"},
        {"china y japonesa", "宫保鸡丁 ラーメン 김치"},
        {"emoji", "Pastel \xF0\x9F\x8E\x82 y caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80"},
    };
    std::vector<InfPartida> partidas;
    for (const Caso& c : casos) {
        InfPartida p = prueba::linea("1", c.nombre, "1", "1");
        p.notas.push_back(prueba::nota(c.nombre));
        partidas.push_back(p);
    }
    Banco b;
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), 1u);
    Aplicacion app = prueba::app_con(prueba::cuenta_con(partidas, "7"));
    b.cuadros_app(app, 2);
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), 2u);  // the new characters, baked between frames
    for (const Caso& c : casos) {
        const auto* nombre = b.etiqueta("1x  " + c.nombre);
        const auto* nota = b.etiqueta("\xF0\x9F\x93\x9D " + c.nombre);
        ASSERT_TRUE(nombre && nota) << c.escritura;
        EXPECT_EQ(nombre->sin_glifo, 0) << c.escritura;
        EXPECT_EQ(nota->sin_glifo, 0) << c.escritura;
    }
    // The Latin text keeps the embedded faces: no system face for it.
    for (const auto& cara : b.ctx->caracteres_extra().caras) {
        EXPECT_EQ(cara.nombre.find("NotoSans-Regular"), std::string::npos) << cara.nombre;
    }
    // Nothing new: no more builds.
    b.cuadros_app(app, 2);
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), 2u);
}

TEST(Fuentes, LosCaracteresNuevosTienenUnLimite) {
    Banco b;
    std::string muchos;
    for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) agregar_utf8(muchos, static_cast<uint32_t>(c));
    Aplicacion app = prueba::app_con(prueba::cuenta_con({prueba::linea("1", muchos, "1", "1")}, "1"));
    b.cuadros_app(app, 3);
    EXPECT_EQ(b.ctx->caracteres_extra().bmp.size(), gui::Contexto::MAX_CARACTERES_EXTRA);
    const auto* e = b.etiqueta("1x  " + muchos);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<size_t>(e->sin_glifo), 3000 - gui::Contexto::MAX_CARACTERES_EXTRA);
    const auto [ancho, alto] = b.ctx->tamano_atlas();
    EXPECT_LE(ancho, gui::Contexto::LADO_MAXIMO_ATLAS);
    EXPECT_LE(alto, gui::Contexto::LADO_MAXIMO_ATLAS);
}

TEST(Fuentes, ElMemoPasaAUnPuntoPrivadoAntesDeLlegarAImGui) {
    std::string t;
    EXPECT_FALSE(gui::reemplazar_suplementarios("sin nada", t));
    EXPECT_TRUE(gui::reemplazar_suplementarios("\xF0\x9F\x93\x9D nota \xF0\x9F\x93\x9D", t));
    EXPECT_EQ(t, "\xEE\x80\x80 nota \xEE\x80\x80");
    // Other characters beyond U+FFFF pass as they are (ImGui shows U+FFFD), even cut short.
    EXPECT_FALSE(gui::reemplazar_suplementarios("\xF0\x9F\x98\x80 \xF0\x9F", t));
}

TEST(Fuentes, LosTamanosSeHorneanRedondeadosAlZoomYElMonitor) {
    gui::AjustesIniciales a = ajustes_iniciales();
    a.zoom = 1.5f;
    a.escala_monitor = 1.25f;
    auto rep = std::make_shared<prueba::RepintadoPrueba>();
    gui::Contexto ctx(rep, a);
    float px = 0;
    ctx.fuente({}, 11.2f, &px);
    EXPECT_EQ(px, 21.0f);  // 11.2 x 1.875 = 21
    ctx.fuente(FAMILIA_NEGRITA, 22.0f, &px);
    EXPECT_EQ(px, 41.0f);  // 41.25
    ctx.fuente({}, 19.0f, &px);
    EXPECT_EQ(px, 36.0f);  // 35.625
    // An unknown family falls back to the proportional one.
    std::string_view familia;
    EXPECT_NE(ctx.fuente("Otra", 14.0f, &px, &familia), nullptr);
    EXPECT_EQ(familia, gui::FAMILIA_PROPORCIONAL);
}

}  // namespace
}  // namespace talmira
