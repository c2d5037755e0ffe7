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

class Decodificadores;

// What the rotation needs of the GUI region it draws into.
class LienzoImagenes {
public:
    virtual ~LienzoImagenes() = default;
    // A texture from straight 8-bit RGBA pixels, linear filtering both ways.
    virtual std::shared_ptr<Textura> crear_textura(const std::string& nombre, int ancho, int alto,
                                                   const uint8_t* rgba) = 0;
    // Paints the texture filling `destino` (not clipped to the target rectangle).
    virtual void pintar(const Textura& textura, const Rect& destino) = 0;
    // Pixels per point, and the largest texture side the GPU takes.
    virtual float px_por_punto() const { return 1.0f; }
    virtual int max_textura() const { return 16384; }
};

// Bytes of texture pixels that all cached pictures may hold together. A load
// that would pass it fails like a file that cannot be decoded.
inline constexpr uint64_t PRESUPUESTO_TEXTURAS = 512ull << 20;

// Once per frame, on the GUI thread: due test, rotation step when due, paint.
void dibujar_imagenes(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo);

// The rotation step: loads the current set into the texture cache (pictures
// not cached with their current hash and target) and moves imagen_actual to
// the next one. The pictures are fitted to `rectangulo`; an empty one keeps
// them whole. Decodes through `decodificadores`, or the process's own pool.
void avanzar_imagen(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo = {},
                    Decodificadores* decodificadores = nullptr);

// Paints the cached picture of imagen_actual covering `rectangulo`; nothing
// when it has none.
void pintar_imagen_actual(const Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo);

// The rectangle that an ancho x alto picture fills when it covers
// `rectangulo`, centred on it, overflowing on one axis only.
Rect rect_cubriente(const Rect& rectangulo, float ancho, float alto);

// The key's path inside the picture folder with no "", "." or ".." parts;
// the key must not climb above the folder.
std::string ruta_normalizada(std::string_view clave);

}  // namespace talmira
