#pragma once
// The till's methods and the one way a request is answered: a received
// message is split, its body read by the method its cabecera names
// ("cuenta", "protector" or "config") and its record handed over; the reply
// says how it went. The display's connections carry the record out;
// leer_cuerpo only reads it, so both give the same reply to the same request.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "comun/memoria.h"
#include "modelo/registros.h"

namespace talmira {

// The record a request carries: "cuenta", "protector" or "config".
using Peticion = std::variant<InfCuenta, std::vector<InfoPic>, ConfiguracionTalmira>;

// Where a request's record goes once it has been read. Used by the thread
// that answers the request, for that request only.
class DestinoPeticion {
public:
    // Carries the record out, taking from it what it keeps; false when the
    // request was ended first (its connection was cut): no reply is due.
    virtual bool ejecutar(Peticion&& peticion) = 0;
    // Whether the request was ended from outside while it was read.
    virtual bool terminada() const = 0;

protected:
    ~DestinoPeticion() = default;
};

// The reply frame to a received message (without its terminator): "1" and
// "Ok" once `destino` has carried its record out, else "0" and the failure's
// text (the split's, the reading's, or the one that names a method that does
// not exist). Built in one buffer of its exact size. What the request holds
// is counted in `reserva` when one is given: the cabecera, what the reading
// builds (the error text included) and the reply (before the record is
// carried out, or before a failure's is built). None when that count ran out,
// or the request was ended before its record was carried out: no reply is
// due. A record carried out is always answered.
std::optional<std::string> responder_mensaje(std::string mensaje, DestinoPeticion& destino,
                                             ReservaMemoria* reserva);

// The same when the record is only read, not applied, and nothing is counted.
std::string responder_sin_efectos(std::string mensaje);

}  // namespace talmira
