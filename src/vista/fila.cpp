#include "vista/fila.h"

#include <string_view>

namespace talmira {

namespace {

using gui::Disposicion;
using gui::Region;

float ancho_de(Region& fila, const gui::Texto& t) {
    return fila.medir(Disposicion::derecha_izquierda(), [&](Region& r) { r.etiqueta(t); }).ancho();
}

// A bound on the width of `t` on one line: 1.2 em a byte, as a character
// takes a byte at least and hardly a glyph is wider than an em. A rarer one
// past the bound only leaves its row beside the amount, wrapped as it may.
float cota(Region& fila, const gui::Texto& t) {
    return static_cast<float>(t.texto.size()) * 1.2f * t.tamano.value_or(fila.tamano_cuerpo());
}

// Some word of the concept is wider than `junto` but not than `entero`;
// `ancho` is the whole concept's width on one line.
bool palabra_entre(Region& fila, const gui::Texto& concepto, float ancho, float junto, float entero) {
    if (concepto.texto.find(' ') == std::string_view::npos) return ancho > junto && ancho <= entero;
    std::string_view resto = concepto.texto;
    while (!resto.empty()) {
        const size_t fin = resto.find(' ');
        const std::string_view palabra = resto.substr(0, fin);
        if (!palabra.empty()) {
            gui::Texto t = concepto;
            t.texto = palabra;
            // A word that fits by the bound is not measured.
            if (cota(fila, t) > junto) {
                const float a = ancho_de(fila, t);
                if (a > junto && a <= entero) return true;
            }
        }
        if (fin == std::string_view::npos) break;
        resto.remove_prefix(fin + 1);
    }
    return false;
}

bool cede(Region& fila, const FilaImporte& f) {
    if (!f.importe) return false;
    const float ancho = fila.ancho_disponible();
    // Most rows are short: ones that fit by the bound are not measured.
    const float cota_importe = cota(fila, *f.importe);
    if (cota_importe <= ancho &&
        cota(fila, f.concepto) <= ancho_columna_anidada(ancho - cota_importe - f.espacio, f.profundidad)) {
        return false;
    }
    const float importe = ancho_de(fila, *f.importe);
    if (importe > ancho) return true;  // only under the concept can it wrap
    const float entero = ancho_columna_anidada(ancho, f.profundidad);
    if (!(entero > 0.0f)) return false;  // no room for the concept even alone
    const float junto = ancho_columna_anidada(ancho - importe - f.espacio, f.profundidad);
    if (!(junto > 0.0f)) return true;
    if (cota(fila, f.concepto) <= junto) return false;
    const float concepto = ancho_de(fila, f.concepto);
    if (concepto <= junto) return false;
    return palabra_entre(fila, f.concepto, concepto, junto, entero);
}

void columna_concepto(Region& fila, const FilaImporte& f) {
    fila.hija(ancho_columna_anidada(fila.ancho_disponible(), f.profundidad), fila.alto_disponible(),
              Disposicion::arriba_abajo(), [&](Region& columna) { columna.etiqueta(f.concepto); });
}

}  // namespace

float ancho_columna_anidada(float disponible, uint32_t profundidad) {
    if (profundidad == 0) return disponible;
    return disponible + static_cast<float>(profundidad - 1u) * -12.0f + -7.0f;
}

void fila_importe(Region& fila, const FilaImporte& f) {
    if (!cede(fila, f)) {
        if (f.importe) fila.etiqueta(*f.importe);
        if (f.importe && f.espacio > 0.0f) fila.espacio(f.espacio);
        columna_concepto(fila, f);
        return;
    }
    fila.disposicion(Disposicion::arriba_abajo(), [&](Region& columna) {
        columna.disposicion(Disposicion::derecha_izquierda(), [&](Region& r) { columna_concepto(r, f); });
        gui::Texto importe = *f.importe;
        const float ancho = columna.ancho_disponible();
        bool cabe = ancho_de(columna, importe) <= ancho;
        const float propio = importe.tamano.value_or(columna.tamano_cuerpo());
        for (float menor : {gui::Contexto::TAMANO_CUERPO, gui::Contexto::TAMANO_CUERPO * FACTOR_TEXTO_ANIDADO}) {
            if (cabe || !(menor < propio)) continue;
            importe.tamano = menor;  // sizes baked at every zoom: no new ones for the atlas
            cabe = ancho_de(columna, importe) <= ancho;
        }
        if (cabe) {
            columna.disposicion(Disposicion::derecha_izquierda(), [&](Region& r) { r.etiqueta(importe); });
        } else {
            columna.etiqueta(importe);
        }
    });
}

}  // namespace talmira
