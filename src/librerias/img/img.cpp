// cargar_imagen: picks the road by the file name's extension, reads the file and
// hands its bytes to the decoder that the extension names. The content is never
// looked at to guess a format.

#include "librerias/img/img.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "librerias/img/internos.h"
#include "plataforma/sistema/archivos.h"

namespace talmira {
namespace {

enum class Formato { Png, Jpeg, Gif, Webp, Bmp, Ico, Tiff, Tga, Dds, Hdr, Exr, Pnm, Farbfeld, Qoi, Avif };

// The text after the last "." of the file name; none when there is no "." or
// the only one starts the name.
std::optional<std::string_view> extension(std::string_view ruta) {
    const size_t barra = ruta.rfind('/');
    const std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
    const size_t punto = nombre.rfind('.');
    if (punto == std::string_view::npos || punto == 0) return std::nullopt;
    return nombre.substr(punto + 1);
}

std::optional<Formato> formato_de(std::string_view ext) {
    std::string minusculas(ext);
    std::transform(minusculas.begin(), minusculas.end(), minusculas.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    static constexpr std::pair<std::string_view, Formato> tabla[] = {
        {"png", Formato::Png},      {"jpg", Formato::Jpeg},         {"jpeg", Formato::Jpeg},
        {"gif", Formato::Gif},      {"webp", Formato::Webp},        {"bmp", Formato::Bmp},
        {"ico", Formato::Ico},      {"tif", Formato::Tiff},         {"tiff", Formato::Tiff},
        {"tga", Formato::Tga},      {"dds", Formato::Dds},          {"hdr", Formato::Hdr},
        {"exr", Formato::Exr},      {"pbm", Formato::Pnm},          {"pgm", Formato::Pnm},
        {"ppm", Formato::Pnm},      {"pam", Formato::Pnm},          {"ff", Formato::Farbfeld},
        {"farbfeld", Formato::Farbfeld}, {"qoi", Formato::Qoi},     {"avif", Formato::Avif},
    };
    for (const auto& [nombre, formato] : tabla)
        if (minusculas == nombre) return formato;
    return std::nullopt;
}

Resultado<ImagenColor> con_frase(const char* frase, Resultado<ImagenColor> r) {
    if (r) return r;
    return Fallo{frase + std::move(r).error()};
}

constexpr const char* ABRIR_SVG = "No se pudo abrir el archivo SVG, ";
constexpr const char* LEER_LOCAL = "No se pudo leer el archivo local, ";
constexpr const char* CARGAR_SVG = "No se pudo cargar el archivo SVG, ";
constexpr const char* ABRIR_IMAGEN = "No se pudo abrir el archivo de imagen, ";
constexpr const char* DECODIFICAR = "No se pudo decodificar el archivo de imagen, ";

Resultado<ImagenColor> camino_svg(const std::string& ruta, const Objetivo& objetivo) {
    std::vector<uint8_t> datos;
    {
        const ArchivoLectura a(ruta);
        if (!a.abierto()) return Fallo{ABRIR_SVG + std::string(std::strerror(a.error()))};
        if (const char* causa = a.no_regular()) return Fallo{LEER_LOCAL + std::string(causa)};
        if (int e = a.leer_todo(datos, MAX_BYTES_ARCHIVO_IMAGEN))
            return Fallo{LEER_LOCAL + std::string(std::strerror(e))};
    }
    return con_frase(CARGAR_SVG, img::renderizar_svg(datos, objetivo));
}

Resultado<ImagenColor> decodificar(Formato formato, img::Bytes datos, const std::string& ruta) {
    // `ruta` names the open file for the readers that cannot read from memory.
    switch (formato) {
        case Formato::Png: return img::decodificar_oiio("png", datos, ruta);
        case Formato::Jpeg: return img::decodificar_oiio("jpeg", datos, ruta);
        case Formato::Gif: return img::decodificar_oiio("gif", datos, ruta);
        case Formato::Bmp: return img::decodificar_oiio("bmp", datos, ruta);
        case Formato::Ico: return img::decodificar_oiio("ico", datos, ruta);
        case Formato::Tiff: return img::decodificar_oiio("tiff", datos, ruta);
        case Formato::Tga: return img::decodificar_oiio("targa", datos, ruta);
        case Formato::Dds: return img::decodificar_oiio("dds", datos, ruta);
        case Formato::Hdr: return img::decodificar_oiio("hdr", datos, ruta);
        case Formato::Exr: return img::decodificar_oiio("openexr", datos, ruta);
        case Formato::Pnm:
            // One family: the magic number picks the variant. OpenImageIO's
            // PNM reader refuses P7, which is ours.
            if (datos.size() >= 2 && datos[0] == 'P' && datos[1] == '7') return img::decodificar_pam(datos);
            return img::decodificar_oiio("pnm", datos, ruta);
        case Formato::Webp: return img::decodificar_webp(datos);
        case Formato::Farbfeld: return img::decodificar_farbfeld(datos);
        case Formato::Qoi: return img::decodificar_qoi(datos);
        case Formato::Avif: return Fallo{img::CAUSA_AVIF};
    }
    return Fallo{img::CAUSA_FORMATO_DESCONOCIDO};
}

Resultado<ImagenColor> camino_raster(const std::string& ruta) {
    const ArchivoLectura a(ruta);
    if (!a.abierto()) return Fallo{ABRIR_IMAGEN + std::string(std::strerror(a.error()))};

    const auto ext = extension(ruta);
    const auto formato = ext ? formato_de(*ext) : std::nullopt;
    if (!formato) return Fallo{DECODIFICAR + std::string(img::CAUSA_FORMATO_DESCONOCIDO)};
    if (*formato == Formato::Avif) return Fallo{DECODIFICAR + std::string(img::CAUSA_AVIF)};

    if (const char* causa = a.no_regular()) return Fallo{DECODIFICAR + std::string(causa)};
    std::vector<uint8_t> datos;
    if (int e = a.leer_todo(datos, MAX_BYTES_ARCHIVO_IMAGEN))
        return Fallo{DECODIFICAR + std::string(std::strerror(e))};
    // A reader that opens by name gets the descriptor already checked, so no
    // library can reopen something else under that name.
    return con_frase(DECODIFICAR, decodificar(*formato, datos, a.ruta_propia()));
}

}  // namespace

Resultado<ImagenColor> cargar_imagen(std::string ruta) { return cargar_imagen(std::move(ruta), Objetivo{}); }

Resultado<ImagenColor> cargar_imagen(std::string ruta, const Objetivo& objetivo) {
    const auto ext = extension(ruta);
    if (ext && *ext == "svg") return camino_svg(ruta, objetivo);
    return camino_raster(ruta);
}

}  // namespace talmira
