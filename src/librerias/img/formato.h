#pragma once
// What a picture file's name says it holds, and the phrases that open the
// failure texts of picture files. The extension alone picks the road: the
// content is never looked at to guess a format. Shared by the decoders and by
// the pool, which words the failures of decoders gone wrong; any thread.

#include <cstdint>
#include <string_view>

namespace talmira {

enum class Formato : uint8_t {
    Desconocido, Svg, Png, Jpeg, Gif, Webp, Bmp, Ico, Tiff, Tga, Dds, Hdr, Exr, Pnm, Farbfeld, Qoi, Avif,
};

// By the text after the last "." of the file name: raster extensions in any
// case, "svg" in lower case only. Desconocido when the name has no "." but
// one that starts it.
Formato formato_de(std::string_view ruta);

// Every failure text of a picture file is one of these followed by its cause.
inline constexpr const char* FRASE_ABRIR_IMAGEN = "No se pudo abrir el archivo de imagen, ";
inline constexpr const char* FRASE_DECODIFICAR = "No se pudo decodificar el archivo de imagen, ";
inline constexpr const char* FRASE_ABRIR_SVG = "No se pudo abrir el archivo SVG, ";
inline constexpr const char* FRASE_LEER_LOCAL = "No se pudo leer el archivo local, ";
inline constexpr const char* FRASE_CARGAR_SVG = "No se pudo cargar el archivo SVG, ";

// The phrase of a file that was read but gave no picture: SVG documents are
// loaded, the other formats decoded.
inline const char* frase_de_fallo(Formato formato) {
    return formato == Formato::Svg ? FRASE_CARGAR_SVG : FRASE_DECODIFICAR;
}

}  // namespace talmira
