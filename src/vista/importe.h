#pragma once
// Texts of the numbers that the bill view shows.

#include <cstdint>
#include <string>

#include "decimal/numero_decimal.h"

namespace talmira {

// `valor` rounded half to even to `decimales` places, stripped of trailing
// fraction zeros, grouped as formatear_miles does; never "-0".
std::string texto_importe(const NumeroDecimal& valor, uint32_t decimales);

// The plain text of `valor` with "," before every third integer digit when
// its magnitude is at least 1000; the fraction keeps its digits as they are.
std::string formatear_miles(const NumeroDecimal& valor);

}  // namespace talmira
