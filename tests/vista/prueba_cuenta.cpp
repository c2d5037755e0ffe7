// The bill's half: its scroll area and its totals panel.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apoyo/cuadros.h"
#include "vista/cuenta.h"
#include "vista/totales.h"

namespace talmira {
namespace {

using prueba::Banco;
using prueba::linea;
using prueba::relleno;

TEST(Cuenta, ElPanelDeTotalesSeAjustaAlCuadroSiguienteYPideOtroAlMomento) {
    Banco b;
    Aplicacion app = prueba::app_con(prueba::cuenta_con({}, "1"));
    const int antes = b.repintado->inmediatos;
    b.cuadros_app(app, 1);
    // The first frame lays the panel out at its 20-point start.
    EXPECT_GT(b.repintado->inmediatos, antes);
    b.cuadros_app(app, 1);
    const auto* gris = relleno(b, Color{240, 240, 240, 255});
    ASSERT_NE(gris, nullptr);
    EXPECT_FLOAT_EQ(gris->rect.abajo, 1080);
    const int estable = b.repintado->inmediatos;
    b.cuadros_app(app, 1);
    EXPECT_EQ(b.repintado->inmediatos, estable);  // settled: no more extra frames
    // Another bill with more rows: right again one frame later.
    InfCuenta mas = prueba::cuenta_con({}, "90");
    mas.desc_glob = prueba::dec("15");
    mas.srvex = prueba::dec("5");
    *app.cuenta.bloquear() = mas;
    b.cuadros_app(app, 2);
    gris = relleno(b, Color{240, 240, 240, 255});
    EXPECT_FLOAT_EQ(gris->rect.abajo, 1080);
    EXPECT_FLOAT_EQ(b.etiqueta("$ 90")->rect.abajo, 1080 - 12);
}

TEST(Cuenta, QuinientasLineasSeDesplazanYLosTotalesSiguenAlPie) {
    std::vector<InfPartida> partidas;
    for (int i = 0; i < 500; ++i) partidas.push_back(linea("1", "Linea " + std::to_string(i), "0", "1"));
    Banco b;
    Aplicacion app = prueba::app_con(prueba::cuenta_con(partidas, "500"));
    b.cuadros_app(app, 2);

    auto visibles = [&] {
        std::vector<int> v;
        for (const auto& e : b.traza.etiquetas) {
            if (e.texto.starts_with("1x  Linea ")) v.push_back(std::stoi(e.texto.substr(10)));
        }
        return v;
    };
    const std::vector<int> antes = visibles();
    ASSERT_FALSE(antes.empty());
    EXPECT_EQ(antes.front(), 0);
    EXPECT_LT(antes.size(), 100u);  // lines out of view are not drawn
    const float pie = b.etiqueta("$ 500")->rect.abajo;
    const float tope_totales = relleno(b, Color{240, 240, 240, 255})->rect.arriba;
    for (const auto& e : b.traza.etiquetas) {
        if (e.texto.starts_with("1x  Linea ")) {
            EXPECT_LT(e.rect.arriba, tope_totales) << e.texto;
        }
    }

    // The wheel over the list scrolls it; the totals do not move.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(1400, 500);
    b.cuadros_app(app, 1);
    io.MouseWheel = -30.0f;
    b.cuadros_app(app, 1);
    io.MouseWheel = 0;
    b.cuadros_app(app, 1);
    const std::vector<int> despues = visibles();
    ASSERT_FALSE(despues.empty());
    EXPECT_GT(despues.front(), 0);
    EXPECT_FLOAT_EQ(b.etiqueta("$ 500")->rect.abajo, pie);
}

// Lines out of view are laid out from last frame's heights; a line whose
// contents changed is measured again even out of view.
TEST(Cuenta, UnaLineaCambiadaFueraDeLaVistaSeMideOtraVez) {
    auto lineas = [](bool larga) {
        std::vector<InfPartida> v;
        for (int i = 0; i < 300; ++i) v.push_back(linea("1", "Linea " + std::to_string(i), "0", "1"));
        if (larga) v[0].nom = std::string(400, 'x') + " " + std::string(400, 'y');
        return v;
    };
    auto y_de = [](const Banco& b, const std::string& t) {
        const auto* e = b.etiqueta(t);
        return e ? e->rect.arriba : -1.0f;
    };
    float delta = 0;
    {
        Banco b;
        Aplicacion app = prueba::app_con(prueba::cuenta_con(lineas(false), "1"));
        b.cuadros_app(app, 2);
        const float antes = y_de(b, "1x  Linea 1");
        *app.cuenta.bloquear() = prueba::cuenta_con(lineas(true), "1");
        b.cuadros_app(app, 2);
        delta = y_de(b, "1x  Linea 1") - antes;
        ASSERT_GT(delta, 10);
    }
    Banco b;
    Aplicacion app = prueba::app_con(prueba::cuenta_con(lineas(false), "1"));
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(1400, 500);
    b.cuadros_app(app, 2);
    io.MouseWheel = -20.0f;
    b.cuadros_app(app, 1);
    io.MouseWheel = 0;
    b.cuadros_app(app, 2);
    ASSERT_EQ(b.etiqueta("1x  Linea 0"), nullptr);  // scrolled out of view
    std::string primera;
    for (const auto& e : b.traza.etiquetas) {
        if (e.texto.starts_with("1x  Linea ") && primera.empty()) primera = e.texto;
    }
    ASSERT_FALSE(primera.empty());
    const float y = y_de(b, primera);
    *app.cuenta.bloquear() = prueba::cuenta_con(lineas(true), "1");
    b.cuadros_app(app, 2);
    EXPECT_FLOAT_EQ(y_de(b, primera), y + delta) << primera;
}

// A frame lays out the lines in view and no others, however long the bill;
// a bill stored anew costs one measurement for each line that changed.
TEST(Cuenta, CadaCuadroDisponeSoloLasLineasALaVista) {
    auto lineas = [](size_t n) {
        std::vector<InfPartida> v;
        for (size_t i = 0; i < n; ++i) v.push_back(linea("1", "Linea " + std::to_string(i), "0", "1"));
        return v;
    };
    size_t de_la_primera = 0;
    for (size_t n : {50u, 5000u}) {
        SCOPED_TRACE(n);
        Banco b;
        Aplicacion app = prueba::app_con(prueba::cuenta_con(lineas(n), "1"));
        b.cuadros_app(app, 3);
        const gui::MemoriaLista& memoria = b.ctx->memoria_lista(ID_PARTIDAS);
        const size_t dispuestas = memoria.dispuestos;
        size_t dibujadas = 0;
        for (const auto& e : b.traza.etiquetas) dibujadas += e.texto.starts_with("1x  Linea ");
        ASSERT_GT(dibujadas, 10u);
        ASSERT_LT(dibujadas, 50u);
        EXPECT_GE(dispuestas, dibujadas);
        EXPECT_LE(dispuestas, dibujadas + 2);  // and one cut at each edge at most
        if (de_la_primera) {
            EXPECT_EQ(dispuestas, de_la_primera);
        }
        de_la_primera = dispuestas;
        // The same lines again: nothing to measure. One line changed out of view: that one.
        *app.cuenta.bloquear() = prueba::cuenta_con(lineas(n), "1");
        b.cuadros_app(app, 1);
        EXPECT_EQ(memoria.dispuestos, dispuestas);
        std::vector<InfPartida> otra = lineas(n);
        otra[n - 1].nom += " bis";
        *app.cuenta.bloquear() = prueba::cuenta_con(std::move(otra), "1");
        b.cuadros_app(app, 1);
        EXPECT_EQ(memoria.dispuestos, dispuestas + 1);
    }
}

// The frame after a store draws the new bill: its texts, and its lines where
// the new heights put them, not where the old ones did.
TEST(Cuenta, ElCuadroSiguienteAlGuardadoDibujaLaCuentaNueva) {
    Banco b;
    Aplicacion app = prueba::app_con(prueba::cuenta_con({linea("1", "Corta", "0", "1"), linea("1", "Sigue", "0", "2")}, "3"));
    b.cuadros_app(app, 3);
    const float antes = b.etiqueta("1x  Sigue")->rect.arriba;
    std::string larga;
    for (int i = 0; i < 60; ++i) larga += "palabra ";
    *app.cuenta.bloquear() = prueba::cuenta_con({linea("1", larga, "0", "1"), linea("1", "Sigue", "0", "5")}, "6");
    b.cuadros_app(app, 1);
    const auto* larga_dibujada = b.etiqueta("1x  " + larga);
    const auto* sigue = b.etiqueta("1x  Sigue");
    ASSERT_TRUE(larga_dibujada && sigue);
    EXPECT_GT(larga_dibujada->rect.alto(), 2 * larga_dibujada->tamano_px);
    EXPECT_FLOAT_EQ(sigue->rect.arriba, larga_dibujada->rect.abajo + 10);  // the two frames' margins
    EXPECT_GT(sigue->rect.arriba, antes);
    EXPECT_NE(b.etiqueta("$ 5"), nullptr);
    EXPECT_NE(b.etiqueta("$ 6"), nullptr);
}

// At a huge zoom the half is a few words wide: nothing of the bill crosses
// the middle or the window's edge, no amount is cut or split across lines,
// no word that fits whole is broken, and a row whose amount and concept
// cannot share a line puts the concept above the amount.
constexpr const char* DESCUENTO_LARGO = "Cliente frecuente de la casa";

// A line, both sub-totals and a discount: five rows of totals.
InfCuenta cuenta_de_cinco_totales(const InfPartida& plato) {
    InfCuenta c = prueba::cuenta_con({plato}, "12345.67");
    c.desc_glob = prueba::dec("10");
    c.srvex = prueba::dec("5");
    c.descuentos.push_back(InfDescuento{DESCUENTO_LARGO, prueba::dec("10")});
    return c;
}

TEST(Cuenta, AZoomGrandeTodoQuedaEnLaMitadYSeLee) {
    const std::string descuento = DESCUENTO_LARGO;
    const InfPartida plato = linea("2", "Hamburguesa completa", "617283.5617283", "1234567.1234567");
    const InfCuenta con_totales = cuenta_de_cinco_totales(plato);
    struct Caso {
        float zoom;
        InfCuenta cuenta;
        std::vector<std::string> importes;  // on one line each
        std::vector<std::string> textos;    // a line for each word at most
    };
    const Caso casos[] = {
        // Five rows of totals do not fit: the ones at the foot, the total's, are seen.
        {10, con_totales, {"$ 12,345.67"}, {"Total"}},
        {3, con_totales, {"12,350.67"}, {"Sub total", descuento}},
        // Room for the lines only below a total of one row.
        {5, prueba::cuenta_con({plato}, "12345.67"), {"$ 1,234,567.1234567"},
         {"2x  Hamburguesa completa (@617,283.5617283)"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.zoom);
        Banco b(1920, 1080, c.zoom);
        Aplicacion app = prueba::app_con(c.cuenta, c.zoom);
        b.cuadros_app(app, 3);
        const auto* gris = relleno(b, Color{240, 240, 240, 255});
        ASSERT_NE(gris, nullptr);
        for (const auto& e : b.traza.etiquetas) {
            EXPECT_GE(e.rect.izq, 960) << e.texto;
            EXPECT_LE(e.rect.der, 1920) << e.texto;
            if (e.rect.abajo <= gris->rect.arriba) {  // a line's: inside the lines frame, where nothing is cut
                EXPECT_GE(e.rect.izq, 960 + 20 * c.zoom) << e.texto;
                EXPECT_LE(e.rect.der, 1920 - 20 * c.zoom) << e.texto;
            }
        }
        for (size_t i = 1; i < b.traza.rellenos.size(); ++i) {  // past the window's white
            EXPECT_GE(b.traza.rellenos[i].rect.izq, 960);
            EXPECT_LE(b.traza.rellenos[i].rect.der, 1920);
        }
        auto lineas_como_mucho = [&](const std::string& t, int64_t n) {
            const auto* e = b.etiqueta(t);
            ASSERT_NE(e, nullptr) << t;
            EXPECT_LE(e->rect.alto(), static_cast<float>(n) * e->tamano_px + 0.5f) << t;
        };
        for (const std::string& t : c.importes) lineas_como_mucho(t, 1);
        for (const std::string& t : c.textos) lineas_como_mucho(t, 1 + std::count(t.begin(), t.end(), ' '));
    }
}

// Totals taller than the window keep their last row, the bill's total, on
// screen: what gives way is their head, clipped at the panel's top.
TEST(Cuenta, UnosTotalesMasAltosQueLaVentanaDejanVerElTotal) {
    Banco b(1920, 1080, 10);
    Aplicacion app = prueba::app_con(cuenta_de_cinco_totales(linea("1", "Te", "2", "2")), 10);
    b.cuadros_app(app, 3);
    for (const char* t : {"Total", "$ 12,345.67"}) {
        const auto* e = b.etiqueta(t);
        ASSERT_NE(e, nullptr) << t;
        EXPECT_GE(e->rect.arriba, 0) << t;
        EXPECT_LE(e->rect.abajo, 1080) << t;
    }
    for (const auto& e : b.traza.etiquetas) EXPECT_GE(e.rect.abajo, 0) << e.texto;
}

TEST(Cuenta, SinLineasLaMitadEsBlancaConSusTotales) {
    Banco b;
    Aplicacion app = prueba::app_con(prueba::cuenta_con({}, "0"));
    b.cuadros_app(app, 2);
    EXPECT_NE(relleno(b, Color{240, 240, 240, 255}), nullptr);
    EXPECT_EQ(b.textos(), (std::vector<std::string>{"$ 0", "Total"}));
}

}  // namespace
}  // namespace talmira
