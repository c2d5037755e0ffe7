#pragma once
// Picture rotation: the pictures of the current set, shown one at a time in a
// rectangle, moving on every tiempo_trans_seg seconds.

#include <cstdint>
#include <memory>
#include <string>

#include "app/aplicacion.h"
#include "plataforma/geometria.h"
#include "plataforma/textura.h"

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

}  // namespace talmira
