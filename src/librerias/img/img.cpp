// cargar_imagen: picks the road by the file name's extension, reads the file and
// hands its bytes to the decoder that the extension names. The content is never
// looked at to guess a format.

#include "librerias/img/img.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "librerias/img/internos.h"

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

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Opens for reading; a path with a NUL byte would name another file, so it is
// refused. O_NONBLOCK keeps a FIFO without a writer from blocking the GUI.
int abrir(const std::string& ruta, int& error) {
    if (ruta.find('\0') != std::string::npos) {
        error = EINVAL;
        return -1;
    }
    int fd;
    do {
        fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) error = errno;
    return fd;
}

constexpr const char* CAUSA_NO_REGULAR = "Not a regular file";

// Only regular files are read: a FIFO, a device or a socket could block or
// never end, whichever path through a library touched it.
const char* no_regular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return CAUSA_NO_REGULAR;
    return nullptr;
}

// Reads the whole regular file; 0 on success, else the errno-style cause.
int leer_todo(int fd, std::vector<uint8_t>& datos) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (uint64_t(st.st_size) > MAX_BYTES_ARCHIVO_IMAGEN) return EFBIG;
    datos.reserve(size_t(st.st_size));
    uint8_t bloque[65536];
    for (;;) {
        const ssize_t n = ::read(fd, bloque, sizeof bloque);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (datos.size() + size_t(n) > MAX_BYTES_ARCHIVO_IMAGEN) return EFBIG;
        datos.insert(datos.end(), bloque, bloque + n);
    }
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
    int error = 0;
    std::vector<uint8_t> datos;
    {
        Descriptor d(abrir(ruta, error));
        if (d.fd() < 0) return Fallo{ABRIR_SVG + std::string(std::strerror(error))};
        if (const char* causa = no_regular(d.fd())) return Fallo{LEER_LOCAL + std::string(causa)};
        if (int e = leer_todo(d.fd(), datos)) return Fallo{LEER_LOCAL + std::string(std::strerror(e))};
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
    int error = 0;
    Descriptor d(abrir(ruta, error));
    if (d.fd() < 0) return Fallo{ABRIR_IMAGEN + std::string(std::strerror(error))};

    const auto ext = extension(ruta);
    const auto formato = ext ? formato_de(*ext) : std::nullopt;
    if (!formato) return Fallo{DECODIFICAR + std::string(img::CAUSA_FORMATO_DESCONOCIDO)};
    if (*formato == Formato::Avif) return Fallo{DECODIFICAR + std::string(img::CAUSA_AVIF)};

    if (const char* causa = no_regular(d.fd())) return Fallo{DECODIFICAR + std::string(causa)};
    std::vector<uint8_t> datos;
    if (int e = leer_todo(d.fd(), datos)) return Fallo{DECODIFICAR + std::string(std::strerror(e))};
    // A reader that opens by name gets the descriptor already checked, so no
    // library can reopen something else under that name.
    const std::string por_descriptor = "/proc/self/fd/" + std::to_string(d.fd());
    return con_frase(DECODIFICAR, decodificar(*formato, datos, por_descriptor));
}

}  // namespace

Resultado<ImagenColor> cargar_imagen(std::string ruta) { return cargar_imagen(std::move(ruta), Objetivo{}); }

Resultado<ImagenColor> cargar_imagen(std::string ruta, const Objetivo& objetivo) {
    const auto ext = extension(ruta);
    if (ext && *ext == "svg") return camino_svg(ruta, objetivo);
    return camino_raster(ruta);
}

}  // namespace talmira
