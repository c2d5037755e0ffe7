// The raster formats that OpenImageIO decodes. The reader is chosen by format
// name and opened on the bytes already read: never ImageInput::open(path),
// which would guess the format from the content.

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "librerias/img/ajuste.h"
#include "librerias/img/internos.h"

namespace talmira::img {
namespace {

std::string limpio(std::string texto, const char* si_vacio) {
    quitar_blancos_finales(texto);
    return texto.empty() ? si_vacio : texto;
}

// The error of a reader, or the library's global one; both are cleared so
// nothing is left pending.
std::string error_de(OIIO::ImageInput* in, const char* si_vacio) {
    std::string texto = in ? in->geterror() : std::string();
    std::string global = OIIO::geterror();
    if (texto.empty()) texto = std::move(global);
    return limpio(std::move(texto), si_vacio);
}

// Which decoded channel feeds each output channel, by channel name.
struct Canales {
    int r = -1, g = -1, b = -1, a = -1, gris = -1;
    int leidos = 0;  // channels read: 0 .. leidos-1
};

Canales mapear(const OIIO::ImageSpec& spec) {
    Canales c;
    const auto& nombres = spec.channelnames;
    const int n = spec.nchannels;
    for (int i = 0; i < n && i < int(nombres.size()); ++i) {
        const std::string& nom = nombres[size_t(i)];
        int* destino = nom == "R" ? &c.r : nom == "G" ? &c.g : nom == "B" ? &c.b : nom == "A" ? &c.a : nom == "Y" ? &c.gris : nullptr;
        if (destino && *destino < 0) *destino = i;
    }
    if (c.r < 0 && c.g < 0 && c.b < 0 && c.gris < 0) {
        // Unnamed colour: the first non-alpha channels in order.
        std::vector<int> resto;
        for (int i = 0; i < n; ++i)
            if (i != c.a) resto.push_back(i);
        if (resto.size() >= 3) {
            c.r = resto[0];
            c.g = resto[1];
            c.b = resto[2];
        } else if (!resto.empty()) {
            c.gris = resto[0];
        }
    }
    c.leidos = 1 + std::max({c.r, c.g, c.b, c.a, c.gris, 0});
    return c;
}

uint8_t a_byte(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    return uint8_t(std::lround(v * 255.0f));
}

template <class T>
void componer(const T* origen, int paso, const Canales& c, size_t pixeles, bool premultiplicado, uint8_t* destino) {
    for (size_t i = 0; i < pixeles; ++i, origen += paso, destino += 4) {
        T v[4];
        if (c.r >= 0 || c.g >= 0 || c.b >= 0) {
            v[0] = c.r >= 0 ? origen[c.r] : T(0);
            v[1] = c.g >= 0 ? origen[c.g] : T(0);
            v[2] = c.b >= 0 ? origen[c.b] : T(0);
        } else {
            v[0] = v[1] = v[2] = c.gris >= 0 ? origen[c.gris] : T(0);
        }
        if constexpr (std::is_same_v<T, float>) {
            const float a = c.a >= 0 ? origen[c.a] : 1.0f;
            for (int k = 0; k < 3; ++k)
                destino[k] = a_byte(premultiplicado ? (a > 0.0f ? v[k] / a : 0.0f) : v[k]);
            destino[3] = a_byte(a);
        } else {
            destino[0] = v[0];
            destino[1] = v[1];
            destino[2] = v[2];
            destino[3] = c.a >= 0 ? origen[c.a] : 255;
        }
    }
}

// Readers that size their buffers while opening, before the size can be
// checked: their header is read here first. OpenImageIO's GIF reader
// allocates the whole logical screen in open (65535 x 65535 at most).
bool cabecera_demasiado_grande(const char* formato, Bytes datos) {
    if (std::strcmp(formato, "gif") == 0 && datos.size() >= 10) {
        const uint64_t ancho = datos[6] | uint32_t(datos[7]) << 8, alto = datos[8] | uint32_t(datos[9]) << 8;
        return ancho * alto > MAX_PIXELES_IMAGEN;
    }
    return false;
}

Resultado<ImagenColor> decodificar_leido(const char* formato, Bytes datos, const std::string& ruta,
                                         int& orientacion) {
    if (cabecera_demasiado_grande(formato, datos)) return Fallo{CAUSA_DEMASIADO_GRANDE};
    OIIO::ImageSpec config;
    // Otherwise PNG, TIFF and TGA come back premultiplied.
    config.attribute("oiio:UnassociatedAlpha", 1);
    OIIO::Filesystem::IOMemReader memoria(datos.data(), datos.size());

    auto in = OIIO::ImageInput::create(formato, false, &config);
    if (!in) return Fallo{error_de(nullptr, CAUSA_FORMATO_DESCONOCIDO)};
    // The ICO reader reads only from its file; the others from memory.
    if (in->supports("ioproxy") && !in->set_ioproxy(&memoria)) return Fallo{error_de(in.get(), "I/O error")};
    OIIO::ImageSpec spec;
    if (!in->open(ruta, spec, config)) return Fallo{error_de(in.get(), "The image could not be opened")};
    if (spec.deep) return Fallo{"Deep images are not supported"};
    orientacion = spec.get_int_attribute("Orientation", 1);

    const uint64_t ancho = uint64_t(std::max(spec.width, 0)), alto = uint64_t(std::max(spec.height, 0));
    const uint64_t prof = uint64_t(std::max(spec.depth, 1));
    if (ancho == 0 || alto == 0 || spec.nchannels <= 0) return Fallo{CAUSA_SIN_PIXELES};
    // Volumes count whole: only their first slice is kept, but all of it is decoded.
    if (!tamano_admitido(ancho, alto) || !tamano_admitido(ancho * alto, prof)) return Fallo{CAUSA_DEMASIADO_GRANDE};

    const Canales c = mapear(spec);
    // EXR keeps associated alpha by definition; the other readers hand it over straight.
    const bool premultiplicado = c.a >= 0 && std::strcmp(formato, "openexr") == 0 &&
                                 spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
    const OIIO::TypeDesc tipo = premultiplicado ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8;
    const size_t pixeles = size_t(ancho * alto);
    const int nc = spec.nchannels;
    ImagenColor img{int(ancho), int(alto), std::vector<uint8_t>(pixeles * 4)};
    const auto fallo_lectura = [&] { return Fallo{error_de(in.get(), "The image could not be decoded")}; };

    if (spec.tile_width == 0 && prof == 1 && nc <= 4) {
        // Row by row: several times faster here than read_image for JPEG and PNG.
        const size_t fila_salida = size_t(ancho) * 4;
        const bool directo = !premultiplicado && c.r == 0 && c.g == 1 && c.b == 2 &&
                             ((nc == 3 && c.a < 0) || (nc == 4 && c.a == 3));
        if (directo) {
            for (int y = 0; y < int(alto); ++y) {
                uint8_t* fila = &img.rgba[size_t(y) * fila_salida];
                if (!in->read_scanline(spec.y + y, spec.z, tipo, fila, 4)) return fallo_lectura();
                if (nc == 3)
                    for (size_t x = 0; x < size_t(ancho); ++x) fila[x * 4 + 3] = 255;
            }
            return img;
        }
        std::vector<uint8_t> fila8(premultiplicado ? 0 : size_t(ancho) * size_t(nc));
        std::vector<float> fila_f(premultiplicado ? size_t(ancho) * size_t(nc) : 0);
        for (int y = 0; y < int(alto); ++y) {
            void* fila = premultiplicado ? static_cast<void*>(fila_f.data()) : fila8.data();
            if (!in->read_scanline(spec.y + y, spec.z, tipo, fila)) return fallo_lectura();
            uint8_t* destino = &img.rgba[size_t(y) * fila_salida];
            if (premultiplicado)
                componer(fila_f.data(), nc, c, size_t(ancho), true, destino);
            else
                componer(fila8.data(), nc, c, size_t(ancho), false, destino);
        }
        return img;
    }

    // Tiles, volumes or many channels: the whole picture at once, channels
    // 0 .. leidos-1 only. Volumes keep their first slice.
    const uint64_t valores = uint64_t(pixeles) * prof * uint64_t(c.leidos);
    if (valores > 4 * MAX_PIXELES_IMAGEN) return Fallo{CAUSA_DEMASIADO_GRANDE};
    if (premultiplicado) {
        std::vector<float> buf(valores);
        if (!in->read_image(0, 0, 0, c.leidos, tipo, buf.data())) return fallo_lectura();
        componer(buf.data(), c.leidos, c, pixeles, true, img.rgba.data());
    } else {
        std::vector<uint8_t> buf(valores);
        if (!in->read_image(0, 0, 0, c.leidos, tipo, buf.data())) return fallo_lectura();
        componer(buf.data(), c.leidos, c, pixeles, false, img.rgba.data());
    }
    return img;
}

// Photos say which way up they were taken (EXIF orientation); they are shown upright.
Resultado<ImagenColor> decodificar_sin_excepciones(const char* formato, Bytes datos, const std::string& ruta) {
    int orientacion = 1;
    auto r = decodificar_leido(formato, datos, ruta, orientacion);
    if (!r || orientacion == 1) return r;
    return orientar(std::move(r).valor(), orientacion);
}

}  // namespace

// Some readers throw (a GIF reader sizing its canvas from a hostile header
// throws std::length_error from open); nothing may leave this library.
Resultado<ImagenColor> decodificar_oiio(const char* formato, Bytes datos, const std::string& ruta) {
    try {
        return decodificar_sin_excepciones(formato, datos, ruta);
    } catch (const std::bad_alloc&) {
        return Fallo{"Out of memory"};
    } catch (const std::exception& e) {
        return Fallo{std::string("The decoder failed: ") + e.what()};
    } catch (...) {
        return Fallo{"The decoder failed"};
    }
}

}  // namespace talmira::img
