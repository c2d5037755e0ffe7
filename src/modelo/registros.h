#pragma once
// The records the till sends: the bill with its lines, notes and discounts,
// the picture entry and the display settings.

#include <cstdint>
#include <string>
#include <vector>

#include "decimal/numero_decimal.h"

namespace talmira {

enum class TipoNota : uint8_t { Manual = 0, Sistema = 1, Grupo = 2 };

struct Nota {
    TipoNota tipo = TipoNota::Manual;
    std::string id_gn;
    std::string texto;
};

struct InfDescuento {
    std::string nom;
    NumeroDecimal monto;
};

struct InfPartida {
    NumeroDecimal cant;
    std::string nom;
    NumeroDecimal pu;
    NumeroDecimal subtotal;
    std::vector<Nota> notas;
    std::vector<InfDescuento> descuentos;
    std::vector<InfPartida> sup_parts;
};

struct InfCuenta {
    std::string nom;
    bool cerrado = false;
    std::vector<InfPartida> partidas;
    std::vector<InfDescuento> descuentos;
    NumeroDecimal desc_glob;
    NumeroDecimal srvex;
    NumeroDecimal total;
    NumeroDecimal cambio;
};

struct InfoPic {
    std::string carp;
    std::string nom;
    std::string url;
    std::string hash;
};

struct ConfiguracionTalmira {
    float factor_zoom = 1.5f;
    int64_t tiempo_trans_seg = 20;
};

}  // namespace talmira
