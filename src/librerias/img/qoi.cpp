// QOI through qoi.h. qoi.h fills a truncated stream with made-up pixels, so the
// chunks are walked first: they must yield every pixel before the 8-byte end
// marker, and the marker must close the file.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "comun/bytes.h"
#include "librerias/img/internos.h"

// Our copy of qoi.h's functions gets names of its own, so that a program that
// also compiles qoi.h (the tests do) links without clashes.
#define qoi_encode talmira_img_qoi_encode
#define qoi_decode talmira_img_qoi_decode
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

namespace talmira::img {
namespace {

constexpr size_t CABECERA = 14;
constexpr uint8_t MARCA_FIN[8] = {0, 0, 0, 0, 0, 0, 0, 1};

bool flujo_completo(Bytes datos, uint64_t pixeles) {
    if (std::memcmp(datos.data() + datos.size() - 8, MARCA_FIN, 8) != 0) return false;
    const size_t fin = datos.size() - 8;
    size_t p = CABECERA;
    uint64_t hechos = 0;
    while (hechos < pixeles) {
        if (p >= fin) return false;
        const uint8_t b = datos[p++];
        if (b == 0xFE) p += 3;
        else if (b == 0xFF) p += 4;
        else if ((b & 0xC0) == 0x80) p += 1;
        if ((b & 0xC0) == 0xC0 && b < 0xFE) hechos += (b & 0x3F) + 1u;
        else ++hechos;
        if (p > fin) return false;
    }
    return true;
}

}  // namespace

Resultado<ImagenColor> decodificar_qoi(Bytes datos) {
    if (datos.size() < CABECERA + 8 || std::memcmp(datos.data(), "qoif", 4) != 0) return Fallo{"Invalid QOI header"};
    const uint64_t ancho = be32(datos.data() + 4), alto = be32(datos.data() + 8);
    const uint8_t canales = datos[12], espacio = datos[13];
    if (ancho == 0 || alto == 0) return Fallo{CAUSA_SIN_PIXELES};
    if (!tamano_admitido(ancho, alto)) return Fallo{CAUSA_DEMASIADO_GRANDE};
    if ((canales != 3 && canales != 4) || espacio > 1) return Fallo{"Invalid QOI header"};
    if (datos.size() > size_t(INT32_MAX)) return Fallo{"QOI file too large"};
    if (!flujo_completo(datos, ancho * alto)) return Fallo{"Truncated QOI data: no end marker after the pixels"};

    qoi_desc desc{};
    std::unique_ptr<void, decltype(&std::free)> pixeles(qoi_decode(datos.data(), int(datos.size()), &desc, 4),
                                                        &std::free);
    if (!pixeles) return Fallo{"Invalid QOI data"};
    ImagenColor img{int(ancho), int(alto), std::vector<uint8_t>(ancho * alto * 4)};
    std::memcpy(img.rgba.data(), pixeles.get(), img.rgba.size());
    return img;
}

}  // namespace talmira::img
