#pragma once
// A row of the bill: an amount flush right and its concept to the left of it.

#include <cstdint>
#include <optional>

#include "plataforma/gui/gui.h"

namespace talmira {

// The nested rows' text size, times the body text's.
inline constexpr float FACTOR_TEXTO_ANIDADO = 0.8f;

struct FilaImporte {
    gui::Texto concepto;               // wrapped in its column
    std::optional<gui::Texto> importe;  // none: the concept's column takes the whole row
    float espacio = 0;                 // points between the amount and the concept's column
    uint32_t profundidad = 0;          // nested rows: the column is indented by the depth
};

// Width of a nested row's name column at depth d, out of the width W left in
// the row: W - 12 (d - 1) - 7, in single precision. Depth 0: W.
float ancho_columna_anidada(float disponible, uint32_t profundidad);

// Inside a right-to-left row: the amount, the space, the concept's column in
// the rest. When the two cannot share the row, because the amount leaves no
// room or because a word of the concept that the row would hold whole does
// not fit beside the amount, the row gives way: the concept's column takes
// the row's width, and the amount goes under it, flush right. An amount wider
// than the row is drawn at the body text's size or the nested rows' when one
// of them holds it on one line, and wrapped only when neither does: a number
// cut across two lines is easily misread.
void fila_importe(gui::Region& fila, const FilaImporte& f);

}  // namespace talmira
