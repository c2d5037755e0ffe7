// Fitting a picture to the rectangle it covers: what part is kept, at what
// size, and how it is averaged down.

#include <gtest/gtest.h>

#include <vector>

#include "librerias/img/ajuste.h"

namespace talmira {
namespace {

// Worked example for the panorama: 17000 x 1000 covering 1920 x 1080 keeps a crop 1000 × 1920 /
// 1080 ≈ 1777.8 → 1778 wide. The crop starts at (17000 − 1778) / 2 = 7611. The crop is not
// enlarged to 1920 x 1080, so the result stays 1778 x 1000. For the tall case, 1000 × 1080 / 1920
// = 562.5 rounds to 563 rows, starting at row 1718. For the oversized case without a target, the
// scale is 16384 / 20000, so 1000 rows become 819.
TEST(CalcularGeometria, GuardaLoVisibleSinAmpliarYDentroDelLimite) {
    struct Caso {
        const char* nombre;
        int ancho, alto;
        Objetivo objetivo;
        Geometria esperada;  // original size, crop x, y, w, h, result w, h
    };
    const Caso casos[] = {
        {"igual aspecto, reducida", 3840, 2160, {1920, 1080}, {3840, 2160, 0, 0, 3840, 2160, 1920, 1080}},
        {"pequena: ni se amplia ni se recorta", 160, 90, {1920, 1080}, {160, 90, 0, 0, 160, 90, 160, 90}},
        {"pequena junto a la cuenta: el centro", 160, 90, {960, 1080}, {160, 90, 40, 0, 80, 90, 80, 90}},
        {"panorama: cubre y solo su centro", 17000, 1000, {1920, 1080}, {17000, 1000, 7611, 0, 1778, 1000, 1778, 1000}},
        {"panorama grande: reducida al objetivo", 34000, 2000, {1920, 1080}, {34000, 2000, 15222, 0, 3556, 2000, 1920, 1080}},
        {"alta", 1000, 4000, {1920, 1080}, {1000, 4000, 0, 1718, 1000, 563, 1000, 563}},
        {"sin objetivo: entera", 5000, 300, {0, 0}, {5000, 300, 0, 0, 5000, 300, 5000, 300}},
        {"sin objetivo, mas que el limite", 20000, 1000, {0, 0, 16384}, {20000, 1000, 0, 0, 20000, 1000, 16384, 819}},
        {"limite pequeno", 4000, 4000, {4000, 4000, 2048}, {4000, 4000, 0, 0, 4000, 4000, 2048, 2048}},
        {"un pixel", 1, 1, {1920, 1080}, {1, 1, 0, 0, 1, 1, 1, 1}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Geometria g = calcular_geometria(c.ancho, c.alto, c.objetivo);
        const Geometria& e = c.esperada;
        EXPECT_EQ(g.ancho_original, e.ancho_original);
        EXPECT_EQ(g.alto_original, e.alto_original);
        EXPECT_EQ(g.recorte_x, e.recorte_x);
        EXPECT_EQ(g.recorte_y, e.recorte_y);
        EXPECT_EQ(g.recorte_ancho, e.recorte_ancho);
        EXPECT_EQ(g.recorte_alto, e.recorte_alto);
        EXPECT_EQ(g.ancho, e.ancho);
        EXPECT_EQ(g.alto, e.alto);
        // A zero target width means no target: then only the texture limit bounds the result.
        if (c.objetivo.ancho > 0) {
            EXPECT_LE(g.ancho, c.objetivo.ancho) << "never more than the target's pixels";
            EXPECT_LE(g.alto, c.objetivo.alto);
        }
        EXPECT_LE(g.ancho, c.objetivo.limite_textura);
        EXPECT_LE(g.alto, c.objetivo.limite_textura);
    }
}

// Each output pixel averages a 2 x 2 block of premultiplied values. On the left, two reds and two
// whites give green (0 + 0 + 255 + 255) / 4 = 127.5 → 128. On the right, the clear blue
// premultiplies to 0, so colour is 0 and alpha is (0 + 0 + 255 + 255) / 4 → 128.
TEST(Reducir, PromediaPremultiplicadoYRecortaElCentro) {
    // 4 x 2: opaque red, clear blue, then opaque white and opaque black.
    ImagenColor img{4, 2, {}};
    // Pixels are appended row by row as 4 RGBA bytes each, matching the order reducir reads.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool izq = x < 2;
            const std::vector<uint8_t> p = y == 0 ? (izq ? std::vector<uint8_t>{255, 0, 0, 255}
                                                         : std::vector<uint8_t>{0, 0, 255, 0})
                                                  : (izq ? std::vector<uint8_t>{255, 255, 255, 255}
                                                         : std::vector<uint8_t>{0, 0, 0, 255});
            img.rgba.insert(img.rgba.end(), p.begin(), p.end());
        }
    // Halved to 2 x 1: the clear blue adds no colour, only less alpha.
    Geometria g{4, 2, 0, 0, 4, 2, 2, 1};
    // The output buffer holds result width × height × 4 bytes, here 2 × 1 × 4.
    std::vector<uint8_t> fuera(2 * 4);
    reducir(img, g, fuera.data());
    EXPECT_EQ(fuera, (std::vector<uint8_t>{255, 128, 128, 255, 0, 0, 0, 128}));
    // A crop kept at full size is copied as it is.
    Geometria centro{4, 2, 1, 0, 2, 2, 2, 2};
    fuera.assign(2 * 2 * 4, 7);
    reducir(img, centro, fuera.data());
    EXPECT_EQ(fuera, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255, 0, 0, 0, 255}));
}

// Orientations 1 to 4 keep the 2 x 1 size and 5 to 8 swap it to 1 x 2. Values 0 and 9, outside
// that range, leave the picture as orientation 1 does. The red byte tells which source pixel
// landed where.
TEST(Orientar, LasOchoOrientacionesExif) {
    // 2 x 1: pixel a then b; a's red is 1, b's is 2.
    const ImagenColor img{2, 1, {1, 0, 0, 255, 2, 0, 0, 255}};
    struct Caso {
        int orientacion, ancho, alto;
        std::vector<uint8_t> rojos;  // row by row
    };
    const Caso casos[] = {{1, 2, 1, {1, 2}}, {2, 2, 1, {2, 1}}, {3, 2, 1, {2, 1}}, {4, 2, 1, {1, 2}},
                          {5, 1, 2, {1, 2}}, {6, 1, 2, {1, 2}}, {7, 1, 2, {2, 1}}, {8, 1, 2, {2, 1}},
                          {0, 2, 1, {1, 2}}, {9, 2, 1, {1, 2}}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.orientacion);
        const ImagenColor r = orientar(img, c.orientacion);
        EXPECT_EQ(r.ancho, c.ancho);
        EXPECT_EQ(r.alto, c.alto);
        std::vector<uint8_t> rojos;
        // A stride of 4 picks only the red byte of each RGBA pixel.
        for (size_t i = 0; i < r.rgba.size(); i += 4) rojos.push_back(r.rgba[i]);
        EXPECT_EQ(rojos, c.rojos);
    }
}

}  // namespace
}  // namespace talmira
