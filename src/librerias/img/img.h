#pragma once
// Picture files to colour images: SVG documents are rendered, every other file
// is decoded as the raster format its extension names (formato.h). The result
// is always straight (not premultiplied) 8-bit RGBA, rows from the top, owned
// by the caller. Any thread; the display itself never calls it: a file that
// crashes or hangs a decoding library must take down a decoder process
// (decodificador.cpp), not the display.

#include <cstdint>
#include <string>
#include <vector>

#include "comun/resultado.h"

namespace talmira {

struct ImagenColor {
    int ancho = 0;
    int alto = 0;
    std::vector<uint8_t> rgba;  // ancho * alto * 4 bytes
};

// Largest picture accepted, in pixels (8192 x 8192). A header that claims more
// fails before anything is decoded, so a small hostile file cannot make the
// display allocate gigabytes or stall.
inline constexpr uint64_t MAX_PIXELES_IMAGEN = 8192ull * 8192ull;
// Largest file read into memory.
inline constexpr uint64_t MAX_BYTES_ARCHIVO_IMAGEN = 256ull << 20;

// The rectangle a picture will cover, in pixels, and the texture limit. A
// rectangle of no area means no rectangle is known: the whole picture is
// kept, within the limit.
struct Objetivo {
    int ancho = 0;
    int alto = 0;
    int limite_textura = 16384;
    friend bool operator==(const Objetivo&, const Objetivo&) = default;
};

Resultado<ImagenColor> cargar_imagen(std::string ruta);
// The same, with an SVG document rendered no larger than what covering the
// target needs (raster pictures decode whole; they are fitted afterwards).
Resultado<ImagenColor> cargar_imagen(std::string ruta, const Objetivo& objetivo);

}  // namespace talmira
