// cargar_imagen: picks the road by the file name's extension (formato.h), reads
// the file and hands its bytes to the decoder that the extension names.

#include "librerias/img/img.h"

#include <utility>
#include <vector>

#include "librerias/img/formato.h"
#include "librerias/img/internos.h"
#include "plataforma/sistema/archivos.h"

namespace talmira {
namespace {

Resultado<ImagenColor> con_frase(const char* frase, Resultado<ImagenColor> r) {
    if (r) return r;
    return Fallo{frase + std::move(r).error()};
}

// The document's bytes; its file is closed before it is rendered.
Resultado<std::vector<uint8_t>> leer_svg(const std::string& ruta) {
    auto a = ArchivoLectura::abrir(ruta);
    if (!a) return Fallo{FRASE_ABRIR_SVG + std::move(a).error()};
    if (auto r = a->regular(); !r) return Fallo{FRASE_LEER_LOCAL + std::move(r).error()};
    auto datos = a->leer_todo(MAX_BYTES_ARCHIVO_IMAGEN);
    if (!datos) return Fallo{FRASE_LEER_LOCAL + std::move(datos).error()};
    return datos;
}

Resultado<ImagenColor> camino_svg(const std::string& ruta, const Objetivo& objetivo) {
    auto datos = leer_svg(ruta);
    if (!datos) return Fallo{std::move(datos).error()};
    return con_frase(FRASE_CARGAR_SVG, img::renderizar_svg(*datos, objetivo));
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
        case Formato::Svg:
        case Formato::Desconocido: break;  // not raster roads
    }
    return Fallo{img::CAUSA_FORMATO_DESCONOCIDO};
}

Resultado<ImagenColor> camino_raster(const std::string& ruta, Formato formato) {
    // Opened first: a file that is missing says so whatever its name.
    auto a = ArchivoLectura::abrir(ruta);
    if (!a) return Fallo{FRASE_ABRIR_IMAGEN + std::move(a).error()};
    if (formato == Formato::Desconocido) return Fallo{FRASE_DECODIFICAR + std::string(img::CAUSA_FORMATO_DESCONOCIDO)};
    if (formato == Formato::Avif) return Fallo{FRASE_DECODIFICAR + std::string(img::CAUSA_AVIF)};

    if (auto r = a->regular(); !r) return Fallo{FRASE_DECODIFICAR + std::move(r).error()};
    auto datos = a->leer_todo(MAX_BYTES_ARCHIVO_IMAGEN);
    if (!datos) return Fallo{FRASE_DECODIFICAR + std::move(datos).error()};
    // A reader that opens by name gets the descriptor already checked, so no
    // library can reopen something else under that name.
    return con_frase(FRASE_DECODIFICAR, decodificar(formato, *datos, a->ruta_propia()));
}

}  // namespace

Resultado<ImagenColor> cargar_imagen(std::string ruta) { return cargar_imagen(std::move(ruta), Objetivo{}); }

Resultado<ImagenColor> cargar_imagen(std::string ruta, const Objetivo& objetivo) {
    const Formato formato = formato_de(ruta);
    if (formato == Formato::Svg) return camino_svg(ruta, objetivo);
    return camino_raster(ruta, formato);
}

}  // namespace talmira
