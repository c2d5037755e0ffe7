/*
 * Maps a path to a Formato by the text after the last dot of its file name, looked up in a fixed
 * table; "svg" must be lower case, other extensions match in any ASCII case.
 */
#include "librerias/img/formato.h"

#include <utility>

namespace talmira {

Formato formato_de(std::string_view ruta) {
    const size_t barra = ruta.rfind('/');
    // Only the part after the last "/" is searched, so a dot in a folder name does not count.
    const std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
    const size_t punto = nombre.rfind('.');
    // "a.b.png" takes "png"; ".png" and "png" are Desconocido.
    if (punto == std::string_view::npos || punto == 0) return Formato::Desconocido;
    const std::string_view ext = nombre.substr(punto + 1);
    // Checked before any case folding, so "SVG" goes on to the table, which lacks it, and gives
    // Desconocido.
    if (ext == "svg") return Formato::Svg;
    static constexpr std::pair<std::string_view, Formato> tabla[] = {
        {"png", Formato::Png},      {"jpg", Formato::Jpeg},         {"jpeg", Formato::Jpeg},
        {"gif", Formato::Gif},      {"webp", Formato::Webp},        {"bmp", Formato::Bmp},
        {"ico", Formato::Ico},      {"tif", Formato::Tiff},         {"tiff", Formato::Tiff},
        {"tga", Formato::Tga},      {"dds", Formato::Dds},          {"hdr", Formato::Hdr},
        {"exr", Formato::Exr},      {"pbm", Formato::Pnm},          {"pgm", Formato::Pnm},
        {"ppm", Formato::Pnm},      {"pam", Formato::Pnm},          {"ff", Formato::Farbfeld},
        {"farbfeld", Formato::Farbfeld}, {"qoi", Formato::Qoi},     {"avif", Formato::Avif},
    };
    // ASCII only; the table entries are already lower case.
    auto minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const auto& [nombre_ext, formato] : tabla) {
        // Equal lengths first, so "tif" never matches as a prefix of "tiff"; "JPEG" folds to match
        // "jpeg" and gives Jpeg.
        if (nombre_ext.size() != ext.size()) continue;
        size_t i = 0;
        while (i < ext.size() && minuscula(ext[i]) == nombre_ext[i]) ++i;
        if (i == ext.size()) return formato;
    }
    return Formato::Desconocido;
}

}  // namespace talmira
