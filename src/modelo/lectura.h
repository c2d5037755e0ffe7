#pragma once
// Readers of the till's records over the JSON reader; each reads one value at
// the reader's position and leaves any error in the reader.

#include <string_view>
#include <vector>

#include "json/lector.h"
#include "modelo/registros.h"

namespace talmira {

bool leer_decimal(json::Lector& l, NumeroDecimal& destino);

bool visitar_nota(json::Lector& l, Nota& destino);
bool visitar_tipo_nota(json::Lector& l, TipoNota& destino);
bool visitar_inf_descuento(json::Lector& l, InfDescuento& destino);
bool visitar_lista_nota(json::Lector& l, std::vector<Nota>& destino);
bool visitar_lista_inf_descuento(json::Lector& l, std::vector<InfDescuento>& destino);
// Name of a note kind to its value, or the unknown-variant error (no position).
bool identificar_tipo_nota(json::Lector& l, std::string_view nombre, TipoNota& destino);

bool visitar_inf_cuenta(json::Lector& l, InfCuenta& destino);
bool visitar_inf_partida(json::Lector& l, InfPartida& destino);
bool visitar_lista_inf_partida(json::Lector& l, std::vector<InfPartida>& destino);

bool visitar_info_pic(json::Lector& l, InfoPic& destino);
bool visitar_lista_info_pic(json::Lector& l, std::vector<InfoPic>& destino);
bool visitar_configuracion(json::Lector& l, ConfiguracionTalmira& destino);

inline constexpr std::string_view ESPERADO_DECIMAL =
    "a Decimal type representing a fixed-point number";

}  // namespace talmira
