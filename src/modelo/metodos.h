#pragma once
// The till's methods: the one table from a request's cabecera to the reading
// of its body. The display's connections apply the record read; leer_cuerpo
// only answers, so both give the same reply to the same request.

#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comun/resultado.h"
#include "modelo/registros.h"

namespace talmira {

// The record a request carries: "cuenta", "protector" or "config".
using Peticion = std::variant<InfCuenta, std::vector<InfoPic>, ConfiguracionTalmira>;

struct Metodo {
    std::string_view nombre;
    Resultado<Peticion> (*leer)(std::string_view cuerpo);
};

extern const std::array<Metodo, 3> METODOS;

// Whether the cabecera names one of METODOS.
bool es_metodo(std::string_view cabecera);

// The body read by the cabecera's method, or the failure text for the till
// (the reading's, or the one that names a method that does not exist).
Resultado<Peticion> leer_peticion(std::string_view cabecera, std::string_view cuerpo);

// A whole reply frame, terminator included, built in one buffer of its exact
// size: cabecera, TAB, the JSON string of `texto`, 0x17.
std::string armar_respuesta(std::string_view cabecera, std::string_view texto);
// Its length, known before it is built.
size_t largo_respuesta(std::string_view cabecera, std::string_view texto);

// The reply frame to a received message (without its terminator) when its
// record is only read, not applied.
std::string responder_sin_efectos(std::string mensaje);

}  // namespace talmira
