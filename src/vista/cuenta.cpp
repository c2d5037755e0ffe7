#include "vista/cuenta.h"

#include "app/rotacion.h"
#include "vista/partida.h"
#include "vista/totales.h"

namespace talmira {

namespace {

using gui::Disposicion;
using gui::Region;

constexpr std::string_view ID_PANEL_TOTALES = "##panel_totales";
constexpr std::string_view ID_PARTIDAS = "##partidas";
constexpr float ALTO_MINIMO_TOTALES = 20.0f;

// What the rotation paints with: the central panel's region.
class LienzoRegion final : public LienzoImagenes {
public:
    explicit LienzoRegion(Region& region) : region_(region) {}
    std::shared_ptr<Textura> crear_textura(const std::string& nombre, int ancho, int alto,
                                           const uint8_t* rgba) override {
        return region_.contexto().crear_textura(nombre, ancho, alto, rgba);
    }
    void pintar(const Textura& textura, const Rect& destino) override { region_.pintar_imagen(textura, destino); }
    float px_por_punto() const override { return region_.contexto().px_por_punto(); }
    int max_textura() const override { return region_.contexto().max_textura(); }

private:
    Region& region_;
};

void disponer_cuenta(Region& marco, float media_anchura, const ManejadorCuenta& cuenta) {
    marco.disposicion(Disposicion::abajo_arriba(),
                      [&](Region& r) { dibujar_cuenta(media_anchura, cuenta, r); });
}

}  // namespace

void panel_central(Aplicacion& aplicacion, gui::Contexto& ctx, Region& region) {
    bool hay_cuenta = false;
    {
        auto c = aplicacion.cuenta.bloquear();
        hay_cuenta = c->has_value();
    }
    const Rect p = ctx.rect_pantalla();
    LienzoRegion lienzo(region);
    if (!hay_cuenta) {
        dibujar_imagenes(aplicacion, lienzo, p);
        return;
    }
    const float m = p.izq + (p.der - p.izq) * 0.5f;
    const float h = m - p.izq;
    const Rect izquierda{p.izq, p.arriba, m, p.abajo};
    const Rect derecha{m, p.arriba, m + h, p.arriba + (p.abajo - p.arriba)};
    dibujar_imagenes(aplicacion, lienzo, izquierda);
    dibujar_mitad_cuenta(region, derecha, h, aplicacion.cuenta);
}

void dibujar_mitad_cuenta(Region& region, const Rect& mitad_derecha, float media_anchura,
                          const ManejadorCuenta& cuenta) {
    region.hija_en(mitad_derecha, [&](Region& hija) {
        gui::Marco m;
        m.relleno = BLANCO_CUENTA;
        hija.marco(m, [&](Region& marco) { disponer_cuenta(marco, media_anchura, cuenta); });
    });
}

void dibujar_cuenta(float media_anchura, const ManejadorCuenta& cuenta, Region& region) {
    region.fijar_ancho(media_anchura);
    region.panel_inferior(ID_PANEL_TOTALES, ALTO_MINIMO_TOTALES,
                          [&](Region& panel) { marco_totales(cuenta, panel); });
    region.panel_central([&](Region& central) { marco_partidas(cuenta, central); });
}

void marco_totales(const ManejadorCuenta& cuenta, Region& region) {
    gui::Marco m;
    m.interior = gui::Margen{15, 15, 12, 12};
    m.relleno = GRIS_TOTALES;
    region.marco(m, [&](Region& dentro) { dibujar_totales(cuenta, dentro); });
}

void marco_partidas(const ManejadorCuenta& cuenta, Region& region) {
    gui::Marco m;
    m.interior = gui::Margen::igual(20);
    region.marco(m, [&](Region& dentro) { desplazar_partidas(cuenta, dentro); });
}

void desplazar_partidas(const ManejadorCuenta& cuenta, Region& region) {
    region.area_desplazable(ID_PARTIDAS, [&](Region& area) {
        area.disposicion(Disposicion::arriba_abajo(gui::Alineacion::Inicio, true),
                         [&](Region& columna) { dibujar_partidas(cuenta, columna); });
    });
}

void dibujar_partidas(const ManejadorCuenta& cuenta, Region& region) {
    region.fijar_espaciado(0, 0);
    auto c = cuenta.bloquear();
    if (!c->has_value()) return;
    // Lines out of view whose contents did not change keep last frame's height.
    gui::MemoriaLista& memoria = region.contexto().memoria_lista(ID_PARTIDAS);
    const std::vector<InfPartida>& partidas = (*c)->partidas;
    for (size_t i = 0; i < partidas.size(); ++i) {
        region.elemento_recordado(memoria, i, firma_partida(partidas[i]),
                                  [&](Region& r) { dibujar_partida(r, partidas[i]); });
    }
    if (memoria.size() > partidas.size()) memoria.resize(partidas.size());
}

}  // namespace talmira
