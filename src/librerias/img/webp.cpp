// WebP through libwebp (OpenImageIO premultiplies WebP alpha whatever it is
// told). Animated files give their first frame, through the demux library.

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "librerias/img/internos.h"

namespace talmira::img {
namespace {

// Turns a libwebp status into the cause that is reported. Values outside the listed codes get the
// generic text at the end.
const char* texto_estado(VP8StatusCode estado) {
    switch (estado) {
        case VP8_STATUS_OK: return "OK";
        case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoder: out of memory";
        case VP8_STATUS_INVALID_PARAM: return "WebP decoder: invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "WebP decoder: bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP decoder: unsupported feature";
        case VP8_STATUS_SUSPENDED: return "WebP decoder: suspended";
        case VP8_STATUS_USER_ABORT: return "WebP decoder: aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP decoder: not enough data";
    }
    return "WebP decoder: unknown error";
}

// Decodes only the first frame of an animation, which the animation decoder composes onto the full
// canvas.
Resultado<ImagenColor> primer_cuadro(Bytes datos) {
    WebPData entrada{datos.data(), datos.size()};
    WebPAnimDecoderOptions opciones;
    // Fails when the linked library's interface does not match the headers.
    if (!WebPAnimDecoderOptionsInit(&opciones)) return Fallo{"WebP decoder: version mismatch"};
    opciones.color_mode = MODE_RGBA;  // straight alpha
    opciones.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> dec(WebPAnimDecoderNew(&entrada, &opciones),
                                                                           &WebPAnimDecoderDelete);
    if (!dec) return Fallo{"WebP decoder: invalid animation"};
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(dec.get(), &info)) return Fallo{"WebP decoder: invalid animation"};
    // The canvas is checked again here, before any frame is decoded.
    if (!tamano_admitido(info.canvas_width, info.canvas_height)) return Fallo{CAUSA_DEMASIADO_GRANDE};
    uint8_t* cuadro = nullptr;
    int marca = 0;
    // The frame stays owned by the decoder and ends with it, so it is copied out before dec is
    // deleted on return.
    if (!WebPAnimDecoderGetNext(dec.get(), &cuadro, &marca)) return Fallo{"WebP decoder: invalid animation frame"};
    ImagenColor img{int(info.canvas_width), int(info.canvas_height), {}};
    img.rgba.assign(cuadro, cuadro + size_t(info.canvas_width) * info.canvas_height * 4);
    return img;
}

}  // namespace

Resultado<ImagenColor> decodificar_webp(Bytes datos) {
    WebPBitstreamFeatures rasgos;
    // Only the headers are read here, so the size limits apply before any pixel memory exists.
    const VP8StatusCode estado = WebPGetFeatures(datos.data(), datos.size(), &rasgos);
    if (estado != VP8_STATUS_OK) return Fallo{texto_estado(estado)};
    // For extended files these are the canvas size: checked before anything is allocated.
    if (rasgos.width <= 0 || rasgos.height <= 0) return Fallo{CAUSA_SIN_PIXELES};
    if (!tamano_admitido(uint64_t(rasgos.width), uint64_t(rasgos.height))) return Fallo{CAUSA_DEMASIADO_GRANDE};
    // Animated files take the demux path, which yields the first frame; all others decode straight
    // into the result.
    if (rasgos.has_animation) return primer_cuadro(datos);

    ImagenColor img{rasgos.width, rasgos.height, std::vector<uint8_t>(size_t(rasgos.width) * rasgos.height * 4)};
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Fallo{"WebP decoder: version mismatch"};
    config.output.colorspace = MODE_RGBA;  // straight alpha
    // The decoder writes into the vector allocated above instead of a buffer of its own, with the
    // stride and size bounding its writes.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = img.rgba.data();
    config.output.u.RGBA.stride = rasgos.width * 4;
    config.output.u.RGBA.size = img.rgba.size();
    const VP8StatusCode decodificado = WebPDecode(datos.data(), datos.size(), &config);
    // With external memory, this frees only what the decoder kept internally; the pixels in img
    // stay.
    WebPFreeDecBuffer(&config.output);
    if (decodificado != VP8_STATUS_OK) return Fallo{texto_estado(decodificado)};
    return img;
}

}  // namespace talmira::img
