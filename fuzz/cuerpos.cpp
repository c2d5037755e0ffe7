// Feeds arbitrary bytes to the split of a message and to the reading of its
// body as each of the three records, and to the frame's receiving, cut into
// reads of varying sizes (several frames in one read, a frame across many). Besides the sanitizers, it checks that the messages are exactly
// the input cut at its terminators, that every reply body is safe to frame
// and every error text is valid UTF-8.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/texto.h"
#include "librerias/ouroboros/trama.h"
#include "modelo/cuerpo.h"
#include "modelo/metodos.h"

namespace {

using namespace talmira;

void comprobar_respuesta(const std::string& texto) {
    if (!json::es_utf8_valido(texto)) __builtin_trap();
    std::string cuerpo;
    cuerpo_a_json(cuerpo, texto);
    if (cuerpo.size() != largo_json(texto)) __builtin_trap();
    for (char c : cuerpo)
        if (c == '\t' || c == '\x17' || c == '\n') __builtin_trap();
}

template <class T>
void leer(std::string_view cuerpo) {
    auto r = json_a_cuerpo<T>(cuerpo);
    if (!r.ok()) comprobar_respuesta(r.error());
}

void probar_mensaje(const std::string& mensaje) {
    auto separado = separar_mensaje(mensaje);
    if (!separado.ok()) {
        comprobar_respuesta(separado.error());
        return;
    }
    const std::string_view cuerpo = separado->cuerpo();
    if (cuerpo.find('\t') != std::string_view::npos) __builtin_trap();
    leer<InfCuenta>(cuerpo);
    leer<std::vector<InfoPic>>(cuerpo);
    leer<ConfiguracionTalmira>(cuerpo);
    comprobar_respuesta(texto_metodo_inexistente(separado->cabecera));
    const std::string r = responder_sin_efectos(mensaje);
    if (r.empty() || r.back() != '\x17' || std::count(r.begin(), r.end(), '\x17') != 1) __builtin_trap();
}

// The stream in reads whose sizes the first bytes of the input choose.
class FuenteMemoria final : public FuenteBytes {
public:
    FuenteMemoria(std::string_view datos, std::string_view tamanos) : datos_(datos), tamanos_(tamanos) {}
    Resultado<size_t> recibir(char* destino, size_t capacidad) override {
        if (cortada_) return Fallo{"cortada"};
        size_t n = 1 + (tamanos_.empty() ? capacidad : static_cast<unsigned char>(tamanos_[i_++ % tamanos_.size()]) * 37u);
        n = std::min({n, capacidad, datos_.size()});
        std::memcpy(destino, datos_.data(), n);
        datos_.remove_prefix(n);
        return n;
    }
    void cortar() override { cortada_ = true; }

private:
    std::string_view datos_, tamanos_;
    size_t i_ = 0;
    bool cortada_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    const std::string_view entrada(reinterpret_cast<const char*>(datos), n);

    // The whole input as one message.
    probar_mensaje(std::string(entrada));

    // The same bytes as a stream, in reads whose sizes its own bytes choose:
    // each message is what lies between two terminators.
    FuenteMemoria fuente(entrada, entrada);
    EstadoRecepcion estado;
    std::string_view esperado = entrada;
    for (int mensajes = 0;; ++mensajes) {
        auto m = recibir_mensaje(fuente, estado);
        if (!m.ok()) {
            if (!esperado.empty() || m.error() != "Ya no se recibirá ningun mensaje") __builtin_trap();
            break;
        }
        const size_t fin = esperado.find('\x17');
        if (esperado.substr(0, fin) != *m) __builtin_trap();
        esperado.remove_prefix(fin == std::string_view::npos ? esperado.size() : fin + 1);
        if (mensajes > 0 && mensajes < 4) probar_mensaje(*m);
    }
    return 0;
}
