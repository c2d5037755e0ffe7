// Readers for the two formats that no library here decodes: farbfeld and PAM (P7).

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "comun/bytes.h"
#include "librerias/img/internos.h"

namespace talmira::img {
namespace {

// A sample of 0..maxval to 0..255, rounded to nearest.
uint8_t escalar(uint32_t v, uint32_t maxval) {
    // Samples above maxval are clamped, so a corrupt file cannot push a result past 255. Callers
    // keep maxval at least 1, and v * 255 fits in 32 bits. For maxval 65535, v = 32768 gives
    // (8355840 + 32767) / 65535 = 128; for maxval 1, a sample of 1 gives 255.
    if (v > maxval) v = maxval;
    return uint8_t((v * 255u + maxval / 2) / maxval);
}

}  // namespace

// A farbfeld file is the 8-byte magic, a big-endian width and height, then four 16-bit big-endian
// samples per pixel, copied in RGBA order.
Resultado<ImagenColor> decodificar_farbfeld(Bytes datos) {
    if (datos.size() < 16 || std::memcmp(datos.data(), "farbfeld", 8) != 0)
        return Fallo{"Invalid farbfeld header"};
    const uint64_t ancho = be32(datos.data() + 8), alto = be32(datos.data() + 12);
    if (ancho == 0 || alto == 0) return Fallo{CAUSA_SIN_PIXELES};
    if (!tamano_admitido(ancho, alto)) return Fallo{CAUSA_DEMASIADO_GRANDE};
    const uint64_t pixeles = ancho * alto;
    // The length check above keeps the subtraction from wrapping, and the pixel limit keeps
    // pixeles * 8 far from overflow. Bytes after the raster are ignored.
    if (datos.size() - 16 < pixeles * 8) return Fallo{"Truncated farbfeld data"};

    ImagenColor img{int(ancho), int(alto), std::vector<uint8_t>(pixeles * 4)};
    const uint8_t* p = datos.data() + 16;
    // The loop walks samples, not pixels: 0xFFFF becomes 255 and 0x8000 becomes 128.
    for (uint64_t i = 0; i < pixeles * 4; ++i, p += 2) img.rgba[i] = escalar(be16(p), 65535);
    return img;
}

namespace {

// Optional fields tell a missing keyword from one given as zero. A keyword repeated later
// overwrites the earlier value.
struct CabeceraPam {
    std::optional<uint64_t> ancho, alto, profundidad, maxval;
    size_t fin = 0;  // first byte of the raster
};

// Header lines: "KEYWORD value", comments with '#', ended by "ENDHDR".
Resultado<CabeceraPam> leer_cabecera_pam(Bytes datos) {
    const std::string_view texto(reinterpret_cast<const char*>(datos.data()), datos.size());
    if (texto.size() < 3 || texto.substr(0, 2) != "P7" || (texto[2] != '\n' && texto[2] != '\r'))
        return Fallo{"Invalid PAM header"};
    CabeceraPam c;
    size_t pos = 3;
    for (;;) {
        // Every header line must end in a line feed, so a header that runs out before ENDHDR
        // fails.
        const size_t fin_linea = texto.find('\n', pos);
        if (fin_linea == std::string_view::npos) return Fallo{"Invalid PAM header: no ENDHDR"};
        std::string_view linea = texto.substr(pos, fin_linea - pos);
        pos = fin_linea + 1;
        while (!linea.empty() && (linea.front() == ' ' || linea.front() == '\t')) linea.remove_prefix(1);
        while (!linea.empty() && (linea.back() == ' ' || linea.back() == '\t' || linea.back() == '\r'))
            linea.remove_suffix(1);
        if (linea.empty() || linea.front() == '#') continue;
        const size_t espacio = linea.find_first_of(" \t");
        const std::string_view clave = linea.substr(0, espacio);
        std::string_view valor = espacio == std::string_view::npos ? std::string_view{} : linea.substr(espacio);
        while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
        // The raster starts right after the line feed that ends the ENDHDR line.
        if (clave == "ENDHDR") {
            c.fin = pos;
            return c;
        }
        if (clave == "TUPLTYPE") continue;  // the depth tells the layout
        std::optional<uint64_t>* campo = clave == "WIDTH"    ? &c.ancho
                                         : clave == "HEIGHT" ? &c.alto
                                         : clave == "DEPTH"  ? &c.profundidad
                                         : clave == "MAXVAL" ? &c.maxval
                                                             : nullptr;
        if (!campo) return Fallo{"Invalid PAM header: unknown field " + std::string(clave.substr(0, 32))};
        uint64_t n = 0;
        // The whole value must be decimal digits. An empty value, a sign, trailing text or a
        // number above 32 bits is refused.
        const auto [fin, ec] = std::from_chars(valor.data(), valor.data() + valor.size(), n);
        if (ec != std::errc{} || fin != valor.data() + valor.size() || n > 0xFFFFFFFFu)
            return Fallo{"Invalid PAM header: bad " + std::string(clave)};
        *campo = n;
    }
}

}  // namespace

Resultado<ImagenColor> decodificar_pam(Bytes datos) {
    auto cab = leer_cabecera_pam(datos);
    if (!cab) return Fallo{std::move(cab).error()};
    const CabeceraPam& c = cab.valor();
    if (!c.ancho || !c.alto || !c.profundidad || !c.maxval) return Fallo{"Invalid PAM header: missing field"};
    if (*c.ancho == 0 || *c.alto == 0) return Fallo{CAUSA_SIN_PIXELES};
    if (!tamano_admitido(*c.ancho, *c.alto)) return Fallo{CAUSA_DEMASIADO_GRANDE};
    if (*c.profundidad < 1 || *c.profundidad > 4) return Fallo{"Unsupported PAM depth"};
    // A maxval of at least 1 also keeps escalar from dividing by zero.
    if (*c.maxval < 1 || *c.maxval > 65535) return Fallo{"Invalid PAM maxval"};

    const uint32_t prof = uint32_t(*c.profundidad), maxval = uint32_t(*c.maxval);
    // Samples whose maxval is under 256 take one byte; wider ones take two bytes, big-endian. For
    // example, maxval 1000 means 2 bytes per sample.
    const uint32_t bytes_muestra = maxval < 256 ? 1 : 2;
    const uint64_t pixeles = *c.ancho * *c.alto;
    // c.fin never passes the end of the data, so the subtraction cannot wrap. With at most 2^26
    // pixels, 4 samples and 2 bytes, the product cannot overflow.
    if (datos.size() - c.fin < pixeles * prof * bytes_muestra) return Fallo{"Truncated PAM data"};

    ImagenColor img{int(*c.ancho), int(*c.alto), std::vector<uint8_t>(pixeles * 4)};
    const uint8_t* p = datos.data() + c.fin;
    // Only the first prof entries are filled for each pixel, and only those are read below.
    uint8_t m[4];
    for (uint64_t i = 0; i < pixeles; ++i) {
        for (uint32_t k = 0; k < prof; ++k, p += bytes_muestra)
            m[k] = escalar(bytes_muestra == 1 ? *p : be16(p), maxval);
        uint8_t* o = &img.rgba[i * 4];
        // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA.
        if (prof <= 2) {
            o[0] = o[1] = o[2] = m[0];
            o[3] = prof == 2 ? m[1] : 255;
        } else {
            o[0] = m[0];
            o[1] = m[1];
            o[2] = m[2];
            o[3] = prof == 4 ? m[3] : 255;
        }
    }
    return img;
}

}  // namespace talmira::img
