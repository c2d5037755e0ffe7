// The per-frame update and the settings it applies.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "apoyo/cuadros.h"
#include "app/ventana/arranque.h"
#include "app/estado/despertador_gui.h"
#include "comun/utf8.h"
#include "plataforma/gui/fuentes.h"
#include "plataforma/gui/ventana_glfw.h"
#include "vista/totales.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;
using prueba::Banco;

// Runs in its own process under ctest, as the context slot is filled once.
TEST(Actualizar, ElPrimerCuadroPublicaElContextoYAplicaLosAjustes) {
    Banco b(1920, 1080, 1.5f);
    Aplicacion app = Aplicacion::crear();
    const int antes = b.repintado->inmediatos;
    despertar_gui();  // nothing published yet
    EXPECT_EQ(b.repintado->inmediatos, antes);
    b.cuadros_app(app, 1);
    despertar_gui();
    EXPECT_EQ(b.repintado->inmediatos, antes + 1);

    EXPECT_TRUE(*app.config_aplicada.bloquear());
    EXPECT_TRUE(b.ctx->tomar_pantalla_completa());
    EXPECT_FLOAT_EQ(b.ctx->zoom(), 1.5f);
    const auto& familias = b.ctx->fuentes().familias;
    ASSERT_TRUE(familias.contains(gui::FAMILIA_PROPORCIONAL));
    EXPECT_EQ(familias.at(std::string(gui::FAMILIA_PROPORCIONAL)).back(), FAMILIA_NEGRITA);
    EXPECT_EQ(familias.at(std::string(FAMILIA_NEGRITA)), std::vector<std::string>{std::string(FAMILIA_NEGRITA)});
    EXPECT_EQ(b.ctx->color_texto(), (Color{0, 0, 0, 255}));
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Text].w, 1.0f);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Text].x, 0.0f);
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), 1u);  // baked before the first frame
    const auto plazos = b.repintado->tomar_plazos();
    EXPECT_NE(std::find(plazos.begin(), plazos.end(), 500ms), plazos.end());

    // Later frames apply nothing until the settings change.
    orden_cerrojos::reiniciar();
    agregar_mensaje_str(app.mensajes, VERDE, "Servicio iniciado", DURACION_EXITO_MS);
    *app.cuenta.bloquear() = prueba::cuenta_con({prueba::linea("1", "Te", "1", "1")}, "1");
    b.cuadros_app(app, 2);
    EXPECT_FALSE(b.ctx->tomar_pantalla_completa());
    EXPECT_EQ(orden_cerrojos::violaciones(), 0u) << orden_cerrojos::primera_violacion();
}

TEST(Actualizar, UnCambioDeZoomSeAplicaEnElCuadroSiguienteConPantallaCompleta) {
    Banco b(1920, 1080, 1.5f);
    Aplicacion app = Aplicacion::crear();
    b.cuadros_app(app, 1);
    b.ctx->tomar_pantalla_completa();
    {
        auto c = app.config.bloquear();
        c->factor_zoom = 2.0f;
        *app.config_aplicada.bloquear() = false;
    }
    b.cuadros_app(app, 1);
    EXPECT_FLOAT_EQ(b.ctx->zoom(), 2.0f);
    EXPECT_FLOAT_EQ(b.ctx->px_por_punto(), 2.0f);
    EXPECT_TRUE(b.ctx->tomar_pantalla_completa());
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), 2u);
    float px = 0;
    b.ctx->fuente({}, gui::Contexto::TAMANO_CUERPO, &px);
    EXPECT_EQ(px, 28.0f);
    b.cuadros_app(app, 2);
    EXPECT_FALSE(b.ctx->tomar_pantalla_completa());
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), 2u);
}

TEST(Actualizar, UnZoomInvalidoConservaElUltimoValidoYLosDemasSeAplican) {
    Banco b(1920, 1080, 1.5f);
    Aplicacion app = Aplicacion::crear();
    *app.cuenta.bloquear() = prueba::cuenta_con({prueba::linea("1", "Te", "1", "1")}, "1");
    b.cuadros_app(app, 1);
    struct Caso {
        float zoom;
        float queda;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (Caso c : {Caso{0.0f, 1.5f}, Caso{-2.0f, 1.5f}, Caso{inf, 1.5f}, Caso{-inf, 1.5f},
                   Caso{std::nanf(""), 1.5f}, Caso{6.0f, 6.0f}, Caso{0.0f, 6.0f}, Caso{10.0f, 10.0f},
                   Caso{0.01f, 0.01f}, Caso{1.25f, 1.25f}}) {
        SCOPED_TRACE(c.zoom);
        app.config.bloquear()->factor_zoom = c.zoom;
        *app.config_aplicada.bloquear() = false;
        b.cuadros_app(app, 2);
        EXPECT_FLOAT_EQ(b.ctx->zoom(), c.queda);
        EXPECT_NE(b.etiqueta("$ 1"), nullptr);  // the display goes on
    }
    float px = 0;
    app.config.bloquear()->factor_zoom = 6.0f;
    *app.config_aplicada.bloquear() = false;
    b.cuadros_app(app, 2);
    b.ctx->fuente({}, gui::Contexto::TAMANO_CUERPO, &px);
    EXPECT_EQ(px, 84.0f);  // baked at 14 x 6, not scaled up
}

// A zoom whose fonts no atlas can hold is bounded at the largest scale
// whose atlas builds, found by trying.
TEST(Actualizar, UnZoomDesmesuradoSeAcotaDondeElAtlasDejaDeCaber) {
    Banco b(1920, 1080, 1.5f);
    Aplicacion app = Aplicacion::crear();
    *app.cuenta.bloquear() = prueba::cuenta_con({prueba::linea("1", "Te", "1", "1")}, "1");
    b.cuadros_app(app, 1);
    for (float zoom : {3.0e38f}) {
        SCOPED_TRACE(zoom);
        app.config.bloquear()->factor_zoom = zoom;
        *app.config_aplicada.bloquear() = false;
        b.cuadros_app(app, 2);
        const float aplicado = b.ctx->zoom();
        EXPECT_GE(aplicado, 6.0f);
        EXPECT_LT(aplicado, 1000.0f);
        const auto [ancho, alto] = b.ctx->tamano_atlas();
        EXPECT_LE(ancho, gui::Contexto::LADO_MAXIMO_ATLAS);
        EXPECT_LE(alto, gui::Contexto::LADO_MAXIMO_ATLAS);
        EXPECT_FALSE(b.traza.etiquetas.empty());
        // The same settings applied again stay at the bound found: no search,
        // and no build, as the scale in use is that one.
        *app.config_aplicada.bloquear() = false;
        const uint64_t antes = b.ctx->reconstrucciones_atlas();
        b.cuadros_app(app, 2);
        EXPECT_FLOAT_EQ(b.ctx->zoom(), aplicado);
        EXPECT_EQ(b.ctx->reconstrucciones_atlas(), antes);
    }
}

// The bound found once holds for every larger zoom: other huge values try
// no build at all, and a zoom below it is applied as sent.
TEST(Actualizar, LaCotaDelZoomValeParaTodoZoomMayor) {
    Banco b(1920, 1080, 1.5f);
    Aplicacion app = prueba::app_con(prueba::cuenta_con({prueba::linea("1", "Te", "1", "1")}, "1"), 1.5f);
    b.cuadros_app(app, 1);
    auto aplicar = [&](float zoom) {
        app.config.bloquear()->factor_zoom = zoom;
        *app.config_aplicada.bloquear() = false;
        b.cuadros_app(app, 2);
    };
    aplicar(3.0e38f);
    const float cota = b.ctx->zoom();
    const uint64_t intentos = b.ctx->intentos_atlas();
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        aplicar(static_cast<float>(i) * 1.0e37f);
        EXPECT_FLOAT_EQ(b.ctx->zoom(), cota);
        EXPECT_EQ(b.ctx->intentos_atlas(), intentos);
    }
    aplicar(2.0f);
    EXPECT_FLOAT_EQ(b.ctx->zoom(), 2.0f);
    EXPECT_NE(b.etiqueta("$ 1"), nullptr);
}

}  // namespace
}  // namespace talmira
