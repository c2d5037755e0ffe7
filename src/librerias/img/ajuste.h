#pragma once
// Fitting a decoded picture to the rectangle it will cover: only the part that
// can be visible there is kept, scaled down (never up) to the rectangle's
// pixels and kept within the graphics texture limit.

#include <cstddef>
#include <cstdint>

#include "librerias/img/img.h"

namespace talmira {

// Where the kept part lies in the (oriented) picture, and its size once scaled.
struct Geometria {
    int ancho_original = 0, alto_original = 0;
    int recorte_x = 0, recorte_y = 0, recorte_ancho = 0, recorte_alto = 0;  // original pixels
    int ancho = 0, alto = 0;  // pixels of the result
};

Geometria calcular_geometria(int ancho, int alto, const Objetivo& objetivo);

// Area average of the kept part in premultiplied space, back to straight
// alpha; `destino` holds geometria.ancho * geometria.alto * 4 bytes.
void reducir(const ImagenColor& imagen, const Geometria& geometria, uint8_t* destino);

// Straight RGBA to premultiplied in place: what the GPU filters without dark
// rims where opaque pixels meet transparent ones.
void premultiplicar(uint8_t* rgba, size_t pixeles);

// The picture turned as an EXIF orientation (1 to 8) says; others leave it.
ImagenColor orientar(ImagenColor imagen, int orientacion);

}  // namespace talmira
