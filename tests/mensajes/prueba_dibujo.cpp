// The drawing of the on-screen messages: fades, placement, dismissal.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>

#include "apoyo/cuadros.h"
#include "mensajes/dibujo.h"
#include "plataforma/sistema/reloj.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;
using prueba::Banco;

// Tests dibujar_mensajes frame by frame on a prueba::Banco, which records each frame's fills,
// labels and requested repaint deadlines. The fixture installs leer_reloj, so every clock reading
// comes from reloj_prueba, which avanzar moves forward on both its wall and monotonic parts.
// Messages go into the shared lista through agregar_mensaje_str, and each cuadro draws the list
// once. pulsar and the key helper drive ImGui input across frames to check fades, deadlines,
// placement and dismissal, and TearDown removes the clock hook.
Instante reloj_prueba;
Instante leer_reloj() { return reloj_prueba; }

class Mensajes : public ::testing::Test {
protected:
    void SetUp() override {
        reloj_prueba = Instante{};
        // The wall part starts 50 × 365 days ahead of the monotonic part, which stays at zero.
        reloj_prueba.utc += std::chrono::hours(24 * 365 * 50);
        fijar_reloj(leer_reloj);
    }
    void TearDown() override { fijar_reloj(nullptr); }

    void avanzar(std::chrono::milliseconds ms) {
        reloj_prueba.utc += ms;
        reloj_prueba.monotono += ms;
    }

    void cuadro(Banco& b) {
        // Draws the list once; a message marked finished in one frame is removed in a later one.
        b.cuadro([&](gui::Contexto& c) { dibujar_mensajes(lista, c); });
    }

    // The mouse moved to `donde` (one frame), pressed (one frame) and released;
    // the frame that sees the release is the caller's.
    void pulsar(Banco& b, ImVec2 donde) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = donde;
        cuadro(b);
        io.MouseDown[0] = true;
        cuadro(b);
        // The release gets no frame here, so the caller's next cuadro is the one that sees it and
        // counts the click.
        io.MouseDown[0] = false;
    }

    // The fills of the frame that are message boxes (the shadow is not recorded).
    std::vector<gui::RellenoDibujado> cajas(const Banco& b) const { return b.traza.rellenos; }

    Compartido<ListaMensajes> lista = Compartido<ListaMensajes>::crear(Cerrojo::Mensajes);
};

TEST_F(Mensajes, ListaVaciaNoDibujaNiPideRepintado) {
    Banco b;
    cuadro(b);
    EXPECT_TRUE(b.traza.etiquetas.empty());
    EXPECT_TRUE(b.traza.rellenos.empty());
    EXPECT_TRUE(b.repintado->tomar_plazos().empty());
}

TEST_F(Mensajes, AparecenYSeDesvanecenConLaOpacidadDelMensaje) {
    Banco b;
    agregar_mensaje_str(lista, VERDE, "Servicio iniciado", DURACION_EXITO_MS);
    // 16 ms frames only while it fades; at full opacity the next frame falls
    // when its fade-out starts.
    struct Paso {
        std::chrono::milliseconds hasta;
        float alfa;
        std::chrono::milliseconds plazo;
    };
    // Traced: the fade-in takes 100 ms (0.5 at 50 ms), full opacity lasts until 10000 ms (so at
    // 100 ms the next frame asked is 9900 ms away, at 9999 ms just 1 ms), and the 200 ms fade-out
    // gives 0.5 at 10100 and 0.005 at 10199.
    const Paso pasos[] = {{0ms, 0.0f, 16ms},       {50ms, 0.5f, 16ms},        {100ms, 1.0f, 9900ms},
                          {5000ms, 1.0f, 5000ms},  {9999ms, 1.0f, 1ms},       {10000ms, 1.0f, 16ms},
                          {10100ms, 0.5f, 16ms},   {10199ms, 0.005f, 16ms}};
    std::chrono::milliseconds t{0};
    for (const Paso& p : pasos) {
        SCOPED_TRACE(p.hasta.count());
        avanzar(p.hasta - t);
        t = p.hasta;
        cuadro(b);
        const std::vector<std::chrono::milliseconds> plazos = b.repintado->tomar_plazos();
        EXPECT_EQ(plazos, (std::vector<std::chrono::milliseconds>{p.plazo}));
        ASSERT_EQ(b.traza.rellenos.size(), 1u);
        // The fill and the white bold 19-point text are scaled by the same opacity.
        EXPECT_EQ(b.traza.rellenos[0].color, gui::multiplicar_color(VERDE, p.alfa));
        ASSERT_EQ(b.traza.etiquetas.size(), 1u);
        const auto& texto = b.traza.etiquetas[0];
        EXPECT_EQ(texto.texto, "Servicio iniciado");
        EXPECT_EQ(texto.color, gui::multiplicar_color(Color{255, 255, 255, 255}, p.alfa));
        EXPECT_FLOAT_EQ(texto.tamano, 19.0f);
        EXPECT_TRUE(texto.fuerte);
    }
    // At 10200 ms it finishes, drawn transparent; the next frame drops it.
    avanzar(1ms);
    // At 10200 ms the message is marked terminado but stays in the list for this frame; the next
    // frame removes it, and the empty list then asks for no repaint.
    cuadro(b);
    EXPECT_EQ(lista.bloquear()->size(), 1u);
    EXPECT_TRUE(lista.bloquear()->front().terminado);
    cuadro(b);
    EXPECT_TRUE(lista.bloquear()->empty());
    b.repintado->tomar_plazos();
    cuadro(b);
    EXPECT_TRUE(b.repintado->tomar_plazos().empty());
}

TEST_F(Mensajes, UnMensajeAOpacidadPlenaNoPideCuadrosDe16ms) {
    Banco b;
    // With no duration the red message stays at full opacity, so its frames ask for no deadline at
    // all.
    agregar_mensaje_str(lista, ROJO, "Escritura TCP fallida: reset", std::nullopt);
    avanzar(500ms);
    for (int i = 0; i < 3; ++i) {
        cuadro(b);
        EXPECT_TRUE(b.repintado->tomar_plazos().empty());
        avanzar(1000ms);
    }
    // Beside a green one: the start of its fade-out is the next frame asked for.
    agregar_mensaje_str(lista, VERDE, "Configuración aplicada", DURACION_EXITO_MS);
    avanzar(2000ms);
    cuadro(b);
    // The green one was added 2000 ms earlier and starts fading 10000 ms after being added, hence
    // 8000 ms; the red one adds no deadline.
    EXPECT_EQ(b.repintado->tomar_plazos(), (std::vector<std::chrono::milliseconds>{8000ms}));
    // A click asks for the frame that removes the box.
    ImGuiIO& io = ImGui::GetIO();
    const Rect caja = b.traza.rellenos[0].rect;
    // Clicks inside the first fill, the red box; the frame after the release marks it finished and
    // asks for the frame 16 ms later that removes it.
    pulsar(b, ImVec2(caja.izq + 5, caja.arriba + 5));
    b.repintado->tomar_plazos();
    cuadro(b);
    EXPECT_TRUE(lista.bloquear()->front().terminado);
    EXPECT_EQ(b.repintado->tomar_plazos(), (std::vector<std::chrono::milliseconds>{16ms}));
    // The mouse is moved out of every box so it does not stay over one.
    io.MousePos = ImVec2(-1, -1);
}

TEST_F(Mensajes, CajasCentradasYApiladasDesdeArriba) {
    // The third argument, 1.5, is the scale that multiplies every base distance checked below.
    Banco b(1920, 1080, 1.5f);
    agregar_mensaje_str(lista, ROJO, "Primero, rojo", std::nullopt);
    agregar_mensaje_str(lista, VERDE, "Segundo", DURACION_EXITO_MS);
    avanzar(500ms);
    cuadro(b);
    ASSERT_EQ(b.traza.rellenos.size(), 2u);
    const Rect a = b.traza.rellenos[0].rect;
    const Rect c = b.traza.rellenos[1].rect;
    EXPECT_EQ(b.traza.rellenos[0].color, ROJO);
    EXPECT_EQ(b.traza.rellenos[1].color, VERDE);
    EXPECT_FLOAT_EQ(b.traza.rellenos[0].redondeo, 2 * 1.5f);
    const float p = 1.5f;
    // The first box's top sits 30 + 10 base units down, 60 px at this scale, and both boxes are
    // centered on x = 960, half the 1920 width.
    EXPECT_FLOAT_EQ(a.arriba, (30 + 10) * p);
    EXPECT_NEAR((a.izq + a.der) / 2, 960, 0.01);
    EXPECT_NEAR((c.izq + c.der) / 2, 960, 0.01);
    // Box = text + inner margins; the next box below the outer margins.
    const auto& t = b.traza.etiquetas[0];
    EXPECT_FLOAT_EQ(t.rect.izq - a.izq, 20 * p);
    EXPECT_FLOAT_EQ(t.rect.arriba - a.arriba, 15 * p);
    EXPECT_FLOAT_EQ(a.abajo - t.rect.abajo, 15 * p);
    // Boxes are stacked with at least 20 scaled units between one box's bottom and the next one's
    // top.
    EXPECT_GE(c.arriba, a.abajo + 20 * p);
}

TEST_F(Mensajes, UnClicCierraSoloEseMensajeYLosDeAbajoSuben) {
    Banco b;
    agregar_mensaje_str(lista, ROJO, "Uno", std::nullopt);
    agregar_mensaje_str(lista, ROJO, "Dos", std::nullopt);
    agregar_mensaje_str(lista, ROJO, "Tres", std::nullopt);
    avanzar(500ms);
    cuadro(b);
    ASSERT_EQ(b.traza.rellenos.size(), 3u);
    const Rect uno = b.traza.rellenos[0].rect;
    const Rect dos = b.traza.rellenos[1].rect;
    ImGuiIO& io = ImGui::GetIO();
    pulsar(b, ImVec2((dos.izq + dos.der) / 2, (dos.arriba + dos.abajo) / 2));
    // The released click marks only the second box; the other two stay unfinished.
    cuadro(b);  // released over it: clicked, still drawn in this frame
    EXPECT_EQ(b.traza.rellenos.size(), 3u);
    {
        auto l = lista.bloquear();
        EXPECT_FALSE((*l)[0].terminado);
        EXPECT_TRUE((*l)[1].terminado);
        EXPECT_FALSE((*l)[2].terminado);
    }
    io.MousePos = ImVec2(-1, -1);
    cuadro(b);
    ASSERT_EQ(b.traza.rellenos.size(), 2u);
    EXPECT_EQ(b.traza.rellenos[0].rect, uno);
    // Tres takes the top Dos had, while Uno keeps its place.
    EXPECT_EQ(b.traza.rellenos[1].rect.arriba, dos.arriba);  // "Tres" moved up
    EXPECT_EQ(b.textos(), (std::vector<std::string>{"Uno", "Tres"}));
}

TEST_F(Mensajes, ElTecladoTambienLoCierraCuandoTieneElFoco) {
    Banco b;
    agregar_mensaje_str(lista, ROJO, "Fallo", std::nullopt);
    avanzar(500ms);
    ImGuiIO& io = ImGui::GetIO();
    // A key is held for one frame and released for the next, so each press spans two frames.
    auto tecla = [&](ImGuiKey k) {
        io.KeysDown[k] = true;
        cuadro(b);
        io.KeysDown[k] = false;
        cuadro(b);
    };
    agregar_mensaje_str(lista, ROJO, "Otro fallo", std::nullopt);
    cuadro(b);
    tecla(ImGuiKey_Space);  // the first box has the focus
    cuadro(b);
    ASSERT_EQ(lista.bloquear()->size(), 1u);
    EXPECT_EQ(lista.bloquear()->front().texto, "Otro fallo");
    cuadro(b);
    tecla(ImGuiKey_Enter);  // the focus went on to the one left
    cuadro(b);
    EXPECT_TRUE(lista.bloquear()->empty());
}

// The wall clock set back an hour changes nothing: the fade runs on.
TEST_F(Mensajes, ElRelojDeParedAtrasadoUnaHoraNoCambiaElDesvanecido) {
    Banco b;
    agregar_mensaje_str(lista, VERDE, "Servicio iniciado", DURACION_EXITO_MS);
    avanzar(50ms);
    // Only the wall part goes back; the monotonic part keeps its 50 ms, so the opacity is 0.5 as
    // if nothing had changed.
    reloj_prueba.utc -= std::chrono::hours(1);
    cuadro(b);
    ASSERT_EQ(b.traza.rellenos.size(), 1u);
    EXPECT_EQ(b.traza.rellenos[0].color, gui::multiplicar_color(VERDE, 0.5f));
    // At 10100 ms monotonic the fade-out is half done, and 100 ms later the message finishes, as
    // in the undisturbed timeline.
    avanzar(10100ms - 50ms);
    cuadro(b);
    EXPECT_EQ(b.traza.rellenos[0].color, gui::multiplicar_color(VERDE, 0.5f));
    avanzar(100ms);
    cuadro(b);
    EXPECT_TRUE(lista.bloquear()->front().terminado);
}

// A reading from before the message's own (a test's clock only, now that
// elapsed times run on the steady clock).
TEST_F(Mensajes, UnMensajeDelFuturoEsTransparentePeroSePuedeCerrar) {
    Banco b;
    agregar_mensaje_str(lista, VERDE, "Reloj atrasado", DURACION_EXITO_MS);
    // Both parts go back an hour, so the reading is earlier than the message's own time: it is
    // drawn fully transparent, yet a click still closes it.
    reloj_prueba.utc -= std::chrono::hours(1);
    reloj_prueba.monotono -= std::chrono::hours(1);
    cuadro(b);
    ASSERT_EQ(b.traza.rellenos.size(), 1u);
    EXPECT_EQ(b.traza.rellenos[0].color, (Color{0, 0, 0, 0}));
    EXPECT_FALSE(lista.bloquear()->front().terminado);
    const Rect caja = b.traza.rellenos[0].rect;
    pulsar(b, ImVec2(caja.izq + 5, caja.arriba + 5));
    cuadro(b);
    EXPECT_TRUE(lista.bloquear()->front().terminado);
}

TEST_F(Mensajes, UnTextoDeCuarentaMilCaracteresCabeEnSuCaja) {
    Banco b;
    const std::string largo = "Escritura TCP fallida: " + std::string(40000, 'x');
    agregar_mensaje_str(lista, ROJO, largo, std::nullopt);
    avanzar(500ms);
    cuadro(b);
    cuadro(b);
    ASSERT_EQ(b.traza.rellenos.size(), 1u);
    const auto* t = b.etiqueta(largo);
    ASSERT_NE(t, nullptr);
    const Rect caja = b.traza.rellenos[0].rect;
    // At most 1920 minus 55 on each side wide, so the text is wrapped, and taller than 20 lines of
    // its own size.
    EXPECT_LE(caja.der - caja.izq, 1920 - 2 * 55);  // wrapped inside the window
    EXPECT_GT(t->rect.alto(), 20 * t->tamano_px);
    const ImDrawData* d = ImGui::GetDrawData();
    // Each draw list stays under 65536 vertices, the count that 16-bit ImGui indices can address.
    for (int i = 0; i < d->CmdListsCount; ++i) EXPECT_LT(d->CmdLists[i]->VtxBuffer.Size, 1 << 16);
}

TEST(Color, ElDesvanecidoDelToolkit) {
    EXPECT_EQ(gui::multiplicar_color(VERDE, 1.0f), VERDE);
    EXPECT_EQ(gui::multiplicar_color(ROJO, 1.0f), ROJO);
    // Half opacity halves alpha (255 to 128, 60 to 30), while white's color channels land on 188
    // rather than half; zero or negative opacity gives transparent black.
    EXPECT_EQ(gui::multiplicar_color(Color{255, 255, 255, 255}, 0.5f), (Color{188, 188, 188, 128}));
    EXPECT_EQ(gui::multiplicar_color(VERDE, 0.0f), (Color{0, 0, 0, 0}));
    EXPECT_EQ(gui::multiplicar_color(VERDE, -3.0f), (Color{0, 0, 0, 0}));
    EXPECT_EQ(gui::multiplicar_color(Color{0, 0, 0, 60}, 0.5f), (Color{0, 0, 0, 30}));
}

}  // namespace
}  // namespace talmira
