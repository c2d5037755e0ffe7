// Feeds arbitrary bytes to the split of a message and to the reading of its
// body as each of the three records. Besides the sanitizers, it checks that
// every reply body is safe to frame and every error text is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/texto.h"
#include "librerias/ouroboros/ouroboros.h"
#include "modelo/cuerpo.h"

namespace {

using namespace talmira;

void comprobar_respuesta(const std::string& texto) {
    if (!json::es_utf8_valido(texto)) __builtin_trap();
    auto cuerpo = cuerpo_a_json(texto);
    if (!cuerpo.ok()) __builtin_trap();
    for (char c : *cuerpo)
        if (c == '\t' || c == '\x17' || c == '\n') __builtin_trap();
}

template <class T>
void leer(const std::string& cuerpo) {
    auto r = json_a_cuerpo<T>(cuerpo);
    if (!r.ok()) comprobar_respuesta(r.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    std::string mensaje(reinterpret_cast<const char*>(datos), n);
    auto separado = separar_mensaje(mensaje);
    if (!separado.ok()) {
        comprobar_respuesta(separado.error());
        return 0;
    }
    const std::string& cuerpo = separado->cuerpo;
    leer<InfCuenta>(cuerpo);
    leer<std::vector<InfoPic>>(cuerpo);
    leer<ConfiguracionTalmira>(cuerpo);
    comprobar_respuesta(texto_metodo_inexistente(separado->cabecera));
    return 0;
}
