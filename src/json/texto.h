#pragma once
// Text helpers of the JSON reader: the quoted form of a string and the text
// of a double in messages. The UTF-8 checks and the lossy view of a body are
// the program's one decoder (comun/utf8.h), named here as the reader uses them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comun/utf8.h"

namespace talmira::json {

using talmira::agregar_utf8_con_reemplazo;
using talmira::es_utf8_valido;
using talmira::utf8_con_reemplazo;

// The quoted form of a string in "invalid type: string ..." messages: quotes
// around it, \" \\ \0 \t \r \n escaped, combining marks and invisible
// characters as \u{hex}. `texto` is valid UTF-8.
std::string cita_cadena(std::string_view texto);

// The double's text in "floating point `X`" messages: shortest digits that
// read back as the same double, positional for moderate magnitudes
// (20.0, 12.5, 0.0001) and with an exponent otherwise (1e16, 1.5e-7).
std::string texto_flotante(double valor);

// Shortest round-trip digits of a finite double: d1..dn (no leading or
// trailing zeros, "0" for zero) and k with magnitude in [10^(k-1), 10^k).
struct DigitosCortos {
    char digitos[32];
    int n = 0;
    int k = 0;
    bool negativo = false;
};
DigitosCortos digitos_cortos(double valor);

}  // namespace talmira::json
