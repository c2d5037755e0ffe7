#pragma once
// The bill on the right half of the window, its lines scrolling above the
// totals panel at its foot. Everything here draws from the frame's copy of
// the stored bill: no lock is held while it draws.

#include <string_view>

#include "modelo/cuenta_guardada.h"
#include "modelo/registros.h"
#include "plataforma/gui/gui.h"

namespace talmira {

inline constexpr Color BLANCO_CUENTA{255, 255, 255, 255};
inline constexpr Color GRIS_TOTALES{240, 240, 240, 255};
// The lines' scroll area, and the heights its list remembers (gui::Contexto::memoria_lista).
inline constexpr std::string_view ID_PARTIDAS = "##partidas";

void dibujar_mitad_cuenta(gui::Region& region, const Rect& mitad_derecha, float media_anchura,
                          const InstantaneaCuenta& cuenta);
void dibujar_cuenta(float media_anchura, const InstantaneaCuenta& cuenta, gui::Region& region);
void marco_totales(const InstantaneaCuenta& cuenta, gui::Region& region);
void marco_partidas(const InstantaneaCuenta& cuenta, gui::Region& region);
void desplazar_partidas(const InstantaneaCuenta& cuenta, gui::Region& region);
void dibujar_partidas(const InstantaneaCuenta& cuenta, gui::Region& region);

}  // namespace talmira
