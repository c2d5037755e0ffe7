#pragma once
// The till's message frame on a TCP stream: cabecera, TAB, cuerpo (JSON), 0x17.
// No length field: a message ends at its terminator.

#include <cstddef>
#include <string_view>

#include "comun/resultado.h"
#include "librerias/ouroboros/trama.h"
#include "plataforma/sistema/red.h"

namespace talmira {

// A TCP stream as recibir_mensaje reads it: one receive at a time, the
// system's text on failure, shut down when cut. Borrows the socket.
class FuenteSocket : public FuenteBytes {
public:
    explicit FuenteSocket(const Socket& s) : s_(s) {}
    Resultado<size_t> recibir(char* destino, size_t capacidad) override;
    void cortar() override;

private:
    const Socket& s_;
};

// Sends a whole frame (armar_mensaje's), sending again until every byte is
// out. When a send fails, even part-way (its time-out included), the stream
// is shut down, so the till never sees a cut reply followed by another:
// "Escritura TCP fallida: <cause>".
Resultado<size_t> enviar_mensaje(const Socket& conexion, std::string_view mensaje);

// Shuts the stream down both ways; the outcome is ignored.
void cortar_conexion(const Socket& conexion);

}  // namespace talmira
