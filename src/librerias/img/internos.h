#pragma once
// Shared by the decoders of this library; not part of its interface.
// Each decoder returns the cause alone; cargar_imagen adds the fixed phrase.

#include <cstdint>
#include <span>
#include <string>

#include "librerias/img/img.h"

namespace talmira::img {

using Bytes = std::span<const uint8_t>;

inline constexpr const char* CAUSA_FORMATO_DESCONOCIDO = "The image format could not be determined";
inline constexpr const char* CAUSA_AVIF = "The image format Avif is not supported";
inline constexpr const char* CAUSA_DEMASIADO_GRANDE =
    "The image dimensions exceed the limit of 67108864 pixels";
inline constexpr const char* CAUSA_SIN_PIXELES = "The image has no pixels";
inline constexpr const char* CAUSA_SIN_BIBLIOTECA = "This build decodes no such format";

// Whether a picture of this size may be decoded.
inline bool tamano_admitido(uint64_t ancho, uint64_t alto) {
    return ancho > 0 && alto > 0 && ancho <= MAX_PIXELES_IMAGEN && alto <= MAX_PIXELES_IMAGEN &&
           ancho * alto <= MAX_PIXELES_IMAGEN;
}

// The libraries end their messages in a line feed or a space, which the
// causes we report leave out.
inline void quitar_blancos_finales(std::string& texto) {
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == ' ')) texto.pop_back();
}

// Own readers (no library needed).
Resultado<ImagenColor> decodificar_farbfeld(Bytes datos);
Resultado<ImagenColor> decodificar_pam(Bytes datos);
Resultado<ImagenColor> decodificar_qoi(Bytes datos);

// Library-backed readers. `formato` is OpenImageIO's format name.
Resultado<ImagenColor> decodificar_oiio(const char* formato, Bytes datos, const std::string& ruta);
Resultado<ImagenColor> decodificar_webp(Bytes datos);
Resultado<ImagenColor> renderizar_svg(Bytes datos, const Objetivo& objetivo = {});

}  // namespace talmira::img
