#pragma once
// The foot of the bill: sub-totals, the bill's discounts, the service charge
// and the total.

#include <optional>
#include <string>
#include <string_view>

#include "modelo/cuenta_guardada.h"
#include "modelo/registros.h"
#include "plataforma/gui/gui.h"

namespace talmira {

// The embedded bold face's name, as font and as family.
inline constexpr std::string_view FAMILIA_NEGRITA = "Ubuntu-Bold";
inline constexpr float TAMANO_TOTALES = 22.0f;
// Shown for a sum that falls outside the decimal type's range.
inline constexpr std::string_view IMPORTE_FUERA_DE_RANGO = "\xE2\x80\x94";  // em dash

// A text of the block: size 22, the theme's colour, a family or the proportional one.
struct TextoTotal {
    std::string texto;
    std::string_view familia;
};

// Draws from the frame's copy of the bill; nothing when no bill is stored.
void dibujar_totales(const InstantaneaCuenta& cuenta, gui::Region& region);

// One row: the amount flush right, 8 points, the concept in the rest; the
// concept above the amount when they cannot share the row (vista/fila.h).
void fila_concepto_importe(gui::Region& region, TextoTotal concepto, TextoTotal importe);

}  // namespace talmira
