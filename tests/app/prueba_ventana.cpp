// Start-up, the per-frame update, the settings and the fonts of the window.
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

// A 1920 x 1080 area with its corner at (x, y), given as left, top, right, bottom.
InfoMonitor monitor(int32_t x, int32_t y, float escala = 1.0f) {
    return InfoMonitor{AreaMonitor{x, y, x + 1920, y + 1080}, escala};
}

// With no monitor, one monitor, or none away from the origin, there is no position. Otherwise the
// window goes to the first monitor off the origin, at its corner divided by its scale plus 50. For
// example 1920 / 1.25 + 50 = 1586, and -1280 + 50 = -1230.
TEST(Arranque, PosicionInicialSegunLosMonitores) {
    struct Caso {
        const char* que;
        std::vector<InfoMonitor> monitores;
        std::optional<PosicionInicial> posicion;
    };
    const std::vector<Caso> casos = {
        {"uno", {monitor(0, 0)}, std::nullopt},
        {"ninguno", {}, std::nullopt},
        {"a la derecha a 120 ppp", {monitor(0, 0), monitor(1920, 0, 1.25f)}, PosicionInicial{1586, 50, 1.25f}},
        {"a la izquierda", {monitor(0, 0), monitor(-1280, 0)}, PosicionInicial{-1230, 50, 1}},
        {"debajo", {monitor(0, 0), monitor(0, 1080)}, PosicionInicial{50, 1130, 1}},
        {"tres: el segundo", {monitor(0, 0), monitor(1920, 0), monitor(3840, 0)}, PosicionInicial{1970, 50, 1}},
        {"el primero fuera del origen", {monitor(1920, 0), monitor(0, 0)}, PosicionInicial{1970, 50, 1}},
        {"ambos en el origen", {monitor(0, 0), monitor(0, 0)}, std::nullopt},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(posicion_inicial(c.monitores), c.posicion) << c.que;
    }
}

// enumerar_monitor returns true whether or not it could read the monitor, so enumeration carries
// on. A monitor without an area is not listed, and one without a scale is listed at 1.
TEST(Arranque, UnMonitorQueNoSePuedeLeerNoCuenta) {
    std::vector<InfoMonitor> lista;
    EXPECT_TRUE(enumerar_monitor(LecturaMonitor{AreaMonitor{0, 0, 1920, 1080}, 1.0f}, lista));
    EXPECT_TRUE(enumerar_monitor(LecturaMonitor{std::nullopt, 1.25f}, lista));  // info fails
    EXPECT_EQ(lista.size(), 1u);
    EXPECT_FALSE(posicion_inicial(lista));
    // Its DPI failing gives scale 1.
    EXPECT_TRUE(enumerar_monitor(LecturaMonitor{AreaMonitor{1920, 0, 3840, 1080}, std::nullopt}, lista));
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[1].escala, 1.0f);
    EXPECT_EQ(posicion_inicial(lista), (PosicionInicial{1970, 50, 1}));
}

// The exact title string, two spaces included.
TEST(Arranque, NombreDeLaAplicacion) { EXPECT_EQ(nombre_aplicacion(), "Quorvel Talmira  2.4.5"); }

// crear_aplicacion_con hands a copy to the callback, and that copy shares account and messages
// with the result. Settings are not applied until a frame runs.
TEST(Arranque, ElCreadorDaUnaCopiaAlServicioYFallaSiNoHayHilo) {
    std::optional<Aplicacion> copia;
    Resultado<Aplicacion> r = crear_aplicacion_con([&](Aplicacion a) { copia = std::move(a); });
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(copia);
    EXPECT_TRUE(copia->cuenta.mismo_valor(r->cuenta));
    EXPECT_TRUE(copia->mensajes.mismo_valor(r->mensajes));
    EXPECT_FALSE(*r->config_aplicada.bloquear());

    // This is the system_error that std::thread throws when it cannot start a thread; it becomes a
    // failed result with a fixed prefix.
    Resultado<Aplicacion> f = crear_aplicacion_con([](Aplicacion) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ASSERT_FALSE(f.ok());
    EXPECT_TRUE(f.error().starts_with("No se pudo iniciar el hilo del servicio: ")) << f.error();
}

// Runs in its own process under ctest, as the context slot is filled once.
TEST(Actualizar, ElPrimerCuadroPublicaElContextoYAplicaLosAjustes) {
    Banco b(1920, 1080, 1.5f);
    Aplicacion app = Aplicacion::crear();
    // Before the first frame no context is published, so a wake asks for no repaint.
    const int antes = b.repintado->inmediatos;
    despertar_gui();  // nothing published yet
    EXPECT_EQ(b.repintado->inmediatos, antes);
    // The first frame publishes the context, so the next wake asks for one immediate repaint.
    b.cuadros_app(app, 1);
    despertar_gui();
    EXPECT_EQ(b.repintado->inmediatos, antes + 1);

    // The first frame applied the settings: fullscreen requested once, zoom 1.5, the bold family
    // as the last fallback of the proportional family and as its own, and black, fully opaque
    // text.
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
    // The first frame also asked for a repaint 500 ms ahead.
    EXPECT_NE(std::find(plazos.begin(), plazos.end(), 500ms), plazos.end());

    // Later frames apply nothing until the settings change.
    orden_cerrojos::reiniciar();
    // A message and an account make later frames nest more locks; the order check covers them from
    // here on.
    agregar_mensaje_str(app.mensajes, VERDE, "Servicio iniciado", DURACION_EXITO_MS);
    *app.cuenta.bloquear() = prueba::cuenta_con({prueba::linea("1", "Te", "1", "1")}, "1");
    b.cuadros_app(app, 2);
    EXPECT_FALSE(b.ctx->tomar_pantalla_completa());
    EXPECT_EQ(orden_cerrojos::violaciones(), 0u) << orden_cerrojos::primera_violacion();
}

// Changing the zoom and clearing config_aplicada makes the next frame apply again. That frame
// requests fullscreen, rebuilds the atlas once and bakes the body font at 14 × 2 = 28 px. Frames
// after it rebuild nothing.
TEST(Actualizar, UnCambioDeZoomSeAplicaEnElCuadroSiguienteConPantallaCompleta) {
    Banco b(1920, 1080, 1.5f);
    Aplicacion app = Aplicacion::crear();
    b.cuadros_app(app, 1);
    b.ctx->tomar_pantalla_completa();
    {
        // config held while config_aplicada is taken, one of the four allowed nestings.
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

// Zero, negative, infinite and NaN zooms leave the last valid zoom; 0 after 6 keeps 6. The bill
// label is still found after every case. At 6 the body font is baked at 84 px.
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
    // Zoom 3e38 ends between 6 and 1000, with both atlas sides within LADO_MAXIMO_ATLAS. Applying
    // the same settings again costs one build at that value.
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
        EXPECT_FALSE(b.registro.etiquetas.empty());
        // The same settings applied again build at the bound found, without searching.
        *app.config_aplicada.bloquear() = false;
        const uint64_t antes = b.ctx->reconstrucciones_atlas();
        b.cuadros_app(app, 2);
        EXPECT_FLOAT_EQ(b.ctx->zoom(), aplicado);
        EXPECT_EQ(b.ctx->reconstrucciones_atlas(), antes + 1);  // one build, no search
    }
}

// Names in other scripts: the embedded faces first, then the system's fonts.
TEST(Fuentes, LasEscriturasDeUnaCuentaSeDibujanConGlifosDelAtlas) {
    // Each script appears as a line name and as a note. All of them must draw with no missing
    // glyph after one extra atlas build between frames.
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
        // The note label starts with the same character that reemplazar_suplementarios swaps for a
        // private code point.
        const auto* nota = b.etiqueta("\xF0\x9F\x93\x9D " + c.nombre);
        ASSERT_TRUE(nombre && nota) << c.escritura;
        EXPECT_EQ(nombre->sin_glifo, 0) << c.escritura;
        EXPECT_EQ(nota->sin_glifo, 0) << c.escritura;
    }
    // The Latin text keeps the embedded faces: no system face for it.
    for (const auto& cara : b.ctx->caracteres_extra().caras) {
        // No system face with this name may have been added for the Latin text.
        EXPECT_EQ(cara.nombre.find("NotoSans-Regular"), std::string::npos) << cara.nombre;
    }
    // Nothing new: no more builds.
    b.cuadros_app(app, 2);
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), 2u);
}

// 3000 consecutive code points from 0x4E00. Only MAX_CARACTERES_EXTRA of them enter the atlas; the
// rest count as missing glyphs, and the atlas stays within its side limit.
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

// Returns whether anything was replaced and writes the result to t.
TEST(Fuentes, ElMemoPasaAUnPuntoPrivadoAntesDeLlegarAImGui) {
    std::string t;
    EXPECT_FALSE(gui::reemplazar_suplementarios("sin nada", t));
    EXPECT_TRUE(gui::reemplazar_suplementarios("\xF0\x9F\x93\x9D nota \xF0\x9F\x93\x9D", t));
    EXPECT_EQ(t, "\xEE\x80\x80 nota \xEE\x80\x80");
    // Other characters beyond U+FFFF pass as they are (ImGui shows U+FFFD), even cut short.
    EXPECT_FALSE(gui::reemplazar_suplementarios("\xF0\x9F\x98\x80 \xF0\x9F", t));
}

// Sizes are baked at size × zoom × monitor scale, rounded to the nearest pixel. Here the factor is
// 1.5 × 1.25 = 1.875.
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

// pedir returns true only when no deadline is pending or the new one is earlier. proximo gives the
// earliest pending deadline. tomar clears it, so a later deadline is accepted again.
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
