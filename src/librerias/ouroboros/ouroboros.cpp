#include "librerias/ouroboros/ouroboros.h"

namespace talmira {

namespace {

class FuenteSocket final : public FuenteBytes {
public:
    explicit FuenteSocket(const Socket& s) : s_(s) {}
    Resultado<size_t> recibir(char* destino, size_t capacidad) override { return s_.recibir(destino, capacidad); }
    void cortar() override { cortar_conexion(s_); }

private:
    const Socket& s_;
};

}  // namespace

Resultado<size_t> enviar_mensaje(const Socket& conexion, std::string mensaje) {
    mensaje.push_back(TERMINADOR);
    return enviar_trama(conexion, mensaje);
}

Resultado<size_t> enviar_trama(const Socket& conexion, std::string_view trama) {
    size_t enviados = 0;
    while (enviados < trama.size()) {
        auto n = conexion.enviar(trama.data() + enviados, trama.size() - enviados);
        if (!n) {
            cortar_conexion(conexion);
            return Fallo{"Escritura TCP fallida: " + n.error()};
        }
        enviados += n.valor();
    }
    return enviados;
}

Resultado<std::string> recibir_mensaje(const Socket& conexion, EstadoRecepcion& estado, ReservaMemoria* reserva) {
    FuenteSocket fuente(conexion);
    return recibir_de(fuente, estado, reserva);
}

void cortar_conexion(const Socket& conexion) { conexion.apagar(); }

}  // namespace talmira
