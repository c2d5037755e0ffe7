// The totals block: which rows, in which order, with which texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoyo/cuadros.h"
#include "vista/totales.h"

namespace talmira {
namespace {

using prueba::Banco;
using prueba::dec;

// Builds a bill with no lines and the given total, global discount, extra service and discount
// list, each amount parsed from text by `dec`.
InfCuenta cuenta(const char* total, const char* desc_glob, const char* srvex,
                 std::vector<InfDescuento> descuentos = {}) {
    InfCuenta c = prueba::cuenta_con({}, total);
    c.desc_glob = dec(desc_glob);
    c.srvex = dec(srvex);
    c.descuentos = std::move(descuentos);
    return c;
}

// The rows as "concept|amount", top first; labels of sizes other than 22 are
// not the block's.
std::vector<std::string> filas(const Banco& b) {
    // Keeps only labels at the totals size, in the order they were drawn.
    std::vector<const gui::EtiquetaDibujada*> t;
    for (const auto& e : b.traza.etiquetas) {
        if (e.tamano == TAMANO_TOTALES) t.push_back(&e);
    }
    std::vector<std::string> r;
    // Each row draws its amount before its concept, so the amount is `t[i]` and the concept `t[i +
    // 1]`. If the count is odd, the last label is dropped.
    for (size_t i = 0; i + 1 < t.size(); i += 2) r.push_back(t[i + 1]->texto + "|" + t[i]->texto);
    return r;
}

TEST(Totales, FilasDeCadaCaso) {
    // Three all-ones parts at scale 0. The expected Total shows this as
    // 79,228,162,514,264,337,593,543,950,335, so adding any positive discount to it cannot be
    // represented.
    const NumeroDecimal maximo = NumeroDecimal::desde_partes(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false, 0).value();
    struct Caso {
        const char* que;
        InfCuenta c;
        std::vector<std::string> filas;
    };
    // With a total of `maximo` and a discount of 1, the first sub total overflows. The cases show
    // it is printed as a placeholder text rather than a number.
    InfCuenta desbordada = cuenta("1", "1", "0");
    desbordada.total = maximo;
    // The expected rows follow total + discount − service for the first sub total (90 + 15 − 5 =
    // 100), then that minus the discount (100 − 15 = 85). A zero discount hides its list and the
    // first sub total, and a zero service hides the second. Rounding comes last: 10.004 + 0.004 =
    // 10.008 shows "10.01".
    std::vector<Caso> casos = {
        {"sin descuento ni servicio", cuenta("90", "0", "0", {{"No sale", dec("3")}}), {"Total|$ 90"}},
        {"ambos",
         cuenta("90", "15", "5", {{"Promo", dec("10")}, {"Cupon", dec("5")}}),
         {"Sub total|100", "Promo|-$ 10", "Cupon|-$ 5", "Sub total|85", "Servicio extra|+$ 5", "Total|$ 90"}},
        {"descuento sin lista", cuenta("90", "15", "0"), {"Sub total|105", "Total|$ 90"}},
        {"solo servicio", cuenta("90", "0.00", "5"), {"Sub total|85", "Servicio extra|+$ 5", "Total|$ 90"}},
        {"negativos", cuenta("10", "1", "-5", {{"Raro", dec("-5")}}),
         {"Sub total|16", "Raro|-$ -5", "Sub total|15", "Servicio extra|+$ -5", "Total|$ 10"}},
        {"miles", cuenta("1234.5", "0", "0"), {"Total|$ 1,234.5"}},
        {"cero", cuenta("0", "0", "0"), {"Total|$ 0"}},
        {"medio a par", cuenta("10.005", "0", "0"), {"Total|$ 10"}},
        {"redondeo al final", cuenta("10.004", "0.004", "0"), {"Sub total|10.01", "Total|$ 10"}},
        {"fuera de rango", desbordada, {"Sub total|\xE2\x80\x94", "Total|$ 79,228,162,514,264,337,593,543,950,335"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        Banco b;
        Aplicacion app = prueba::app_con(c.c);
        // Two frames, so the totals panel uses the height measured in the frame before.
        b.cuadros_app(app, 2);
        EXPECT_EQ(filas(b), c.filas);
    }
}

TEST(Totales, ElTotalVaEnNegritaDesdeElPrimerCuadroYTodoEnNegroDelTema) {
    Banco b;
    Aplicacion app = prueba::app_con(cuenta("90", "15", "5", {{"Promo", dec("15")}}));
    b.cuadros_app(app, 1);
    // The first frame already finds the family (its totals panel is still at
    // its start height and lies below the window's edge).
    std::string_view familia;
    // Asks the context for the bold family at the totals size and reads back the family it
    // resolved. This is done before the second frame, so it checks what the first frame set up.
    b.ctx->fuente(FAMILIA_NEGRITA, TAMANO_TOTALES, nullptr, &familia);
    EXPECT_EQ(familia, FAMILIA_NEGRITA);
    b.cuadros_app(app, 1);
    const auto* total = b.etiqueta("Total");
    const auto* importe = b.etiqueta("$ 90");
    ASSERT_TRUE(total && importe);
    EXPECT_EQ(total->familia, FAMILIA_NEGRITA);
    EXPECT_EQ(importe->familia, FAMILIA_NEGRITA);
    EXPECT_EQ(b.etiqueta("Promo")->familia, gui::FAMILIA_PROPORCIONAL);
    for (const auto* e : {total, importe, b.etiqueta("Promo"), b.etiqueta("Sub total")}) {
        EXPECT_EQ(e->color, (Color{0, 0, 0, 255})) << e->texto;
        EXPECT_FLOAT_EQ(e->tamano, 22.0f);
    }
    // The first frame's settings were already baked: nothing rebuilt.
    EXPECT_EQ(b.ctx->reconstrucciones_atlas(), 1u);
}

TEST(Totales, ConceptosALaIzquierdaEImportesAlBordeDerechoDelMarcoGris) {
    Banco b;
    std::string largo;
    for (int i = 0; i < 30; ++i) largo += "descuento ";
    Aplicacion app = prueba::app_con(cuenta("90", "15", "0", {{largo, dec("15")}}));
    b.cuadros_app(app, 2);
    const gui::RellenoDibujado* gris = nullptr;
    for (const auto& r : b.traza.rellenos) {
        // The grey block is found by its fill colour. The last match wins.
        if (r.color == Color{240, 240, 240, 255}) gris = &r;
    }
    ASSERT_NE(gris, nullptr);
    // The block spans the right half of a 1920 by 1080 window.
    EXPECT_FLOAT_EQ(gris->rect.izq, 960);
    EXPECT_FLOAT_EQ(gris->rect.der, 1920);
    EXPECT_FLOAT_EQ(gris->rect.abajo, 1080);  // at the window's foot
    for (const char* t : {"$ 90", "-$ 15", "105"}) {
        const auto* e = b.etiqueta(t);
        ASSERT_NE(e, nullptr) << t;
        // Amounts sit 15 points in from the block's right edge. "105" is the sub total 90 + 15.
        EXPECT_FLOAT_EQ(e->rect.der, gris->rect.der - 15) << t;
    }
    const auto* concepto = b.etiqueta(largo);
    ASSERT_NE(concepto, nullptr);
    EXPECT_FLOAT_EQ(concepto->rect.izq, gris->rect.izq + 15);
    // The long concept wraps left of its amount, which keeps the right edge.
    EXPECT_GT(concepto->rect.alto(), concepto->tamano_px * 1.5f);
    // The wrapped concept ends at least 8 points left of its own amount.
    EXPECT_LE(concepto->rect.der, b.etiqueta("-$ 15")->rect.izq - 8);
    // 12 points of padding at the top and bottom of the block.
    EXPECT_FLOAT_EQ(b.etiqueta("Sub total")->rect.arriba, gris->rect.arriba + 12);
    EXPECT_FLOAT_EQ(b.etiqueta("$ 90")->rect.abajo, gris->rect.abajo - 12);
}

TEST(Totales, SinCuentaNoDibujaNada) {
    Banco b;
    // A default snapshot holds no bill, so `dibujar_totales` must draw no label.
    const InstantaneaCuenta vacia;
    b.cuadro([&](gui::Contexto& c) {
        c.panel_central(gui::Marco{}, [&](gui::Region& r) { dibujar_totales(vacia, r); });
    });
    EXPECT_TRUE(b.traza.etiquetas.empty());
}

}  // namespace
}  // namespace talmira
