// SVG through librsvg and cairo. The document is parsed from bytes in memory
// with no base file, so references to other files are not followed.

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "librerias/img/internos.h"

namespace talmira::img {
namespace {

// This resolution turns absolute lengths such as millimetres or points into pixels.
constexpr double DPI = 96.0;
// This is the longest side accepted for the cairo surface, checked before one is created.
constexpr int MAX_LADO_CAIRO = 32767;

// Takes ownership of the error and frees it. With no error or no message, the fallback text is
// returned instead.
std::string texto_de(GError* error, const char* si_no_hay) {
    std::string texto = error && error->message ? error->message : si_no_hay;
    quitar_blancos_finales(texto);
    if (error) g_error_free(error);
    return texto;
}

struct LiberaGObject {
    void operator()(gpointer p) const { g_object_unref(p); }
};

}  // namespace

Resultado<ImagenColor> renderizar_svg(Bytes datos, const Objetivo& objetivo) {
    // A non-null pointer is handed over even for an empty span, whose data() may be null.
    static const guint8 vacio = 0;
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, LiberaGObject> doc(
        rsvg_handle_new_from_data(datos.empty() ? &vacio : datos.data(), datos.size(), &error));
    if (!doc) return Fallo{texto_de(error, "The SVG document could not be parsed")};
    rsvg_handle_set_dpi(doc.get(), DPI);

    // The document's own size; the viewBox when it has none in absolute units.
    double ancho = 0, alto = 0;
    // When the width and height cannot be resolved to pixels, the viewBox's width and height stand
    // in for them.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(doc.get(), &ancho, &alto)) {
        gboolean tiene_ancho = false, tiene_alto = false, tiene_caja = false;
        RsvgLength la{}, lh{};
        RsvgRectangle caja{};
        rsvg_handle_get_intrinsic_dimensions(doc.get(), &tiene_ancho, &la, &tiene_alto, &lh, &tiene_caja, &caja);
        if (!tiene_caja) return Fallo{"The SVG document has neither a size nor a viewBox"};
        ancho = caja.width;
        alto = caja.height;
    }
    const double w = std::round(ancho), h = std::round(alto);
    // Rounding comes first, so a document 0.4 pixels wide fails here; NaN and infinity fail too.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1) return Fallo{"The SVG document has no area"};
    if (w > MAX_LADO_CAIRO || h > MAX_LADO_CAIRO || !tamano_admitido(uint64_t(w), uint64_t(h)))
        return Fallo{"The SVG document's size exceeds the limit of 67108864 pixels"};

    // Rendered straight at the scale that covers the target, when that is smaller.
    double escala = 1.0;
    // The larger ratio covers the target, and the cap of 1 never enlarges. A 1000 x 500 document
    // for a 200 x 200 target gets max(0.2, 0.4) = 0.4 and renders at 400 x 200.
    if (objetivo.ancho >= 1 && objetivo.alto >= 1) escala = std::min(1.0, std::max(objetivo.ancho / w, objetivo.alto / h));
    const int W = std::max(1, int(std::lround(w * escala))), H = std::max(1, int(std::lround(h * escala)));
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> sup(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H), &cairo_surface_destroy);
    if (cairo_surface_status(sup.get()) != CAIRO_STATUS_SUCCESS)
        return Fallo{cairo_status_to_string(cairo_surface_status(sup.get()))};
    {
        // The context lives only in this block, so it is destroyed before the pixels are read.
        std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(sup.get()), &cairo_destroy);
        // The viewport is the whole surface, so the document is scaled to W x H.
        const RsvgRectangle vista{0, 0, double(W), double(H)};
        if (!rsvg_handle_render_document(doc.get(), cr.get(), &vista, &error))
            return Fallo{texto_de(error, "The SVG document could not be rendered")};
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return Fallo{cairo_status_to_string(cairo_status(cr.get()))};
    }
    cairo_surface_flush(sup.get());

    // Cairo keeps premultiplied native-endian ARGB words; we hand out straight RGBA bytes.
    ImagenColor img{W, H, std::vector<uint8_t>(size_t(W) * H * 4)};
    const uint8_t* base = cairo_image_surface_get_data(sup.get());
    // Rows may be padded, so each row is found through the stride, not through W * 4.
    const int paso = cairo_image_surface_get_stride(sup.get());
    for (int y = 0; y < H; ++y) {
        const auto* fila = reinterpret_cast<const uint32_t*>(base + size_t(y) * paso);
        uint8_t* o = &img.rgba[size_t(y) * W * 4];
        for (int x = 0; x < W; ++x, o += 4) {
            const uint32_t p = fila[x];
            const uint32_t a = p >> 24;
            // A fully transparent pixel has no colour to recover, so it becomes all zeros.
            if (a == 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // This undoes the premultiplication with rounding: a = 128 and r = 64 give (16320 +
            // 64) / 128 = 128. The cap holds when a channel exceeds its alpha.
            o[0] = uint8_t(std::min<uint32_t>(255, (r * 255 + a / 2) / a));
            o[1] = uint8_t(std::min<uint32_t>(255, (g * 255 + a / 2) / a));
            o[2] = uint8_t(std::min<uint32_t>(255, (b * 255 + a / 2) / a));
            o[3] = uint8_t(a);
        }
    }
    return img;
}

}  // namespace talmira::img
