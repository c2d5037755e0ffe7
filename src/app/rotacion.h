#pragma once
// Picture rotation: the pictures of the current set, shown one at a time in a
// rectangle, moving on every tiempo_trans_seg seconds.

#include <cstdint>
#include <memory>
#include <string>

#include "app/aplicacion.h"
#include "plataforma/gui/geometria.h"
#include "plataforma/gui/textura.h"

namespace talmira {

// What the rotation needs of the GUI region it draws into.
class LienzoImagenes {
public:
    virtual ~LienzoImagenes() = default;
    // A texture from straight 8-bit RGBA pixels, linear filtering both ways.
    virtual std::shared_ptr<Textura> crear_textura(const std::string& nombre, int ancho, int alto,
                                                   const uint8_t* rgba) = 0;
    // Paints the texture filling `destino` (not clipped to the target rectangle).
    virtual void pintar(const Textura& textura, const Rect& destino) = 0;
};

// Once per frame, on the GUI thread: due test, rotation step when due, paint.
void dibujar_imagenes(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo);

// The rotation step: loads the current set into the texture cache (pictures
// not cached with their current hash) and moves imagen_actual to the next one.
void avanzar_imagen(Aplicacion& aplicacion, LienzoImagenes& region);

// Paints the cached picture of imagen_actual covering `rectangulo`; nothing
// when it has none.
void pintar_imagen_actual(const Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo);

// The rectangle that an ancho x alto picture fills when it covers
// `rectangulo`, centred on it, overflowing on one axis only.
Rect rect_cubriente(const Rect& rectangulo, float ancho, float alto);

}  // namespace talmira
