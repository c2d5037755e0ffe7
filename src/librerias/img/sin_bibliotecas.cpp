// Builds without the picture libraries (TALMIRA_IMG off) keep their own
// readers; every format that needs a library fails with the decode text.

#include "librerias/img/internos.h"

namespace talmira::img {

Resultado<ImagenColor> decodificar_oiio(const char*, Bytes, const std::string&) {
    return Fallo{CAUSA_SIN_BIBLIOTECA};
}
Resultado<ImagenColor> decodificar_webp(Bytes) { return Fallo{CAUSA_SIN_BIBLIOTECA}; }
Resultado<ImagenColor> renderizar_svg(Bytes, const Objetivo&) { return Fallo{CAUSA_SIN_BIBLIOTECA}; }

}  // namespace talmira::img
