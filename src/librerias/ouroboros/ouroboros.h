#pragma once
// The till's message frame on a TCP stream: cabecera, TAB, cuerpo (JSON), 0x17.
// No length field: a message ends at its terminator.

#include <cstddef>
#include <string>
#include <string_view>

#include "comun/memoria.h"
#include "comun/resultado.h"
#include "librerias/ouroboros/trama.h"
#include "plataforma/sistema/red.h"

namespace talmira {

// Sends a whole frame (armar_mensaje's), sending again until every byte is
// out. When a send fails, even part-way (its time-out included), the stream
// is shut down, so the till never sees a cut reply followed by another:
// "Escritura TCP fallida: <cause>".
Resultado<size_t> enviar_mensaje(const Socket& conexion, std::string_view mensaje);

// The next message without its terminator. Bytes behind the terminator are
// kept in `estado` and begin the connection's next message. On failure the
// stream is shut down: "Lectura TCP fallida: <cause>" or "Ya no se recibirá
// ningun mensaje". The message's memory is counted in `reserva` (a
// reservation of its own, given back on return, when none is passed).
Resultado<std::string> recibir_mensaje(const Socket& conexion, EstadoRecepcion& estado,
                                       ReservaMemoria* reserva = nullptr);

// Shuts the stream down both ways; the outcome is ignored.
void cortar_conexion(const Socket& conexion);

}  // namespace talmira
