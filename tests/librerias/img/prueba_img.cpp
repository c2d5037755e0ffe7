// cargar_imagen over one table of small files written at run time: every format
// by its extension, each channel layout and depth, and the failures with their
// exact phrases.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#define QOI_IMPLEMENTATION
#include <qoi.h>

#include "librerias/img/img.h"

namespace fs = std::filesystem;
using talmira::cargar_imagen;

namespace {

using Bytes = std::vector<uint8_t>;

// One RGBA pixel with 8-bit channels, in the same r, g, b, a order as the loader's rgba buffer
// that the test reads.
struct Px {
    uint8_t r, g, b, a;
};

// 3 x 2, so that a swapped width and height or rows read bottom-up show.
constexpr int PW = 3, PH = 2;
// Row-major reference picture: index i sits at x = i % PW, y = i / PW, so index 4 is (1,1), the
// only pixel with partial alpha (128), which shows whether alpha is kept unpremultiplied.
const Px PATRON[PW * PH] = {
    {255, 0, 0, 255},     {0, 255, 0, 255}, {0, 0, 255, 255},
    {255, 255, 255, 255}, {255, 0, 0, 128}, {0, 0, 0, 255},
};

// Flattens PATRON into interleaved 8-bit samples, keeping the first canales channels of each
// pixel: 4 gives RGBA (24 bytes) and 3 drops alpha to give RGB (18 bytes); canales must be 1 to 4.
Bytes patron8(int canales) {
    Bytes b;
    for (const Px& p : PATRON) {
        const uint8_t v[4] = {p.r, p.g, p.b, p.a};
        b.insert(b.end(), v, v + canales);
    }
    return b;
}

// Always four 16-bit channels per pixel; multiplying by 257 maps 0..255 onto 0..65535 exactly (128
// becomes 32896, 255 becomes 65535), so a reader that keeps the high byte gets the 8-bit pattern
// back unchanged.
std::vector<uint16_t> patron16() {
    std::vector<uint16_t> b;
    for (const Px& p : PATRON)
        for (uint8_t v : {p.r, p.g, p.b, p.a}) b.push_back(uint16_t(v * 257));
    return b;
}

// Little-endian writers, as BMP, GIF, DDS, RIFF and deflate stored-block lengths need; poner16
// keeps only the low 16 bits of v.
void poner16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void poner32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
// Big-endian writer, for PNG lengths and CRCs, the Adler-32 trailer, farbfeld and QOI sizes.
void poner32be(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
// Appends the characters without a terminating NUL, so "BM" adds exactly two bytes.
void poner(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Binary mode keeps the bytes free of newline translation; any file already at ruta is truncated.
void escribir(const fs::path& ruta, const Bytes& b) {
    std::ofstream f(ruta, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
void escribir(const fs::path& ruta, const std::string& s) { escribir(ruta, Bytes(s.begin(), s.end())); }

// Reads the whole file back as raw bytes, so a file written by a library can be cut and written
// again.
Bytes leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// --- PNG by hand (palettes, hostile headers): stored deflate blocks, CRC-32.
uint32_t crc32(const uint8_t* d, size_t n) {
    // Reflected CRC-32 as PNG uses it: start from all ones, process one bit at a time, and invert
    // at the end.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= d[i];
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Appends one PNG chunk: the big-endian length of the data alone, the four-letter type, the data,
// then a CRC over type plus data, which is why those two are joined in t first.
void trozo_png(Bytes& png, const char* tipo, const Bytes& datos) {
    poner32be(png, uint32_t(datos.size()));
    Bytes t(tipo, tipo + 4);
    t.insert(t.end(), datos.begin(), datos.end());
    png.insert(png.end(), t.begin(), t.end());
    poner32be(png, crc32(t.data(), t.size()));
}

// Wraps d in a zlib stream holding one stored (uncompressed) deflate block, so no compressor is
// needed; a stored block carries at most 65535 bytes, so d must fit in that.
Bytes zlib_sin_comprimir(const Bytes& d) {
    // 0x78 0x01 is the zlib header; the third byte 0x01 marks the final block with type stored.
    Bytes z = {0x78, 0x01, 0x01};
    poner16(z, uint32_t(d.size()));
    // NLEN, the one's complement of LEN, which decoders check against LEN.
    poner16(z, uint32_t(~d.size() & 0xFFFF));
    z.insert(z.end(), d.begin(), d.end());
    // Adler-32 of the uncompressed data, modulo 65521, written big-endian as the stream trailer.
    uint32_t a = 1, b = 0;
    for (uint8_t v : d) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    poner32be(z, b << 16 | a);
    return z;
}

// Builds a minimal PNG: signature, IHDR, then PLTE, tRNS and IDAT only when given, then IEND.
// filas must already be raw scanlines, each led by a filter byte: for the 2 x 2 palette file, {0,
// 0, 1, 0, 2, 3} is filter 0 and two indices per row. A tiny filas with a huge w and h gives a
// header that claims far more pixels than the file holds.
Bytes png_a_mano(uint32_t w, uint32_t h, uint8_t tipo_color, const Bytes& filas, const Bytes& plte = {},
                 const Bytes& trns = {}) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    poner32be(ihdr, w);
    poner32be(ihdr, h);
    // Bit depth 8, then compression, filter and interlace methods all 0.
    ihdr.insert(ihdr.end(), {8, tipo_color, 0, 0, 0});
    trozo_png(png, "IHDR", ihdr);
    if (!plte.empty()) trozo_png(png, "PLTE", plte);
    if (!trns.empty()) trozo_png(png, "tRNS", trns);
    if (!filas.empty()) trozo_png(png, "IDAT", zlib_sin_comprimir(filas));
    trozo_png(png, "IEND", {});
    return png;
}

// --- GIF by hand: a clear code before every index keeps all codes 3 bits wide.
Bytes gif_a_mano() {
    // GIF89a header followed by a 2 x 2 logical screen width and height, little-endian.
    Bytes g;
    poner(g, "GIF89a");
    poner16(g, 2);
    poner16(g, 2);
    g.insert(g.end(), {0x91, 0, 0});                                      // 4-entry colour table
    g.insert(g.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});  // red green blue white
    g.insert(g.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 2, 0});                 // index 2 transparent
    // Image descriptor at (0,0), 2 x 2, with no local colour table and no interlace.
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0});
    g.push_back(2);  // minimum code size
    // With minimum code size 2, code 4 is clear and 5 is end of information; indices 0 to 3 give
    // the four pixels in row order.
    const int codigos[] = {4, 0, 4, 1, 4, 2, 4, 3, 5};
    Bytes bits;
    uint32_t acc = 0;
    int n = 0;
    // Packs 3-bit codes least-significant bit first and flushes each byte as it fills: 9 codes
    // make 27 bits, so three bytes leave in the loop and the last 3 bits follow it.
    for (int c : codigos) {
        acc |= uint32_t(c) << n;
        n += 3;
        while (n >= 8) {
            bits.push_back(uint8_t(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    if (n) bits.push_back(uint8_t(acc));
    // The 4 data bytes fit one sub-block, so its length byte comes first; a zero-length block then
    // ends the image and 0x3B ends the file.
    g.push_back(uint8_t(bits.size()));
    g.insert(g.end(), bits.begin(), bits.end());
    g.insert(g.end(), {0, 0x3B});
    return g;
}

// 24-bit BMP. With pixels, w and h must be PW and PH, because the colours come from PATRON;
// without them, only the 54-byte header is written and it claims w x h, as in the 9000 x 9000 file
// (81000000 pixels).
Bytes bmp24(uint32_t w, int32_t h, bool con_pixeles = true) {
    // Each row is padded to a multiple of 4 bytes: w = 3 gives 9 bytes of colour in a 12-byte row.
    const uint32_t fila = (w * 3 + 3) & ~3u;
    const uint32_t tam = con_pixeles ? fila * uint32_t(h) : 0;
    Bytes b;
    poner(b, "BM");
    // File size, a reserved word, then the pixel data offset 54, which is the 14-byte file header
    // plus the 40-byte info header.
    poner32(b, 54 + tam);
    poner32(b, 0);
    poner32(b, 54);
    // Info header size 40, the width, and a positive height, which means rows are stored
    // bottom-up.
    for (uint32_t v : {40u, w, uint32_t(h)}) poner32(b, v);
    poner16(b, 1);
    poner16(b, 24);
    // No compression, the image size, the resolution, and zero palette counts.
    for (uint32_t v : {0u, tam, 2835u, 2835u, 0u, 0u}) poner32(b, v);
    if (!con_pixeles) return b;
    for (int y = h - 1; y >= 0; --y) {  // bottom row first
        for (uint32_t x = 0; x < w; ++x) {
            const Px& p = PATRON[size_t(y) * w + x];
            b.insert(b.end(), {p.b, p.g, p.r});
        }
        // Zero bytes up to the 4-byte row stride.
        b.resize(b.size() + (fila - w * 3));
    }
    return b;
}

// Uncompressed 32-bit DDS: the magic, a 124-byte header written as 31 words, then the pixels.
Bytes dds32() {
    Bytes d;
    poner(d, "DDS ");
    // size, flags, height, width, pitch, depth, mipmaps, 11 reserved, then the pixel format.
    const uint32_t cab[31] = {124, 0x100F, PH, PW, PW * 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0x1000};
    for (uint32_t v : cab) poner32(d, v);
    // The masks put blue in the lowest byte, so in little-endian order each pixel is B, G, R, A.
    for (const Px& p : PATRON) d.insert(d.end(), {p.b, p.g, p.r, p.a});
    return d;
}

// farbfeld: magic, big-endian width and height, then 16-bit big-endian RGBA samples. v is written
// as given, so an empty v gives a header-only file and a short v gives a truncated one.
Bytes farbfeld(uint32_t w, uint32_t h, const std::vector<uint16_t>& v) {
    Bytes f;
    poner(f, "farbfeld");
    poner32be(f, w);
    poner32be(f, h);
    for (uint16_t x : v) f.insert(f.end(), {uint8_t(x >> 8), uint8_t(x)});
    return f;
}

Bytes webp_largo_enorme() {
    // VP8L header alone, 16384 x 16384.
    Bytes w;
    poner(w, "RIFF");
    // The RIFF size counts "WEBP" (4), the chunk header (8), and the 5-byte payload plus one pad
    // byte that keeps chunks at even length (6).
    poner32(w, 4 + 8 + 6);
    poner(w, "WEBPVP8L");
    poner32(w, 5);
    // VP8L signature byte.
    w.push_back(0x2F);
    // Width-1 and height-1 in 14 bits each, both 0x3FFF, so the image claims 16384 x 16384 =
    // 268435456 pixels; the alpha and version bits are zero.
    poner32(w, 0x3FFFu | 0x3FFFu << 14);
    // Pad byte for the odd 5-byte payload.
    w.push_back(0);
    return w;
}

// Writes an image through OpenImageIO with the given channel names; tesela 0 writes scanlines, and
// any other value writes square tiles of that size. An ASSERT failure here only returns from this
// helper, so the test checks HasFatalFailure after building the files.
void oiio_escribir(const fs::path& ruta, const char* formato, int w, int h, std::vector<std::string> canales,
                   OIIO::TypeDesc tipo, const void* datos, int tesela = 0) {
    OIIO::ImageSpec spec(w, h, int(canales.size()), tipo);
    spec.tile_width = spec.tile_height = tesela;
    spec.channelnames = canales;
    // Alpha is the channel named exactly "A", or none (-1), so Y-only and RGB images carry no
    // alpha.
    spec.alpha_channel = -1;
    for (size_t i = 0; i < canales.size(); ++i)
        if (canales[i] == "A") spec.alpha_channel = int(i);
    spec.attribute("oiio:UnassociatedAlpha", 1);  // the values are written as given
    auto out = OIIO::ImageOutput::create(formato);
    ASSERT_TRUE(out) << OIIO::geterror();
    ASSERT_TRUE(out->open(ruta.string(), spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(tipo, datos)) << out->geterror();
    ASSERT_TRUE(out->close());
}

// Two halves, red on the left and blue on the right, for the lossy formats.
constexpr int LW = 32, LH = 16;
// Row-major LW x LH RGB, with columns 0 to 15 red and 16 to 31 blue; the checked points at x 4 and
// 27 lie well away from the seam, where lossy coding blurs the colours.
Bytes mitades_rgb() {
    Bytes b;
    for (int y = 0; y < LH; ++y)
        for (int x = 0; x < LW; ++x) b.insert(b.end(), x < LW / 2 ? std::initializer_list<uint8_t>{255, 0, 0}
                                                                   : std::initializer_list<uint8_t>{0, 0, 255});
    return b;
}

// Lossless animated WebP of two 4 x 4 frames, red at 0 ms and then blue at 100 ms; the table
// expects red, that is, the first frame.
Bytes webp_animado() {
    WebPAnimEncoderOptions op;
    WebPAnimEncoderOptionsInit(&op);
    WebPAnimEncoder* enc = WebPAnimEncoderNew(4, 4, &op);
    WebPConfig cfg;
    WebPConfigInit(&cfg);
    cfg.lossless = 1;
    int t = 0;
    for (Px c : {Px{255, 0, 0, 255}, Px{0, 0, 255, 255}}) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = pic.height = 4;
        Bytes rgba;
        for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
        // Stride 16 bytes: 4 pixels of 4 channels each.
        WebPPictureImportRGBA(&pic, rgba.data(), 16);
        WebPAnimEncoderAdd(enc, &pic, t, &cfg);
        WebPPictureFree(&pic);
        t += 100;
    }
    // Adding a null frame ends the animation and sets the end time of the last frame.
    WebPAnimEncoderAdd(enc, nullptr, t, nullptr);
    WebPData datos;
    WebPDataInit(&datos);
    WebPAnimEncoderAssemble(enc, &datos);
    // Copies the assembled bytes before WebPDataClear releases them.
    Bytes b(datos.bytes, datos.bytes + datos.size);
    WebPDataClear(&datos);
    WebPAnimEncoderDelete(enc);
    return b;
}

// A pixel to check: its position in the loaded picture and its expected RGBA.
struct Punto {
    int x, y;
    Px esperado;
};

// One table row. A non-empty error makes it a failure case; otherwise it is a success case with a
// size and points to check.
struct Caso {
    std::string archivo;
    int ancho = 0, alto = 0;
    std::vector<Punto> puntos;
    // Largest allowed absolute difference per channel; 0 means exact, and lossy formats use 12.
    int tolerancia = 0;
    std::string error;        // when set: the whole text, or its start when `solo_frase`
    bool solo_frase = false;
};

Caso bien(std::string archivo, int ancho, int alto, std::vector<Punto> puntos, int tolerancia = 0) {
    return Caso{std::move(archivo), ancho, alto, std::move(puntos), tolerancia, {}, false};
}
Caso falla(std::string archivo, std::string error, bool solo_frase = false) {
    return Caso{std::move(archivo), 0, 0, {}, 0, std::move(error), solo_frase};
}

// Picks (0,0) red, (2,0) blue, (0,1) white and (1,1) red with alpha 128. con_alfa false forces
// alpha 255 for files written without alpha (BMP, HDR, PPM), which load opaque.
std::vector<Punto> puntos_patron(bool con_alfa = true) {
    std::vector<Punto> v;
    for (int i : {0, 2, 3, 4}) {
        Px p = PATRON[i];
        if (!con_alfa) p.a = 255;
        v.push_back({i % PW, i / PW, p});
    }
    return v;
}

// Messages are compared byte for byte, so these prefixes, including the trailing ", " before the
// cause, must match the loader's text exactly.
const std::string DECOD = "No se pudo decodificar el archivo de imagen, ";
const std::string SIN_FORMATO = DECOD + "The image format could not be determined";
// Every enorme file claims more pixels than this, e.g. 100000 x 100000 = 10000000000.
const std::string ENORME = DECOD + "The image dimensions exceed the limit of 67108864 pixels";
const std::string CARGA_SVG = "No se pudo cargar el archivo SVG, ";

// Owns a fresh directory made by mkdtemp, which replaces XXXXXX with a unique suffix; the
// destructor removes it with all its contents.
class Fixtures {
public:
    Fixtures() {
        char plantilla[] = "/tmp/prueba_img_XXXXXX";
        dir_ = mkdtemp(plantilla);
    }
    ~Fixtures() { fs::remove_all(dir_); }
    fs::path operator/(const std::string& nombre) const { return dir_ / nombre; }

private:
    fs::path dir_;
};

// Writes every input the table names, except the falta files, which must not exist. Several
// contents are copied under other names, so that only the name decides the result.
void escribir_todo(const Fixtures& d) {
    const Bytes p8 = patron8(4);
    const auto p16 = patron16();
    oiio_escribir(d / "p8.png", "png", PW, PH, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8, p8.data());
    oiio_escribir(d / "p16.png", "png", PW, PH, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT16, p16.data());
    // 8-bit grays in row order; the table checks (1,0) = 128 and (2,1) = 32.
    const uint8_t grises[PW * PH] = {0, 128, 255, 64, 192, 32};
    oiio_escribir(d / "gris.png", "png", PW, PH, {"Y"}, OIIO::TypeDesc::UINT8, grises);
    // (Y, A) pairs: (1,0) is gray 128 with alpha 0, and (2,0) is gray 255 with alpha 64.
    const uint8_t gris_alfa[PW * PH * 2] = {0, 255, 128, 0, 255, 64, 64, 255, 192, 128, 32, 255};
    oiio_escribir(d / "grisalfa.png", "png", PW, PH, {"Y", "A"}, OIIO::TypeDesc::UINT8, gris_alfa);
    // Palette red, green, blue, white; tRNS: green half, blue clear, white opaque.
    escribir(d / "paleta.png", png_a_mano(2, 2, 3, {0, 0, 1, 0, 2, 3}, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255},
                                          {255, 128, 0}));
    // The header alone (and a token IDAT), claiming 100000 x 100000.
    escribir(d / "enorme.png", png_a_mano(100000, 100000, 6, {0}));

    const Bytes mitades = mitades_rgb();
    oiio_escribir(d / "foto.jpg", "jpeg", LW, LH, {"R", "G", "B"}, OIIO::TypeDesc::UINT8, mitades.data());
    // The same JPEG under upper- and mixed-case extensions, which the table expects to load like
    // foto.jpg.
    fs::copy_file(d / "foto.jpg", d / "FOTO.JPG");
    fs::copy_file(d / "foto.jpg", d / "foto.JpEg");
    const Bytes gris_liso(LW * LH, 128);
    oiio_escribir(d / "gris.jpeg", "jpeg", LW, LH, {"Y"}, OIIO::TypeDesc::UINT8, gris_liso.data());
    // PNG bytes under a .jpg name; the table expects a JPEG decoding error, so the extension, not
    // the content, picks the decoder.
    fs::copy_file(d / "p8.png", d / "png.jpg");

    escribir(d / "p.gif", gif_a_mano());
    // A 20000 x 20000 logical screen, which the GIF reader would allocate whole while opening.
    Bytes gif_enorme = gif_a_mano();
    // Bytes 6 to 9 are the little-endian screen width and height: 0x4E20 = 20000 each.
    gif_enorme[6] = gif_enorme[8] = 0x20;
    gif_enorme[7] = gif_enorme[9] = 0x4E;
    escribir(d / "enorme.gif", gif_enorme);

    uint8_t* salida = nullptr;
    // Lossless RGBA with stride PW*4; the returned buffer is released with WebPFree after copying.
    size_t n = WebPEncodeLosslessRGBA(p8.data(), PW, PH, PW * 4, &salida);
    escribir(d / "p.webp", Bytes(salida, salida + n));
    WebPFree(salida);
    // Lossy at quality 90, which the table accepts within 12.
    n = WebPEncodeRGB(mitades.data(), LW, LH, LW * 3, 90, &salida);
    escribir(d / "foto.webp", Bytes(salida, salida + n));
    WebPFree(salida);
    escribir(d / "anim.webp", webp_animado());
    escribir(d / "enorme.webp", webp_largo_enorme());

    escribir(d / "p.bmp", bmp24(PW, PH));
    escribir(d / "enorme.bmp", bmp24(9000, 9000, false));
    oiio_escribir(d / "p.ico", "ico", PW, PH, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8, p8.data());
    oiio_escribir(d / "p.tif", "tiff", PW, PH, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT16, p16.data());
    oiio_escribir(d / "gris.tiff", "tiff", PW, PH, {"Y"}, OIIO::TypeDesc::UINT8, grises);
    oiio_escribir(d / "p.tga", "targa", PW, PH, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8, p8.data());
    escribir(d / "p.dds", dds32());

    // HDR gets RGB only, so its points are opaque, with tolerance 1 for float rounding.
    std::vector<float> hdr, exr;
    for (const Px& p : PATRON) {
        for (uint8_t v : {p.r, p.g, p.b}) hdr.push_back(v / 255.0f);
        const float a = p.a / 255.0f;  // EXR keeps colour premultiplied
        // For pixel 4, red is stored as 1.0 * 128/255 ≈ 0.502 with alpha 0.502; the table expects
        // 255, 0, 0, 128 back.
        for (uint8_t v : {p.r, p.g, p.b}) exr.push_back(v / 255.0f * a);
        exr.push_back(a);
    }
    oiio_escribir(d / "p.hdr", "hdr", PW, PH, {"R", "G", "B"}, OIIO::TypeDesc::FLOAT, hdr.data());
    oiio_escribir(d / "p.exr", "openexr", PW, PH, {"R", "G", "B", "A"}, OIIO::TypeDesc::FLOAT, exr.data());
    // Tiled files take the whole-picture read.
    oiio_escribir(d / "teselas.exr", "openexr", PW, PH, {"R", "G", "B", "A"}, OIIO::TypeDesc::FLOAT, exr.data(), 16);
    oiio_escribir(d / "teselas.tif", "tiff", PW, PH, {"R", "G", "B", "A"}, OIIO::TypeDesc::UINT8, p8.data(), 16);

    // PNM family. P4 rows: 1 is black.
    Bytes pbm;
    poner(pbm, "P4\n3 2\n");
    // Bits 101 for row 0 (black, white, black) and 010 for row 1, each row padded to a whole byte.
    pbm.insert(pbm.end(), {0b10100000, 0b01000000});
    escribir(d / "p.pbm", pbm);
    Bytes pgm;
    poner(pgm, "P5\n3 2\n65535\n");
    // Big-endian 16-bit samples equal to grises times 257 (128 → 32896, 32 → 8224), so they read
    // back as the 8-bit grays.
    for (uint16_t v : {0, 32896, 65535, 16448, 49344, 8224}) pgm.insert(pgm.end(), {uint8_t(v >> 8), uint8_t(v)});
    escribir(d / "p16.pgm", pgm);
    Bytes ppm;
    poner(ppm, "P6\n3 2\n255\n");
    const Bytes rgb = patron8(3);
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    escribir(d / "p.ppm", ppm);
    escribir(d / "enorme.ppm", std::string("P6\n100000 100000\n255\n"));
    Bytes pam;
    // The comment line exercises comment skipping in PAM headers.
    poner(pam, "P7\n# comentario\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    pam.insert(pam.end(), p8.begin(), p8.end());
    escribir(d / "p.pam", pam);
    escribir(d / "p7.ppm", pam);  // one family: P7 inside .ppm is still PAM
    Bytes pam16;
    poner(pam16, "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n");
    // Two big-endian gray-alpha pixels: gray 0x8080 with alpha 0xFFFF, then gray 0xFFFF with alpha
    // 0x8080, that is, 128/255 and 255/128 at 8 bits.
    pam16.insert(pam16.end(), {0x80, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x80});
    escribir(d / "ga16.pam", pam16);
    escribir(d / "enorme.pam", std::string("P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 255\nENDHDR\n"));

    escribir(d / "p.ff", farbfeld(PW, PH, p16));
    // The same farbfeld under the long extension.
    fs::copy_file(d / "p.ff", d / "p.farbfeld");
    escribir(d / "enorme.ff", farbfeld(100000, 100000, {}));
    Bytes corto_ff = farbfeld(PW, PH, p16);
    // Drops the last 2 bytes, the alpha sample of the last pixel.
    corto_ff.resize(corto_ff.size() - 2);
    escribir(d / "corto.ff", corto_ff);

    const qoi_desc desc{PW, PH, 4, QOI_SRGB};
    // qoi_write returns the number of bytes written, or 0 when it fails.
    ASSERT_GT(qoi_write((d / "p.qoi").c_str(), p8.data(), &desc), 0);
    Bytes qoi = leer(d / "p.qoi");
    // Cutting 5 bytes leaves the file ending inside its 8-byte end marker.
    qoi.resize(qoi.size() - 5);
    escribir(d / "corto.qoi", qoi);
    Bytes qoi_enorme;
    poner(qoi_enorme, "qoif");
    poner32be(qoi_enorme, 100000);
    poner32be(qoi_enorme, 100000);
    // Channels 4, colourspace 0, then the 8-byte end marker (seven zeros and a one), with no pixel
    // data between them.
    qoi_enorme.insert(qoi_enorme.end(), {4, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    escribir(d / "enorme.qoi", qoi_enorme);

    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">)"
        R"(<rect width="15" height="20" fill="#ff0000"/>)"
        R"(<rect x="15" width="15" height="20" fill="#0000ff" fill-opacity="0.5"/></svg>)";
    escribir(d / "p.svg", svg);
    // The same document under .SVG, which the table expects to fail as an unknown format, not to
    // load as SVG.
    escribir(d / "p.SVG", svg);
    // Only a viewBox; the table expects a 40 x 10 picture taken from it.
    escribir(d / "caja.svg", std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 10">)"
                                         R"(<rect width="40" height="10" fill="#00ff00"/></svg>)"));
    // A fractional size that the table expects as 11 x 4, fully transparent.
    escribir(d / "fraccion.svg",
             std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10.6" height="4.4"></svg>)"));
    // A document that names a file beside it: loading from memory does not follow it.
    escribir(d / "externa.svg",
             std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                         R"(width="3" height="2"><image width="3" height="2" xlink:href="p8.png"/></svg>)"));
    escribir(d / "enorme.svg",
             std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000"></svg>)"));
    escribir(d / "vacio.svg", std::string());
    escribir(d / "roto.svg", std::string("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"));

    // PNG bytes under .avif; the expected message names Avif, the format taken from the name.
    fs::copy_file(d / "p8.png", d / "x.avif");
    fs::copy_file(d / "p8.png", d / "sinextension");
    // A name that is only a dot and a word counts as having no extension, so SIN_FORMATO is
    // expected.
    fs::copy_file(d / "p8.png", d / ".png");
    fs::create_directory(d / "carpeta.png");

    // Phone photos: the same halves stored sideways or upside down, with the
    // EXIF orientation that says how to stand them up.
    for (int o : {3, 6, 8}) {
        OIIO::ImageSpec spec(LW, LH, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("Orientation", o);
        auto out = OIIO::ImageOutput::create("jpeg");
        ASSERT_TRUE(out && out->open((d / ("girada" + std::to_string(o) + ".jpg")).string(), spec));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, mitades.data()));
        out->close();
    }
    // Files that are not files: a FIFO with no writer, on every road, and a device.
    for (const char* tubo : {"tubo.ico", "tubo.png", "tubo.svg"}) ASSERT_EQ(mkfifo((d / tubo).c_str(), 0600), 0);
    // A symbolic link to an endless device that carries an image name.
    fs::create_symlink("/dev/zero", d / "cero.tga");
}

std::vector<Caso> casos() {
    const auto patron = puntos_patron();
    const auto opaco = puntos_patron(false);
    const Px rojo{255, 0, 0, 255}, azul{0, 0, 255, 255};
    // Points on row 8 at x 4 and 27, each well inside its half.
    const std::vector<Punto> mitades = {{4, 8, rojo}, {27, 8, azul}};
    // Builds a gray pixel with optional alpha, opaque by default.
    auto gris = [](uint8_t v, uint8_t a = 255) { return Px{v, v, v, a}; };
    return {
        bien("p8.png", PW, PH, patron),
        bien("p16.png", PW, PH, patron),
        bien("gris.png", PW, PH, {{1, 0, gris(128)}, {2, 1, gris(32)}}),
        bien("grisalfa.png", PW, PH, {{0, 0, gris(0)}, {1, 0, gris(128, 0)}, {2, 0, gris(255, 64)}}),
        bien("paleta.png", 2, 2, {{0, 0, rojo}, {1, 0, {0, 255, 0, 128}}, {0, 1, {0, 0, 255, 0}}, {1, 1, gris(255)}}),
        bien("foto.jpg", LW, LH, mitades, 12),
        bien("FOTO.JPG", LW, LH, mitades, 12),
        bien("foto.JpEg", LW, LH, mitades, 12),
        bien("gris.jpeg", LW, LH, {{5, 5, gris(128)}}, 2),
        bien("p.gif", 2, 2, {{0, 0, rojo}, {1, 0, {0, 255, 0, 255}}, {0, 1, {0, 0, 0, 0}}, {1, 1, gris(255)}}),
        bien("p.webp", PW, PH, patron),
        bien("foto.webp", LW, LH, mitades, 12),
        bien("anim.webp", 4, 4, {{0, 0, rojo}, {3, 3, rojo}}),
        bien("p.bmp", PW, PH, opaco),
        bien("p.ico", PW, PH, patron),
        bien("p.tif", PW, PH, patron),
        bien("gris.tiff", PW, PH, {{1, 0, gris(128)}, {0, 1, gris(64)}}),
        bien("p.tga", PW, PH, patron),
        bien("p.dds", PW, PH, patron),
        bien("p.hdr", PW, PH, opaco, 1),
        bien("p.exr", PW, PH, patron, 1),
        bien("teselas.exr", PW, PH, patron, 1),
        bien("teselas.tif", PW, PH, patron),
        bien("p.pbm", PW, PH, {{0, 0, gris(0)}, {1, 0, gris(255)}, {1, 1, gris(0)}, {2, 1, gris(255)}}),
        bien("p16.pgm", PW, PH, {{1, 0, gris(128)}, {2, 1, gris(32)}}),
        bien("p.ppm", PW, PH, opaco),
        bien("p.pam", PW, PH, patron),
        bien("p7.ppm", PW, PH, patron),
        bien("ga16.pam", 2, 1, {{0, 0, gris(128, 255)}, {1, 0, gris(255, 128)}}),
        bien("p.ff", PW, PH, patron),
        bien("p.farbfeld", PW, PH, patron),
        bien("p.qoi", PW, PH, patron),
        bien("p.svg", 30, 20, {{5, 10, rojo}, {25, 10, {0, 0, 255, 128}}}, 1),
        bien("caja.svg", 40, 10, {{20, 5, {0, 255, 0, 255}}}),
        bien("fraccion.svg", 11, 4, {{0, 0, {0, 0, 0, 0}}}),
        bien("externa.svg", 3, 2, {{0, 0, {0, 0, 0, 0}}, {1, 1, {0, 0, 0, 0}}}),
        // Left half red, right half blue once upright.
        bien("girada3.jpg", LW, LH, {{4, 8, azul}, {27, 8, rojo}}, 12),
        bien("girada6.jpg", LH, LW, {{8, 4, rojo}, {8, 27, azul}}, 12),
        bien("girada8.jpg", LH, LW, {{8, 4, azul}, {8, 27, rojo}}, 12),

        falla("p.SVG", SIN_FORMATO),
        falla("png.jpg", DECOD, true),
        falla("x.avif", DECOD + "The image format Avif is not supported"),
        falla("falta.png", "No se pudo abrir el archivo de imagen, No such file or directory"),
        falla("falta.svg", "No se pudo abrir el archivo SVG, No such file or directory"),
        falla("sinextension", SIN_FORMATO),
        falla("falta_sinextension", "No se pudo abrir el archivo de imagen, No such file or directory"),
        falla(".png", SIN_FORMATO),
        falla("carpeta.png", DECOD + "Is a directory"),
        falla("tubo.ico", DECOD + "Not a regular file"),
        falla("tubo.png", DECOD + "Not a regular file"),
        falla("tubo.svg", "No se pudo leer el archivo local, Not a regular file"),
        falla("cero.tga", DECOD + "Not a regular file"),
        // A NUL byte would cut the path to another file: refused.
        falla(std::string("p8.png\0.jpg", 11), "No se pudo abrir el archivo de imagen, Invalid argument"),
        falla("vacio.svg", CARGA_SVG, true),
        falla("roto.svg", CARGA_SVG, true),
        falla("corto.qoi", DECOD, true),
        falla("corto.ff", DECOD + "Truncated farbfeld data"),
        falla("enorme.png", ENORME),
        falla("enorme.bmp", ENORME),
        falla("enorme.gif", ENORME),
        falla("enorme.ppm", ENORME),
        falla("enorme.pam", ENORME),
        falla("enorme.ff", ENORME),
        falla("enorme.qoi", ENORME),
        falla("enorme.webp", ENORME),
        falla("enorme.svg", CARGA_SVG + "The SVG document's size exceeds the limit of 67108864 pixels"),
    };
}

// Builds all files, then loads each case and compares either the error text or the size and sample
// pixels.
TEST(CargarImagen, TablaDeFormatosYFallos) {
    Fixtures dir;
    escribir_todo(dir);
    // ASSERT failures inside the helpers only return from them, so this stops the test if any
    // input could not be written.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    for (const Caso& c : casos()) {
        // Labels every failure below with the file name.
        SCOPED_TRACE(c.archivo);
        auto r = cargar_imagen((dir / c.archivo).string());
        if (!c.error.empty()) {
            // A load that should have failed is reported with its size, and the loop goes on.
            if (r.ok()) {
                ADD_FAILURE() << "loaded, " << r->ancho << "x" << r->alto;
                continue;
            }
            // The error must start with the phrase and also be longer, the extra text being the
            // cause.
            if (c.solo_frase) {
                EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
                EXPECT_GT(r.error().size(), c.error.size()) << "the cause is missing";
            } else {
                EXPECT_EQ(r.error(), c.error);
            }
            continue;
        }
        if (!r.ok()) {
            ADD_FAILURE() << r.error();
            continue;
        }
        EXPECT_EQ(r->ancho, c.ancho);
        EXPECT_EQ(r->alto, c.alto);
        // ASSERT ends the test on a wrong buffer size, so the indexing below stays in bounds.
        ASSERT_EQ(r->rgba.size(), size_t(r->ancho) * size_t(r->alto) * 4);
        for (const Punto& p : c.puntos) {
            // Keeps a wrong width or height from sending the read outside the buffer.
            if (p.x >= r->ancho || p.y >= r->alto) {
                ADD_FAILURE() << "point out of the picture";
                continue;
            }
            // Row-major with 4 bytes per pixel: (27,8) in a 32-wide picture starts at (8*32+27)*4
            // = 1132.
            const uint8_t* v = &r->rgba[(size_t(p.y) * size_t(r->ancho) + size_t(p.x)) * 4];
            const uint8_t e[4] = {p.esperado.r, p.esperado.g, p.esperado.b, p.esperado.a};
            // "RGBA"[k] names the channel in the failure message.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(int(v[k]), int(e[k]), c.tolerancia)
                    << "pixel (" << p.x << "," << p.y << ") channel " << "RGBA"[k];
        }
    }
}

}  // namespace
