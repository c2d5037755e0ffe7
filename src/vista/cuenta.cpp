/*
 * Lays out the bill's half of the window: a white frame filling the given rectangle, a totals
 * panel at its foot and the scrolling lines above it. Each step wraps the next in a region
 * callback, from dibujar_mitad_cuenta down to dibujar_partidas, so all of it draws within one
 * frame.
 */
#include "vista/cuenta.h"

#include "vista/partida.h"
#include "vista/totales.h"

namespace talmira {

namespace {

using gui::Disposicion;
using gui::Region;

constexpr std::string_view ID_PANEL_TOTALES = "##panel_totales";
constexpr float ALTO_MINIMO_TOTALES = 20.0f;

void disponer_cuenta(Region& marco, float media_anchura, const InstantaneaCuenta& cuenta) {
    // Bottom-up layout, so the first thing placed sits at the foot of the frame.
    marco.disposicion(Disposicion::abajo_arriba(),
                      [&](Region& r) { dibujar_cuenta(media_anchura, cuenta, r); });
}

}  // namespace

void dibujar_mitad_cuenta(Region& region, const Rect& mitad_derecha, float media_anchura,
                          const InstantaneaCuenta& cuenta) {
    region.hija_en(mitad_derecha, [&](Region& hija) {
        gui::Marco m;
        m.relleno = BLANCO_CUENTA;
        hija.marco(m, [&](Region& marco) { disponer_cuenta(marco, media_anchura, cuenta); });
    });
}

void dibujar_cuenta(float media_anchura, const InstantaneaCuenta& cuenta, Region& region) {
    region.fijar_ancho(media_anchura);
    // The bottom panel is claimed before the central one, which then gets the height left over.
    region.panel_inferior(ID_PANEL_TOTALES, ALTO_MINIMO_TOTALES,
                          [&](Region& panel) { marco_totales(cuenta, panel); });
    region.panel_central([&](Region& central) { marco_partidas(cuenta, central); });
}

void marco_totales(const InstantaneaCuenta& cuenta, Region& region) {
    gui::Marco m;
    m.interior = gui::Margen{15, 15, 12, 12};
    m.relleno = GRIS_TOTALES;
    region.marco(m, [&](Region& dentro) { dibujar_totales(cuenta, dentro); });
}

void marco_partidas(const InstantaneaCuenta& cuenta, Region& region) {
    gui::Marco m;
    m.interior = gui::Margen::igual(20);
    region.marco(m, [&](Region& dentro) { desplazar_partidas(cuenta, dentro); });
}

void desplazar_partidas(const InstantaneaCuenta& cuenta, Region& region) {
    region.area_desplazable(ID_PARTIDAS, [&](Region& area) {
        area.disposicion(Disposicion::arriba_abajo(gui::Alineacion::Inicio, true),
                         [&](Region& columna) { dibujar_partidas(cuenta, columna); });
    });
}

void dibujar_partidas(const InstantaneaCuenta& cuenta, Region& region) {
    // Spacing is zeroed first so the rows touch, each keeping only its own margin.
    region.fijar_espaciado(0, 0);
    // With no stored bill, the area stays empty.
    if (!cuenta.cuenta) return;
    // A line is measured when it is new; out of view it then costs nothing.
    const std::vector<InfPartida>& partidas = cuenta.cuenta->partidas;
    // The memory is looked up by ID_PARTIDAS, the same id the scroll area in desplazar_partidas
    // uses.
    region.lista_recordada(
        region.contexto().memoria_lista(ID_PARTIDAS), partidas.size(), cuenta.generacion,
        [&](size_t i) { return firma_partida(partidas[i]); },
        [&](Region& r, size_t i) { dibujar_partida(r, partidas[i]); });
}

}  // namespace talmira
