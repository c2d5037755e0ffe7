#pragma once
// The bill on the right half of the window, its lines scrolling above the
// totals panel at its foot.

#include <optional>

#include "comun/compartido.h"
#include "modelo/registros.h"
#include "plataforma/gui/gui.h"

namespace talmira {

inline constexpr Color BLANCO_CUENTA{255, 255, 255, 255};
inline constexpr Color GRIS_TOTALES{240, 240, 240, 255};

using ManejadorCuenta = Compartido<std::optional<InfCuenta>>;

void dibujar_mitad_cuenta(gui::Region& region, const Rect& mitad_derecha, float media_anchura,
                          const ManejadorCuenta& cuenta);
void dibujar_cuenta(float media_anchura, const ManejadorCuenta& cuenta, gui::Region& region);
void marco_totales(const ManejadorCuenta& cuenta, gui::Region& region);
void marco_partidas(const ManejadorCuenta& cuenta, gui::Region& region);
void desplazar_partidas(const ManejadorCuenta& cuenta, gui::Region& region);
void dibujar_partidas(const ManejadorCuenta& cuenta, gui::Region& region);

}  // namespace talmira
