/*
 * Fits a decoded RGBA picture to a target size. calcular_geometria picks a centred crop that
 * covers the target rectangle and an output size that never upscales and stays within the texture
 * limit. reducir copies that crop, or box-filters it down using the fractional spans from tramos.
 * orientar turns or mirrors the pixels, and premultiplicar scales colour by alpha in place.
 * reducir weights colour by alpha itself, so it reads straight alpha.
 */
#include "librerias/img/ajuste.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace talmira {

Geometria calcular_geometria(int ancho, int alto, const Objetivo& objetivo) {
    Geometria g;
    g.ancho_original = ancho;
    g.alto_original = alto;
    const double limite = std::max(1, objetivo.limite_textura);
    double W = objetivo.ancho, H = objetivo.alto;
    double vw = ancho, vh = alto;  // visible part, original pixels
    double escala = 1.0;
    // Without both target sides the whole picture is kept and only the texture limit shrinks it:
    // 4000x3000 with limit 2048 gives 2048x1536.
    if (W >= 1 && H >= 1) {
        // Covering the rectangle: one axis fits exactly, the other overflows
        // and only its centre shows.
        const double cubre = std::max(W / ancho, H / alto);
        vw = std::min<double>(ancho, W / cubre);
        vh = std::min<double>(alto, H / cubre);
        escala = std::min(1.0, cubre);
    }
    g.recorte_ancho = std::clamp(int(std::ceil(vw - 1e-6)), 1, ancho);
    g.recorte_alto = std::clamp(int(std::ceil(vh - 1e-6)), 1, alto);
    g.recorte_x = (ancho - g.recorte_ancho) / 2;
    g.recorte_y = (alto - g.recorte_alto) / 2;
    // Either crop side may hit the texture limit, so the smallest of the three scales wins.
    escala = std::min({escala, limite / g.recorte_ancho, limite / g.recorte_alto});
    g.ancho = std::clamp(int(std::lround(g.recorte_ancho * escala)), 1, int(limite));
    g.alto = std::clamp(int(std::lround(g.recorte_alto * escala)), 1, int(limite));
    // Output no larger than the crop keeps every output cell in reducir at least one source pixel
    // wide.
    g.ancho = std::min(g.ancho, g.recorte_ancho);
    g.alto = std::min(g.alto, g.recorte_alto);
    return g;
}

namespace {

// The source span [a, b) of one output cell, as whole pixels with the weights
// of the partly covered first and last ones.
struct Tramo {
    int primero = 0, ultimo = 0;  // inclusive
    float peso_primero = 1, peso_ultimo = 1;
};

std::vector<Tramo> tramos(int origen, int salida) {
    std::vector<Tramo> t(static_cast<size_t>(salida));
    const double paso = double(origen) / salida;
    for (int i = 0; i < salida; ++i) {
        // b is clamped to origen so float error in the last cell never reaches past the source.
        const double a = i * paso, b = std::min<double>(origen, (i + 1) * paso);
        Tramo& r = t[size_t(i)];
        r.primero = int(std::floor(a));
        r.ultimo = std::max(r.primero, int(std::ceil(b)) - 1);
        r.peso_primero = float(std::min<double>(r.primero + 1, b) - a);
        r.peso_ultimo = r.ultimo == r.primero ? r.peso_primero : float(b - r.ultimo);
    }
    return t;
}

}  // namespace

void reducir(const ImagenColor& imagen, const Geometria& g, uint8_t* destino) {
    const size_t paso_origen = size_t(imagen.ancho) * 4;
    // No scaling: crop rows are copied into a packed destination of g.ancho*4 bytes per row.
    if (g.ancho == g.recorte_ancho && g.alto == g.recorte_alto) {
        for (int y = 0; y < g.alto; ++y)
            std::copy_n(&imagen.rgba[size_t(g.recorte_y + y) * paso_origen + size_t(g.recorte_x) * 4],
                        size_t(g.ancho) * 4, destino + size_t(y) * g.ancho * 4);
        return;
    }
    const auto tx = tramos(g.recorte_ancho, g.ancho);
    const auto ty = tramos(g.recorte_alto, g.alto);
    std::vector<float> suma(size_t(g.ancho) * 4);
    // Source pixels per output pixel; a fully opaque cell's alpha sum is area times 255.
    const float area = float(double(g.recorte_ancho) / g.ancho * double(g.recorte_alto) / g.alto);
    for (int oy = 0; oy < g.alto; ++oy) {
        std::fill(suma.begin(), suma.end(), 0.0f);
        const Tramo& v = ty[size_t(oy)];
        for (int sy = v.primero; sy <= v.ultimo; ++sy) {
            const float py = sy == v.primero ? v.peso_primero : sy == v.ultimo ? v.peso_ultimo : 1.0f;
            const uint8_t* src = &imagen.rgba[size_t(g.recorte_y + sy) * paso_origen + size_t(g.recorte_x) * 4];
            for (int ox = 0; ox < g.ancho; ++ox) {
                const Tramo& h = tx[size_t(ox)];
                float r = 0, gg = 0, b = 0, a = 0;
                for (int sx = h.primero; sx <= h.ultimo; ++sx) {
                    const float px = sx == h.primero ? h.peso_primero : sx == h.ultimo ? h.peso_ultimo : 1.0f;
                    const uint8_t* p = src + size_t(sx) * 4;
                    const float pa = px * p[3];
                    r += pa * p[0];
                    gg += pa * p[1];
                    b += pa * p[2];
                    a += pa;
                }
                float* s = &suma[size_t(ox) * 4];
                s[0] += py * r;
                s[1] += py * gg;
                s[2] += py * b;
                s[3] += py * a;
            }
        }
        uint8_t* o = destino + size_t(oy) * g.ancho * 4;
        for (int ox = 0; ox < g.ancho; ++ox, o += 4) {
            const float* s = &suma[size_t(ox) * 4];
            // A cell with no alpha at all becomes all zero instead of dividing by zero.
            if (s[3] <= 0.0f) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            // Colour is the alpha-weighted mean and alpha the mean coverage: opaque red beside
            // transparent blue, 2 into 1, gives red 255, blue 0, alpha 128.
            for (int k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(std::lround(s[k] / s[3]), 0L, 255L));
            o[3] = uint8_t(std::clamp(std::lround(s[3] / area), 0L, 255L));
        }
    }
}

void premultiplicar(uint8_t* rgba, size_t pixeles) {
    for (uint8_t* p = rgba; p != rgba + pixeles * 4; p += 4) {
        const unsigned a = p[3];
        if (a == 255) continue;
        // Rounded to nearest: colour 200 with alpha 128 gives (25600+127)/255 = 100; opaque pixels
        // are skipped.
        for (int k = 0; k < 3; ++k) p[k] = uint8_t((p[k] * a + 127) / 255);
    }
}

ImagenColor orientar(ImagenColor imagen, int orientacion) {
    if (orientacion < 2 || orientacion > 8) return imagen;
    const int w = imagen.ancho, h = imagen.alto;
    const bool gira = orientacion >= 5;  // width and height swap
    ImagenColor r{gira ? h : w, gira ? w : h, std::vector<uint8_t>(imagen.rgba.size())};
    for (int y = 0; y < r.alto; ++y)
        for (int x = 0; x < r.ancho; ++x) {
            // The source pixel shown at (x, y) of the upright picture.
            int sx = x, sy = y;
            // Each case maps an output pixel back to its source; in case 6 the source's top-left
            // lands at the output's top-right, a clockwise quarter turn, and case 8 turns the
            // other way.
            switch (orientacion) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
            }
            std::copy_n(&imagen.rgba[(size_t(sy) * w + sx) * 4], 4, &r.rgba[(size_t(y) * r.ancho + x) * 4]);
        }
    return r;
}

}  // namespace talmira
