/*
 * Draws the bill's foot from the frame's copy of the bill. Every row goes through
 * fila_concepto_importe, which lays out right to left and passes two texts in the totals style to
 * fila_importe. Amounts get two decimals and a prefix. A sum that fell outside the decimal range
 * shows only the out-of-range mark.
 */
#include "vista/totales.h"

#include <utility>

#include "vista/fila.h"
#include "vista/importe.h"

namespace talmira {

namespace {

constexpr uint32_t DECIMALES = 2;
constexpr float ESPACIO_IMPORTE = 8.0f;

using gui::Disposicion;
using gui::Region;

gui::Texto estilo(const TextoTotal& t) { return gui::Texto{t.texto, std::nullopt, TAMANO_TOTALES, false, t.familia}; }

// An empty value means a sum or subtraction overflowed; the prefix is dropped then.
std::string importe(std::string_view prefijo, const std::optional<NumeroDecimal>& v) {
    if (!v) return std::string(IMPORTE_FUERA_DE_RANGO);
    std::string t(prefijo);
    t += texto_importe(*v, DECIMALES);
    return t;
}

}  // namespace

void fila_concepto_importe(Region& region, TextoTotal concepto, TextoTotal importe) {
    region.disposicion(Disposicion::derecha_izquierda(), [&](Region& fila) {
        fila_importe(fila, {estilo(concepto), estilo(importe), ESPACIO_IMPORTE, 0});
    });
}

void dibujar_totales(const InstantaneaCuenta& cuenta, Region& region) {
    if (!cuenta.cuenta) return;
    const InfCuenta& c = *cuenta.cuenta;
    // With a bill-wide discount, the sub total is total plus discount minus the extra service:
    // total 90, discount 10, service 5 gives 95. If sumar overflows, sub stays empty and restar is
    // skipped.
    if (!c.desc_glob.es_cero()) {
        std::optional<NumeroDecimal> sub = c.total.sumar(c.desc_glob);
        if (sub) sub = sub->restar(c.srvex);
        fila_concepto_importe(region, {"Sub total", {}}, {importe("", sub), {}});
        for (const InfDescuento& d : c.descuentos) {
            fila_concepto_importe(region, {d.nom, {}}, {importe("-$ ", d.monto), {}});
        }
    }
    if (!c.srvex.es_cero()) {
        // This block is independent of the discount block, so a bill with both shows two "Sub
        // total" rows, the second being total minus service.
        fila_concepto_importe(region, {"Sub total", {}}, {importe("", c.total.restar(c.srvex)), {}});
        fila_concepto_importe(region, {"Servicio extra", {}}, {importe("+$ ", c.srvex), {}});
    }
    // The total row is always drawn, both texts bold.
    fila_concepto_importe(region, {"Total", FAMILIA_NEGRITA}, {importe("$ ", c.total), FAMILIA_NEGRITA});
}

}  // namespace talmira
