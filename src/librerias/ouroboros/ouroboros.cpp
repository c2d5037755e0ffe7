#include "librerias/ouroboros/ouroboros.h"

#include <chrono>

namespace talmira {

Resultado<size_t> FuenteSocket::recibir(char* destino, size_t capacidad) { return s_.recibir(destino, capacidad); }

void FuenteSocket::cortar() { cortar_conexion(s_); }

Resultado<size_t> enviar_mensaje(const Socket& conexion, std::string_view mensaje) {
    // A send cut short by a signal is sent on; one that lasted the whole
    // send time-out and is still cut short was ended by it.
    const auto espera = conexion.espera_escritura();
    const auto limite = espera ? espera.valor() : std::chrono::milliseconds{0};
    size_t enviados = 0;
    while (enviados < mensaje.size()) {
        const auto antes = std::chrono::steady_clock::now();
        auto n = conexion.enviar(mensaje.data() + enviados, mensaje.size() - enviados);
        if (!n) {
            cortar_conexion(conexion);
            return Fallo{"Escritura TCP fallida: " + n.error()};
        }
        enviados += n.valor();
        if (enviados < mensaje.size() && limite.count() > 0 && std::chrono::steady_clock::now() - antes >= limite) {
            cortar_conexion(conexion);
            return Fallo{"Escritura TCP fallida: " + texto_espera_vencida()};
        }
    }
    return enviados;
}

void cortar_conexion(const Socket& conexion) { conexion.apagar(); }

}  // namespace talmira
