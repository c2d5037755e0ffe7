// The central panel: the pictures over the whole window without a bill, and
// the bill's half starting just at the middle.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apoyo/cuadros.h"

namespace talmira {
namespace {

using prueba::Banco;
using prueba::relleno;

TEST(Cuenta, SinCuentaTodaLaVentanaEsBlanca) {
    Banco b;
    Aplicacion app = prueba::app_con(std::nullopt);
    b.cuadros_app(app, 2);
    EXPECT_TRUE(b.traza.etiquetas.empty());
    ASSERT_EQ(b.traza.rellenos.size(), 1u);
    EXPECT_EQ(b.traza.rellenos[0].rect, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(b.traza.rellenos[0].color, (Color{255, 255, 255, 255}));
}

TEST(Cuenta, LaMitadDerechaEmpiezaJustoEnElMedio) {
    // Odd and changing widths, at zooms that make the points fractional.
    for (float zoom : {1.0f, 1.5f, 1.25f}) {
        for (float ancho : {1920.0f, 1367.0f, 801.0f}) {
            SCOPED_TRACE(std::to_string(zoom) + " " + std::to_string(ancho));
            Banco b(ancho, 700, zoom);
            Aplicacion app = prueba::app_con(prueba::cuenta_con({}, "1"), zoom);
            b.cuadros_app(app, 2);
            ASSERT_EQ(b.traza.rellenos.size(), 3u);  // window, totals, bill half under them
            const auto* blanco = relleno(b, Color{255, 255, 255, 255});
            ASSERT_NE(blanco, &b.traza.rellenos[0]);
            const Rect mitad = blanco->rect;
            EXPECT_NEAR(mitad.izq, ancho / 2, 1e-3);
            EXPECT_NEAR(mitad.der, ancho, 1e-3);
            EXPECT_FLOAT_EQ(mitad.arriba, 0);
            EXPECT_NEAR(mitad.abajo, 700, 1e-3);
            const Rect gris = relleno(b, Color{240, 240, 240, 255})->rect;
            EXPECT_NEAR(gris.izq, mitad.izq, 1e-3);
            EXPECT_NEAR(gris.abajo, 700, 1e-3);
        }
    }
}

}  // namespace
}  // namespace talmira
