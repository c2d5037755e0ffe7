/*
 * Turns one bill line into rows: the line itself, then its notes, discounts and sub-lines, each
 * nested one level deeper and drawn in a smaller text. Every row is built as a FilaImporte and
 * laid out right to left by fila_importe. firma_partida hashes every field the rows draw,
 * sub-lines included, giving the list one value per line.
 */
#include "vista/partida.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vista/fila.h"
#include "vista/importe.h"

namespace talmira {

namespace {

constexpr Color NEGRO{0, 0, 0, 255};
constexpr Color NEGRO_SUB_PARTIDA{0, 0, 0, 204};
constexpr Color ROJO_DESCUENTO{165, 37, 37, 255};
// Amounts and quantities are rounded to 7 places, and texto_importe then drops trailing zeros.
constexpr uint32_t DECIMALES = 7;

constexpr gui::Margen MARGEN_PARTIDA{11, 10, 5, 5};
constexpr float ESPACIO_IMPORTE = 8.0f;

using gui::Disposicion;
using gui::Region;
using gui::Texto;

std::string importe(std::string_view prefijo, const NumeroDecimal& v) {
    std::string t(prefijo);
    t += texto_importe(v, DECIMALES);
    return t;
}

void reducir_texto(Region& fila) {
    // Each call scales the row's current size, so it must run only once per row.
    fila.fijar_tamano_cuerpo(fila.tamano_cuerpo() * FACTOR_TEXTO_ANIDADO);
}

std::string texto_partida(const InfPartida& p) {
    std::string t = texto_importe(p.cant, DECIMALES);
    t += "x  ";
    t += p.nom;
    // Example: quantity 2 of Café at 3.5 gives "2x  Café (@3.5)"; a quantity of 1 shows no unit
    // price.
    if (p.cant != NumeroDecimal::desde_entero(1)) {
        t += " (@";
        t += texto_importe(p.pu, DECIMALES);
        t += ")";
    }
    return t;
}

std::string texto_sub_partida(const InfPartida& p) {
    std::string t = "\xE2\x9A\xAA ";  // medium white circle
    // A negative quantity puts SIN before the name, and the sign itself is not shown.
    if (p.cant.negativo()) t += "SIN ";
    t += p.nom;
    return t;
}

std::string texto_descuento(const InfDescuento& d) {
    std::string t = "\xE2\x9E\x96 ";  // heavy minus sign
    t += d.nom;
    return t;
}

std::string etiqueta_nota(const Nota& n) {
    std::string t = "\xF0\x9F\x93\x9D ";  // memo
    t += n.texto;
    return t;
}

Texto texto(const std::string& t, Color c) { return Texto{t, c, {}, false, {}}; }

void fila_partida(Region& fila, const InfPartida& p) {
    const std::string concepto = texto_partida(p);
    const std::string monto = importe("$ ", p.subtotal);
    fila_importe(fila, {texto(concepto, NEGRO), texto(monto, NEGRO), ESPACIO_IMPORTE, 0});
}

// The nested rows: the name column flush right against the amount; the
// strip left of it is the indentation.
void fila_sub_partida(Region& fila, const InfPartida& p, uint32_t profundidad) {
    reducir_texto(fila);
    const std::string concepto = texto_sub_partida(p);
    std::optional<std::string> monto;
    // A zero subtotal gets no amount, so the concept's column takes the whole row.
    if (!p.subtotal.es_cero()) monto = importe("$ ", p.subtotal);
    fila_importe(fila, {texto(concepto, NEGRO_SUB_PARTIDA),
                        monto ? std::optional<Texto>(texto(*monto, NEGRO)) : std::nullopt, 0, profundidad});
}

void fila_descuento(Region& fila, const InfDescuento& d, uint32_t profundidad) {
    reducir_texto(fila);
    const std::string concepto = texto_descuento(d);
    // The discount's amount follows a "-$ " prefix, in the same red as its name.
    const std::string monto = importe("-$ ", d.monto);
    fila_importe(fila, {texto(concepto, ROJO_DESCUENTO), texto(monto, ROJO_DESCUENTO), 0, profundidad});
}

void fila_nota(Region& fila, const Nota& n, uint32_t profundidad, Color color) {
    reducir_texto(fila);
    const std::string concepto = etiqueta_nota(n);
    fila_importe(fila, {texto(concepto, color), std::nullopt, 0, profundidad});
}

void dibujar_partida_contenido(Region& columna, const InfPartida& p) {
    columna.disposicion(Disposicion::derecha_izquierda(), [&](Region& fila) { fila_partida(fila, p); });
    // Nested items start at depth 1: notes first, then discounts, then sub-lines.
    dibujar_notas(columna, p.notas, 1, NEGRO);
    dibujar_descuentos(columna, p.descuentos, 1);
    dibujar_sub_partidas(columna, p.sup_parts, 1);
}

void dibujar_partida_marco(Region& marco, const InfPartida& p) {
    marco.disposicion(Disposicion::arriba_abajo(),
                      [&](Region& columna) { dibujar_partida_contenido(columna, p); });
}

// A running hash of the line; strings through the library's own hash.
struct Firma {
    uint64_t h = 14695981039346656037ull;
    // Each value is mixed with shifts of the running hash and then multiplied, so the same values
    // in another order give another hash.
    void numero(uint64_t v) { h = (h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2))) * 1099511628211ull; }
    void texto(const std::string& t) { numero(std::hash<std::string_view>{}(t)); }
    void decimal(const NumeroDecimal& v) {
        // bajo and medio share one word; alto shares the next with escala shifted past bit 0,
        // which holds the sign.
        numero((uint64_t{v.bajo()} << 32) | v.medio());
        numero((uint64_t{v.alto()} << 32) | (uint64_t{v.escala()} << 1) | (v.negativo() ? 1u : 0u));
    }
    void partida(const InfPartida& p) {
        decimal(p.cant);
        texto(p.nom);
        decimal(p.pu);
        decimal(p.subtotal);
        // Each list's count goes in before its items, so items moving between lists change the
        // hash.
        numero(p.notas.size());
        for (const Nota& n : p.notas) texto(n.texto);
        numero(p.descuentos.size());
        for (const InfDescuento& d : p.descuentos) {
            texto(d.nom);
            decimal(d.monto);
        }
        numero(p.sup_parts.size());
        // Sub-lines recurse, so the signature covers the whole nested tree.
        for (const InfPartida& s : p.sup_parts) partida(s);
    }
};

}  // namespace

uint64_t firma_partida(const InfPartida& partida) {
    Firma f;
    f.partida(partida);
    return f.h;
}

Color color_nota(Color c) {
    auto canal = [](uint8_t v) {
        // Scales each channel by 0.8, rounding to nearest: 255 becomes 204, so black notes get
        // alpha 204.
        const float r = static_cast<float>(v) * 0.8f + 0.5f;
        return static_cast<uint8_t>(std::clamp(static_cast<int>(r), 0, 255));
    };
    return Color{canal(c.r), canal(c.g), canal(c.b), canal(c.a)};
}

void dibujar_partida(Region& region, const InfPartida& partida) {
    gui::Marco m;
    m.interior = MARGEN_PARTIDA;
    region.marco(m, [&](Region& marco) { dibujar_partida_marco(marco, partida); });
}

void dibujar_sub_partidas(Region& region, const std::vector<InfPartida>& sub_partidas,
                          uint32_t profundidad) {
    for (const InfPartida& s : sub_partidas) {
        region.disposicion(Disposicion::derecha_izquierda(),
                           [&](Region& fila) { fila_sub_partida(fila, s, profundidad); });
        // A sub-line's own notes, discounts and sub-lines sit one level deeper than it.
        dibujar_notas(region, s.notas, profundidad + 1, NEGRO);
        dibujar_descuentos(region, s.descuentos, profundidad + 1);
        dibujar_sub_partidas(region, s.sup_parts, profundidad + 1);
    }
}

void dibujar_descuentos(Region& region, const std::vector<InfDescuento>& descuentos,
                        uint32_t profundidad) {
    for (const InfDescuento& d : descuentos) {
        region.disposicion(Disposicion::derecha_izquierda(),
                           [&](Region& fila) { fila_descuento(fila, d, profundidad); });
    }
}

void dibujar_notas(Region& region, const std::vector<Nota>& notas, uint32_t profundidad, Color color) {
    // The dimmed colour is computed once for all the notes.
    const Color c = color_nota(color);
    for (const Nota& n : notas) {
        region.disposicion(Disposicion::derecha_izquierda(),
                           [&](Region& fila) { fila_nota(fila, n, profundidad, c); });
    }
}

}  // namespace talmira
