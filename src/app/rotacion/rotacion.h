#pragma once
// Picture rotation: the pictures of the current set, shown one at a time in a
// rectangle, moving on every tiempo_trans_seg seconds.
//
// The GUI thread never waits for a picture: a step asks the decoders for the
// picture it makes current and the one after it, later frames install what
// comes back, and the picture shown until then stays on screen meanwhile.
//
// Everything here is for the GUI thread (a test's or a benchmark's thread in
// its place): the rotation's own state (Aplicacion::rotacion) is behind no
// lock. It takes the imagenes, texturas and cuenta locks as the table of
// aplicacion.h allows.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/estado/aplicacion.h"
#include "plataforma/gui/geometria.h"
#include "plataforma/gui/textura.h"

namespace talmira {

class GrupoDecodificadores;

// What the rotation needs of the GUI region it draws into.
class LienzoImagenes {
public:
    virtual ~LienzoImagenes() = default;
    // A texture from premultiplied 8-bit RGBA pixels, linear filtering both ways.
    virtual std::shared_ptr<Textura> crear_textura(const std::string& nombre, int ancho, int alto,
                                                   const uint8_t* rgba) = 0;
    // Paints the texture filling `destino` (not clipped to the target rectangle).
    virtual void pintar(const Textura& textura, const Rect& destino) = 0;
    // Pixels per point, and the largest texture side the GPU takes.
    virtual float px_por_punto() const { return 1.0f; }
    virtual int max_textura() const { return 16384; }
    // Asks the GUI for a frame soon, from any thread: a picture came back.
    virtual std::function<void()> despertador() const { return {}; }
};

// Bytes of texture pixels that the cache keeps (about 32 full-HD pictures).
// Past it the pictures wanted longest ago go, and are decoded again when
// their turn comes; the one on show and the next one always stay.
inline constexpr uint64_t PRESUPUESTO_TEXTURAS = 256ull << 20;

// For tests: a texture budget of their own.
void fijar_presupuesto_texturas(Aplicacion& aplicacion, uint64_t bytes);

// Once per frame, on the GUI thread: what the decoders sent back is
// installed, the due test runs, the rotation step when due, and the paint.
void dibujar_imagenes(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo);

// The rotation step: moves imagen_actual to the next picture of the current
// set and asks the decoders for it and for the one after it, unless they are
// cached with their current hash and target. The pictures are fitted to
// `rectangulo`; an empty one keeps them whole. Decodes through
// `decodificadores`, or the process's own pool. Never waits.
void avanzar_imagen(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo = {},
                    GrupoDecodificadores* decodificadores = nullptr);

// The pictures that came back become textures in the cache. Never waits.
void instalar_imagenes(Aplicacion& aplicacion, LienzoImagenes& region);

// Paints the cached picture of imagen_actual covering `rectangulo`; while
// it is still being decoded, the picture painted before; else nothing.
void pintar_imagen_actual(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo);

// Pictures asked of the decoders and not yet installed.
size_t imagenes_pendientes(const Aplicacion& aplicacion);

// For tests and benchmarks, never the GUI: installs what comes back until
// nothing is pending (pictures, or the folder's lookup), or until `clave` is
// cached when one is given; at most `plazo`.
bool esperar_imagenes(Aplicacion& aplicacion, LienzoImagenes& region, std::chrono::milliseconds plazo,
                      const std::string& clave = {});

// The rectangle that an ancho x alto picture fills when it covers
// `rectangulo`, centred on it, overflowing on one axis only.
Rect rect_cubriente(const Rect& rectangulo, float ancho, float alto);

// The key's path inside the picture folder with no "", "." or ".." parts;
// the key must not climb above the folder.
std::string ruta_normalizada(std::string_view clave);

}  // namespace talmira
