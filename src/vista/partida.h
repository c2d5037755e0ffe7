#pragma once
// One line of the bill with its notes, discounts and sub-lines, to any depth.

#include <cstdint>
#include <vector>

#include "mensajes/mensajes.h"
#include "modelo/registros.h"
#include "plataforma/gui/gui.h"
#include "vista/fila.h"

namespace talmira {

// A top-level line: its frame, its row, then the nested rows.
void dibujar_partida(gui::Region& region, const InfPartida& partida);
void dibujar_sub_partidas(gui::Region& region, const std::vector<InfPartida>& sub_partidas,
                          uint32_t profundidad);
void dibujar_descuentos(gui::Region& region, const std::vector<InfDescuento>& descuentos,
                        uint32_t profundidad);
void dibujar_notas(gui::Region& region, const std::vector<Nota>& notas, uint32_t profundidad,
                   Color color);

// A signature of everything a line's look depends on: its texts and
// numbers, down through its sub-lines.
uint64_t firma_partida(const InfPartida& partida);

// A note's colour: every channel times 0.8, rounded, held in 0..255.
Color color_nota(Color c);

}  // namespace talmira
