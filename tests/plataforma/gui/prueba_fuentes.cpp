// The fonts of the window: scripts, limits and baked sizes.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "apoyo/cuadros.h"
#include "app/ventana/arranque.h"
#include "app/estado/despertador_gui.h"
#include "comun/utf8.h"
#include "mensajes/mensajes.h"
#include "plataforma/gui/fuentes.h"
#include "plataforma/gui/ventana_glfw.h"
#include "vista/totales.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;
// The catalogue's thread answers each pass, as if it had been ready all
// along: these tests are about what the frames do with its answers.
struct Banco : prueba::Banco {
    explicit Banco(float ancho_px = 1920, float alto_px = 1080, float zoom = 1.0f)
        : prueba::Banco(ancho_px, alto_px, zoom) {
        ctx->esperar_al_catalogo(true);
    }
};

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

std::string caracteres(char32_t desde, size_t n, int paso = 1) {
    std::string t;
    for (size_t i = 0; i < n; ++i) agregar_utf8(t, static_cast<uint32_t>(desde + static_cast<char32_t>(i) * paso));
    return t;
}

// A line per name, each on screen at once.
InfCuenta cuenta_de(const std::vector<std::string>& nombres) {
    std::vector<InfPartida> partidas;
    for (const std::string& n : nombres) partidas.push_back(prueba::linea("1", n, "1", "1"));
    return prueba::cuenta_con(partidas, "1");
}

// Whatever earlier bills brought, the first frame of the next one draws
// every character some face has.
TEST(Fuentes, LaPantallaDibujaSusCaracteresSeaCualSeaLaCuentaAnterior) {
    std::vector<std::string> escrituras;  // one system face each
    for (char32_t c : {U'\u0531', U'\u10D0', U'\u0905', U'\u0985', U'\u0A85', U'\u0A05', U'\u0C85', U'\u1780',
                       U'\u0E81', U'\u0D05', U'\u0B05', U'\u0D85', U'\u0B85', U'\u0C05', U'\u0E01', U'\u05D0'}) {
        escrituras.push_back(caracteres(c, 3));
    }
    struct Caso {
        const char* antes;
        std::vector<std::string> nombres;
    };
    const std::vector<Caso> casos = {
        {"1100 caracteres chinos distintos", {caracteres(0x4E00, 550), caracteres(0x4E00 + 550, 550)}},
        {"1024 puntos sin asignar", {caracteres(0x50000, 1024)}},
        {"16 caras del sistema", escrituras},
    };
    const std::string despues = "Σαλάτα Борщ " + caracteres(0x1000, 3) + caracteres(0x1200, 3) +
                                caracteres(0x13A0, 3) + caracteres(0x1820, 3);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.antes);
        Banco b;
        Aplicacion app = prueba::app_con(cuenta_de(c.nombres));
        b.cuadros_app(app, 2);
        *app.cuenta.bloquear() = cuenta_de({despues});
        b.cuadros_app(app, 1);
        const auto* e = b.etiqueta("1x  " + despues);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->sin_glifo, 0);
    }
}

// No frame draws a new script with the fallback glyph first: bills and
// messages alike.
TEST(Fuentes, ElPrimerCuadroQueMuestraUnTextoYaDibujaSusCaracteres) {
    Banco b;
    const std::string thai = "ผัดไทย กุ้งสด", hebreo = "חומוס עם פיתה";
    Aplicacion app = prueba::app_con(cuenta_de({thai}));
    agregar_mensaje_str(app.mensajes, ROJO, hebreo, std::nullopt);
    b.cuadros_app(app, 1);
    for (const std::string& t : {"1x  " + thai, hebreo}) {
        const auto* e = b.etiqueta(t);
        ASSERT_NE(e, nullptr) << t;
        EXPECT_EQ(e->sin_glifo, 0) << t;
    }
}

// The system's fonts are read on the catalogue's thread: while it is held,
// the frames go on, and its wake-up asks for the frame that draws them.
TEST(Fuentes, LosCuadrosNoEsperanAlCatalogoDeFuentes) {
    prueba::Banco b;
    gui::CatalogoFuentes& catalogo = b.ctx->catalogo_fuentes();
    catalogo.retener(true);
    const std::string thai = "ผัดไทย";
    Aplicacion app = prueba::app_con(cuenta_de({thai}));
    bool retenido_mostrado = true, tras_plazo_mostrado = false;
    auto cuadros = std::async(std::launch::async, [&] {
        b.cuadros_app(app, 3);
        // Frames with the fallback glyph where a face is on its way are not
        // shown: the one before stays on screen...
        retenido_mostrado = b.mostrado;
        // ...for a bounded time only: then they are, fallback and all.
        std::this_thread::sleep_for(gui::Contexto::ESPERA_CATALOGO);
        b.cuadros_app(app, 1);
        tras_plazo_mostrado = b.mostrado;
    });
    const bool siguieron = cuadros.wait_for(60s) == std::future_status::ready;
    catalogo.retener(false);
    cuadros.wait();
    ASSERT_TRUE(siguieron) << "the frames waited for the catalogue";
    const auto* e = b.etiqueta("1x  " + thai);
    ASSERT_NE(e, nullptr);
    EXPECT_GT(e->sin_glifo, 0);  // not known yet
    EXPECT_FALSE(retenido_mostrado);
    EXPECT_TRUE(tras_plazo_mostrado);
    const int antes = b.repintado->inmediatos;
    catalogo.esperar_libre();
    EXPECT_GT(b.repintado->inmediatos, antes);
    b.cuadros_app(app, 1);
    e = b.etiqueta("1x  " + thai);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->sin_glifo, 0);
    EXPECT_TRUE(b.mostrado);
}

// What left the screen leaves the atlas; code points no face draws never enter it.
TEST(Fuentes, ElAtlasSoloGuardaLoQueSeMuestra) {
    Banco b;
    Aplicacion app = prueba::app_con(cuenta_de({"宫保鸡丁 ラーメン"}));
    b.cuadros_app(app, 1);
    EXPECT_FALSE(b.ctx->caracteres_extra().bmp.empty());
    *app.cuenta.bloquear() = cuenta_de({"Café " + caracteres(0x50000, 200)});
    const uint64_t antes = b.ctx->reconstrucciones_atlas();
    b.cuadros_app(app, static_cast<int>(gui::Contexto::PASADAS_SIN_VER) + 1);
    EXPECT_TRUE(b.ctx->caracteres_extra().bmp.empty());
    EXPECT_TRUE(b.ctx->caracteres_extra().suplementarios.empty());
    EXPECT_TRUE(b.ctx->caracteres_extra().caras.empty());
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), antes + 1);  // the drop, nothing for the unassigned
}

// Characters whose glyph is blank are in use while shown: they stay, with no
// rebuild to drop them and another to bring them back.
TEST(Fuentes, LosCaracteresEnBlancoSeQuedanEnElAtlas) {
    Banco b;
    Aplicacion app = prueba::app_con(cuenta_de({"山田\u3000花子", "Tarta \u2764\uFE0F", "\uFEFFCaf\u00E9"}));
    b.cuadros_app(app, 2);
    const uint64_t antes = b.ctx->reconstrucciones_atlas();
    b.cuadros_app(app, 3 * static_cast<int>(gui::Contexto::PASADAS_SIN_VER));
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), antes);
}

// A base letter under a long run of combining marks paints a few of them,
// so the draw lists do not grow with the run.
TEST(Fuentes, UnaLargaSerieDeMarcasSePintaAcotada) {
    auto vertices = [](const std::string& nombre) {
        Banco b;
        Aplicacion app = prueba::app_con(cuenta_de({nombre}));
        b.cuadros_app(app, 2);
        EXPECT_NE(b.etiqueta("1x  " + nombre), nullptr);
        return ImGui::GetDrawData()->TotalVtxCount;
    };
    std::string marcas = "a";
    for (int i = 0; i < 2000; ++i) agregar_utf8(marcas, 0x0300 + static_cast<uint32_t>(i % 16));
    const int sin = vertices("a");
    const int con = vertices(marcas);
    EXPECT_LE(con - sin, 4 * gui::Contexto::MAX_MARCAS_APILADAS);
    EXPECT_GT(con - sin, 0);  // some are drawn
}

// The room that a frame of huge text took in ImGui's lists is given back
// once a small bill replaces it.
TEST(Fuentes, LasListasDeDibujoDevuelvenElSitioDeUnTextoEnorme) {
    Banco b(1920, 1080, 0.25f);
    auto capacidad = [] {
        size_t total = 0;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            total += static_cast<size_t>(w->DrawList->VtxBuffer.Capacity) * sizeof(ImDrawVert);
        }
        return total;
    };
    Aplicacion app = prueba::app_con(cuenta_de({std::string(400000, 'N')}), 0.25f);
    b.cuadros_app(app, 2);
    const size_t grande = capacidad();
    EXPECT_GT(grande, size_t{1} << 20);
    *app.cuenta.bloquear() = cuenta_de({"Te"});
    b.cuadros_app(app, 2);
    EXPECT_LT(capacidad(), grande / 4);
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
