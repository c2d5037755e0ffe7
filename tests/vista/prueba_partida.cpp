// The rows of one bill line, read back from what the real drawing code drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "apoyo/cuadros.h"

namespace talmira {
namespace {

using prueba::Banco;
using prueba::dec;
using prueba::linea;

const std::string CIRCULO = "\xE2\x9A\xAA ";
const std::string MENOS = "\xE2\x9E\x96 ";
const std::string MEMO = "\xF0\x9F\x93\x9D ";

// Draws a bill holding `partidas` at `zoom`; two frames, so that the panel
// heights of the previous frame have settled.
void dibujar(Banco& b, std::vector<InfPartida> partidas, float zoom = 1.0f) {
    Aplicacion app = prueba::app_con(prueba::cuenta_con(std::move(partidas)), zoom);
    b.cuadros_app(app, 2);
}

TEST(Partida, LasFilasAnidadasSeSangranSegunLaProfundidadYElZoom) {
    for (float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        Banco b(1920, 1080, zoom);
        InfPartida p = linea("1", "Plato", "0", "10");
        InfPartida s1 = linea("1", "Uno", "0", "1");
        InfPartida s2 = linea("1", "Dos", "0", "1");
        s2.sup_parts.push_back(linea("1", "Tres", "0", "1"));
        s2.notas.push_back(prueba::nota("Nota tres"));
        s1.sup_parts.push_back(s2);
        s1.descuentos.push_back(InfDescuento{"Desc dos", dec("1")});
        p.sup_parts.push_back(s1);
        p.notas.push_back(prueba::nota("Nota uno"));
        dibujar(b, {p}, zoom);

        const auto* fila = b.etiqueta("1x  Plato");
        ASSERT_NE(fila, nullptr);
        const float x0 = fila->rect.izq;
        auto sangria = [&](const std::string& t) {
            const auto* e = b.etiqueta(t);
            EXPECT_NE(e, nullptr) << t;
            return e ? (e->rect.izq - x0) / zoom : -1.0f;
        };
        EXPECT_FLOAT_EQ(sangria(MEMO + "Nota uno"), 7);
        EXPECT_FLOAT_EQ(sangria(CIRCULO + "Uno"), 7);
        EXPECT_FLOAT_EQ(sangria(MENOS + "Desc dos"), 19);
        EXPECT_FLOAT_EQ(sangria(CIRCULO + "Dos"), 19);
        EXPECT_FLOAT_EQ(sangria(MEMO + "Nota tres"), 31);
        EXPECT_FLOAT_EQ(sangria(CIRCULO + "Tres"), 31);

        // Every amount stays flush right, at every depth, and nested rows are smaller.
        const float derecha = b.etiqueta("$ 10")->rect.der;
        for (const auto& e : b.traza.etiquetas) {
            if (e.texto.starts_with("$ 1") && e.tamano != 22.0f) {
                EXPECT_FLOAT_EQ(e.rect.der, derecha) << e.texto;
            }
        }
        EXPECT_FLOAT_EQ(b.etiqueta("$ 10")->tamano, gui::Contexto::TAMANO_CUERPO);
        EXPECT_FLOAT_EQ(b.etiqueta(CIRCULO + "Tres")->tamano, gui::Contexto::TAMANO_CUERPO * 0.8f);
    }
}

TEST(Partida, ElImporteTocaElBordeDerechoDeLaColumna) {
    Banco b;
    dibujar(b, {linea("1", "Te", "0", "2")});
    // Right half from 960; lines frame 20, line frame right margin 10, and
    // the scroll bar always takes its width at the right.
    const float barra = ImGui::GetStyle().ScrollbarSize;
    const auto* importe = b.etiqueta("$ 2");
    ASSERT_NE(importe, nullptr);
    EXPECT_FLOAT_EQ(importe->rect.der, 1920 - 20 - barra - 10);
    const auto* nombre = b.etiqueta("1x  Te");
    ASSERT_NE(nombre, nullptr);
    EXPECT_FLOAT_EQ(nombre->rect.izq, 960 + 20 + 11);
    EXPECT_FLOAT_EQ(nombre->rect.arriba, importe->rect.arriba);
}

TEST(Partida, NotasAntesQueDescuentosAntesQueSubPartidas) {
    Banco b;
    InfPartida p = linea("1", "Menu", "0", "12");
    InfPartida a = linea("1", "A", "0", "0");
    a.notas.push_back(prueba::nota("nota de A"));
    a.descuentos.push_back(InfDescuento{"desc de A", dec("1")});
    a.sup_parts.push_back(linea("1", "A1", "0", "0"));
    p.sup_parts = {a, linea("1", "B", "0", "0")};
    p.descuentos.push_back(InfDescuento{"desc 1", dec("1")});
    p.descuentos.push_back(InfDescuento{"desc 2", dec("2")});
    p.notas.push_back(prueba::nota("nota 1"));
    p.notas.push_back(prueba::nota("nota 2"));
    dibujar(b, {p});

    const std::vector<std::string> orden = {
        "1x  Menu", MEMO + "nota 1", MEMO + "nota 2", MENOS + "desc 1", MENOS + "desc 2",
        CIRCULO + "A", MEMO + "nota de A", MENOS + "desc de A", CIRCULO + "A1", CIRCULO + "B"};
    float y = -1;
    for (const std::string& t : orden) {
        const auto* e = b.etiqueta(t);
        ASSERT_NE(e, nullptr) << t;
        EXPECT_GT(e->rect.arriba, y) << t;
        y = e->rect.arriba;
    }
    EXPECT_EQ(b.etiqueta(MEMO + "nota 1")->color, (Color{0, 0, 0, 204}));
    EXPECT_EQ(b.etiqueta(CIRCULO + "A")->color, (Color{0, 0, 0, 204}));
    EXPECT_EQ(b.etiqueta(MENOS + "desc 1")->color, (Color{165, 37, 37, 255}));
    EXPECT_EQ(b.etiqueta("-$ 1")->color, (Color{165, 37, 37, 255}));
    EXPECT_EQ(b.etiqueta("$ 12")->color, (Color{0, 0, 0, 255}));
}

// What each row shows: the amount column (none: no amount label on the
// row) and the name column.
TEST(Partida, CasosDeLasFilas) {
    NumeroDecimal cero_negativo = NumeroDecimal::desde_partes(0, 0, 0, true, 0).value();
    struct Caso {
        const char* que;
        InfPartida partida;  // a top-level line, or the only sub-line of "P"
        bool sub;
        std::optional<InfDescuento> descuento;
        const char* importe;  // nullptr: none
        std::string nombre;
    };
    auto sub = [](InfPartida s) { return s; };
    InfPartida s_cero_neg = linea("1", "Hielo", "0", "0");
    s_cero_neg.subtotal = cero_negativo;
    InfPartida s_sin_neg = linea("1", "Hielo", "0", "1");
    s_sin_neg.cant = cero_negativo;
    std::vector<Caso> casos = {
        {"cant 1", linea("1", "Te", "9", "2"), false, {}, "$ 2", "1x  Te"},
        {"cant 1.0", linea("1.0", "Te", "9", "2"), false, {}, "$ 2", "1x  Te"},
        {"cant 1.000", linea("1.000", "Te", "9", "2"), false, {}, "$ 2", "1x  Te"},
        {"cant -1", linea("-1", "Te", "2", "-2"), false, {}, "$ -2", "-1x  Te (@2)"},
        {"cant 0", linea("0", "Te", "2", "0"), false, {}, "$ 0", "0x  Te (@2)"},
        {"cant 2", linea("2", "Cafe", "1.5", "3"), false, {}, "$ 3", "2x  Cafe (@1.5)"},
        {"miles", linea("1000", "Vaso", "1.25", "1250.00"), false, {}, "$ 1,250", "1,000x  Vaso (@1.25)"},
        {"sub 0", sub(linea("5", "Hielo", "7", "0")), true, {}, nullptr, CIRCULO + "Hielo"},
        {"sub 0.00", sub(linea("5", "Hielo", "7", "0.00")), true, {}, nullptr, CIRCULO + "Hielo"},
        {"sub -0", s_cero_neg, true, {}, nullptr, CIRCULO + "Hielo"},
        {"sub casi 0", sub(linea("1", "Hielo", "0", "0.00000001")), true, {}, "$ 0", CIRCULO + "Hielo"},
        {"sub cant -3", sub(linea("-3", "Hielo", "7", "1")), true, {}, "$ 1", CIRCULO + "SIN Hielo"},
        {"sub cant -0", s_sin_neg, true, {}, "$ 1", CIRCULO + "SIN Hielo"},
        {"sub cant 0", sub(linea("0", "Hielo", "7", "1")), true, {}, "$ 1", CIRCULO + "Hielo"},
        {"sub cant 3", sub(linea("3", "Hielo", "7", "1")), true, {}, "$ 1", CIRCULO + "Hielo"},
        {"desc 0", {}, false, InfDescuento{"Promo", dec("0")}, "-$ 0", MENOS + "Promo"},
        {"desc -5", {}, false, InfDescuento{"Promo", dec("-5")}, "-$ -5", MENOS + "Promo"},
        {"desc 1234.5", {}, false, InfDescuento{"Promo", dec("1234.5")}, "-$ 1,234.5", MENOS + "Promo"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        Banco b;
        InfPartida p = c.partida;
        if (c.sub || c.descuento) {
            p = linea("1", "P", "0", "77");
            if (c.sub) p.sup_parts.push_back(c.partida);
            if (c.descuento) p.descuentos.push_back(*c.descuento);
        }
        dibujar(b, {p});
        const auto* nombre = b.etiqueta(c.nombre);
        ASSERT_NE(nombre, nullptr) << c.nombre;
        // The amount of the row is the label on the same line, right of the name.
        const gui::EtiquetaDibujada* importe = nullptr;
        for (const auto& e : b.traza.etiquetas) {
            if (&e != nombre && e.rect.arriba == nombre->rect.arriba && e.rect.izq > nombre->rect.der) importe = &e;
        }
        if (c.importe) {
            ASSERT_NE(importe, nullptr);
            EXPECT_EQ(importe->texto, c.importe);
        } else {
            EXPECT_EQ(importe, nullptr) << importe->texto;
        }
        // Neither the quantity nor the unit price of a sub-line ever shows.
        if (c.sub) {
            for (const auto& e : b.traza.etiquetas) {
                EXPECT_EQ(e.texto.find("(@"), std::string::npos) << e.texto;
                EXPECT_EQ(e.texto.find("x  Hielo"), std::string::npos) << e.texto;
            }
        }
    }
}

TEST(Partida, UnNombreLargoSeParteEnSuColumnaYElImporteQuedaArriba) {
    Banco b;
    std::string largo;
    for (int i = 0; i < 40; ++i) largo += "palabra ";
    InfPartida p = linea("1", largo, "0", "5");
    p.notas.push_back(prueba::nota(largo));
    dibujar(b, {p, linea("1", "Siguiente", "0", "1")});
    const auto* nombre = b.etiqueta("1x  " + largo);
    const auto* importe = b.etiqueta("$ 5");
    const auto* nota = b.etiqueta(MEMO + largo);
    ASSERT_TRUE(nombre && importe && nota);
    const float linea_px = nombre->tamano_px;
    EXPECT_GE(nombre->rect.alto(), 2 * linea_px);  // wrapped
    EXPECT_EQ(nombre->rect.arriba, importe->rect.arriba);
    EXPECT_LE(nombre->rect.der, importe->rect.izq - 8);
    EXPECT_LE(nota->rect.der, importe->rect.der);
    EXPECT_GE(nota->rect.alto(), 2 * nota->tamano_px);
    // The next line starts below all of it: 5 + 5 points of the two frames.
    EXPECT_FLOAT_EQ(b.etiqueta("1x  Siguiente")->rect.arriba, nota->rect.abajo + 10);
}

// Vertices of the frame's biggest draw list; 16-bit indices reach 65536.
int vertices_maximos() {
    const ImDrawData* d = ImGui::GetDrawData();
    int maximo = 0;
    for (int i = 0; d && i < d->CmdListsCount; ++i) maximo = std::max(maximo, d->CmdLists[i]->VtxBuffer.Size);
    return maximo;
}

// ImGui's own text drawing reserved four vertices a byte and ended the
// process past about 16,400 characters in one label.
TEST(Partida, NombreYNotaDeCuarentaMilCaracteresSeDibujanPorPartes) {
    std::string palabras;
    while (palabras.size() < 40000) palabras += "palabra" + std::to_string(palabras.size()) + " ";
    for (float zoom : {1.0f, 0.25f}) {
        SCOPED_TRACE(zoom);
        Banco b(1920, 1080, zoom);
        InfPartida p = linea("1", std::string(40000, 'N'), "0", "5");
        p.notas.push_back(prueba::nota(palabras));
        p.sup_parts.push_back(linea("1", std::string(40000, 'S'), "0", "1"));
        Aplicacion app = prueba::app_con(prueba::cuenta_con({p, linea("1", "Siguiente", "0", "1")}), zoom);
        b.cuadros_app(app, 2);
        const auto* nombre = b.etiqueta("1x  " + p.nom);
        const auto* importe = b.etiqueta("$ 5");
        ASSERT_TRUE(nombre && importe);
        EXPECT_GT(nombre->rect.alto(), 20 * nombre->tamano_px);  // wrapped at the column
        EXPECT_EQ(nombre->rect.arriba, importe->rect.arriba);
        EXPECT_LE(nombre->rect.der, importe->rect.izq);
        if (zoom < 1) {  // the whole line fits on the screen
            const auto* nota = b.etiqueta(MEMO + palabras);
            ASSERT_NE(nota, nullptr);
            EXPECT_GT(nota->rect.alto(), 10 * nota->tamano_px);
            EXPECT_GE(nota->rect.arriba, nombre->rect.abajo);
        }
        EXPECT_LT(vertices_maximos(), 1 << 16);
        // Scrolled to the end: the rows below were laid out below all of it.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(1400, 500);
        b.cuadros_app(app, 1);
        io.MouseWheel = -100000.0f;
        b.cuadros_app(app, 1);
        io.MouseWheel = 0;
        b.cuadros_app(app, 1);
        const auto* siguiente = b.etiqueta("1x  Siguiente");
        ASSERT_NE(siguiente, nullptr);
        const auto* sub = b.etiqueta(CIRCULO + p.sup_parts[0].nom);
        ASSERT_NE(sub, nullptr);
        EXPECT_GT(sub->rect.alto(), 20 * sub->tamano_px);
        EXPECT_LT(sub->rect.abajo, siguiente->rect.arriba);
        EXPECT_LT(vertices_maximos(), 1 << 16);
    }
}

// A label in a row stays on one line however long it is; what lies right
// of the window is not drawn.
TEST(Partida, UnaEtiquetaSinCorteDeCuarentaMilCaracteresEnUnaFila) {
    Banco b;
    const std::string largo(40000, 'W');
    b.cuadro([&](gui::Contexto& c) {
        c.panel_central(gui::Marco{}, [&](gui::Region& r) {
            r.disposicion(gui::Disposicion::derecha_izquierda(), [&](gui::Region& fila) {
                fila.etiqueta(gui::Texto{largo, Color{0, 0, 0, 255}, {}, false, {}});
                fila.etiqueta(gui::Texto{"izquierda", Color{0, 0, 0, 255}, {}, false, {}});
            });
        });
    });
    const auto* e = b.etiqueta(largo);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->rect.alto(), e->tamano_px);
    EXPECT_GT(e->rect.ancho(), 40000.0f);
    EXPECT_LT(vertices_maximos(), 4 * 1000);  // only what the window shows
}

TEST(Partida, SinNotasNiDescuentosNiSubPartidasLaLineaEsSuFilaEntreMargenes) {
    Banco b;
    dibujar(b, {linea("1", "A", "0", "1"), linea("1", "B", "0", "1")});
    const auto* a = b.etiqueta("1x  A");
    const auto* bb = b.etiqueta("1x  B");
    ASSERT_TRUE(a && bb);
    EXPECT_FLOAT_EQ(a->rect.arriba, 20 + 5);
    EXPECT_FLOAT_EQ(bb->rect.arriba, a->rect.abajo + 5 + 5);
    EXPECT_EQ(b.traza.etiquetas.size(), 4u + 2u);  // two rows of two, and the Total row
}

TEST(Partida, SubPartidasMuyProfundasNoRompenElDibujo) {
    Banco b(400, 300);
    InfPartida raiz = linea("1", "Raiz", "0", "1");
    InfPartida* actual = &raiz;
    for (int i = 0; i < 61; ++i) {
        actual->sup_parts.push_back(linea("1", "Nivel " + std::to_string(i + 1), "0", "1"));
        actual = &actual->sup_parts.back();
    }
    dibujar(b, {raiz});
    EXPECT_NE(b.etiqueta("1x  Raiz"), nullptr);
    EXPECT_NE(b.etiqueta(CIRCULO + "Nivel 1"), nullptr);
    // Past the half's width the name column has no room left and shows nothing.
    EXPECT_EQ(b.etiqueta(CIRCULO + "Nivel 61"), nullptr);
}

}  // namespace
}  // namespace talmira
