#include "vista/importe.h"

#include <cstddef>

namespace talmira {

std::string texto_importe(const NumeroDecimal& valor, uint32_t decimales) {
    return formatear_miles(valor.redondear(decimales).normalizar());
}

std::string formatear_miles(const NumeroDecimal& valor) {
    char plano[NumeroDecimal::LARGO_TEXTO_MAXIMO];
    const size_t largo = valor.escribir_texto(plano);
    // Integer digits lie between the sign and the point (or the end); the
    // plain text has no leading zeros, so four or more of them mean |valor| >= 1000.
    const size_t inicio = plano[0] == '-' ? 1 : 0;
    size_t fin = inicio;
    while (fin < largo && plano[fin] != '.') ++fin;
    const size_t enteras = fin - inicio;
    if (enteras <= 3) return std::string(plano, largo);

    const size_t comas = (enteras - 1) / 3;
    std::string r(largo + comas, '\0');
    size_t o = 0;
    for (size_t i = 0; i < inicio; ++i) r[o++] = plano[i];
    for (size_t i = inicio; i < fin; ++i) {
        // A "," before each digit that has a multiple of 3 digits behind it.
        if (i > inicio && (fin - i) % 3 == 0) r[o++] = ',';
        r[o++] = plano[i];
    }
    for (size_t i = fin; i < largo; ++i) r[o++] = plano[i];
    return r;
}

}  // namespace talmira
