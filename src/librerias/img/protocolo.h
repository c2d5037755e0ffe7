#pragma once
// What the display and a decoder process say to each other, one packet each
// way per picture. The pixels travel in sealed shared memory sent with the
// reply; everything else fits in the packet.

#include <cstdint>
#include <cstddef>

namespace talmira::protocolo {

inline constexpr uint32_t MARCA_PETICION = 0x54414c31;   // "TAL1"
inline constexpr uint32_t MARCA_RESPUESTA = 0x54414c32;  // "TAL2"
inline constexpr uint32_t MARCA_LISTO = 0x54414c33;      // "TAL3": the decoder has started
inline constexpr size_t MAX_RUTA = 16384;
inline constexpr size_t MAX_ERROR = 4096;
inline constexpr int CANAL = 3;  // the decoder's descriptor of its socket

struct Peticion {
    uint32_t marca = MARCA_PETICION;
    int32_t ancho = 0, alto = 0, limite_textura = 0;  // target pixels
    uint32_t largo_ruta = 0;                         // the path follows
};

struct Respuesta {
    uint32_t marca = MARCA_RESPUESTA;
    uint32_t correcta = 0;  // 1: pixels sent with it; 0: the error text follows
    int32_t ancho_original = 0, alto_original = 0;
    int32_t recorte_x = 0, recorte_y = 0, recorte_ancho = 0, recorte_alto = 0;
    int32_t ancho = 0, alto = 0;
    uint32_t largo_error = 0;
};

}  // namespace talmira::protocolo
