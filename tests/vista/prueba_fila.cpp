// A row of an amount and its concept, and how it gives way when the two
// cannot share one line.
#include <gtest/gtest.h>

#include <string>

#include "apoyo/cuadros.h"
#include "vista/fila.h"

namespace talmira {
namespace {

using prueba::Banco;

constexpr Color NEGRO{0, 0, 0, 255};
constexpr float IZQUIERDA = 100;  // the row's left edge, points (zoom 1)

gui::Texto texto(const std::string& t) { return gui::Texto{t, NEGRO, {}, false, {}}; }

// One row `ancho` points wide at IZQUIERDA.
void dibujar(Banco& b, float ancho, const FilaImporte& f) {
    b.cuadro([&](gui::Contexto& c) {
        c.panel_central(gui::Marco{}, [&](gui::Region& r) {
            r.hija_en(Rect{IZQUIERDA, 0, IZQUIERDA + ancho, 600}, [&](gui::Region& col) {
                col.disposicion(gui::Disposicion::derecha_izquierda(), [&](gui::Region& fila) { fila_importe(fila, f); });
            });
        });
    });
}

float ancho_de(Banco& b, const std::string& t) {
    dibujar(b, 5000, FilaImporte{texto(t), {}, 0, 0});
    return b.etiqueta(t)->rect.ancho();
}

TEST(Fila, ElConceptoSubeSobreElImporteSoloCuandoAsiCabeEntero) {
    Banco b;
    const std::string importe = "$ 12,345.67";
    const std::string palabra = "Hamburguesa";
    const std::string concepto = "2x  " + palabra + " completa";
    const std::string enorme(60, 'W');
    const float a = ancho_de(b, importe), p = ancho_de(b, palabra), w = ancho_de(b, enorme);
    ASSERT_GT(w, a + 8 + p);
    struct Caso {
        const char* que;
        std::string concepto;
        float ancho;
        uint32_t profundidad;
        bool apilada;
    };
    const Caso casos[] = {
        {"caben juntos", concepto, a + 8 + ancho_de(b, concepto) + 1, 0, false},
        {"una palabra solo cabe sin el importe", concepto, p + 2, 0, true},
        {"lo mismo anidada", concepto, p + 2 + 19, 2, true},
        {"el importe no cabe en la fila", concepto, a - 10, 0, true},
        // Broken in either place: the amount keeps its place beside it.
        {"una palabra mas ancha que la fila", enorme, a + 8 + p, 0, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        dibujar(b, c.ancho, FilaImporte{texto(c.concepto), texto(importe), 8, c.profundidad});
        const auto* con = b.etiqueta(c.concepto);
        const auto* imp = b.etiqueta(importe);
        ASSERT_TRUE(con && imp);
        const float der = IZQUIERDA + c.ancho;
        const float sangria = c.profundidad ? 12.0f * static_cast<float>(c.profundidad - 1) + 7 : 0;
        EXPECT_NEAR(con->rect.izq, IZQUIERDA + sangria, 1e-3);
        EXPECT_EQ(imp->rect.arriba > con->rect.arriba, c.apilada);
        if (c.apilada) {
            EXPECT_GE(imp->rect.arriba, con->rect.abajo);
            // Whole words where they fit: a line for each of the three at most.
            if (p <= c.ancho - sangria) {
                EXPECT_LE(con->rect.alto(), 3 * con->tamano_px);
            }
            // The amount on one line, smaller when it must be; nothing past the row.
            EXPECT_LE(imp->rect.alto(), imp->tamano_px + 0.5f);
            EXPECT_LE(con->rect.der, der + 1e-3);
            EXPECT_GE(imp->rect.izq, IZQUIERDA - 1e-3);
            EXPECT_LE(imp->rect.der, der + 1e-3);
            if (a <= c.ancho) {
                EXPECT_NEAR(imp->rect.der, der, 1e-3);  // flush right
            }
        } else {
            EXPECT_NEAR(imp->rect.der, der, 1e-3);
            EXPECT_LE(con->rect.der, imp->rect.izq - 8 + 1e-3);
        }
    }
}

}  // namespace
}  // namespace talmira
