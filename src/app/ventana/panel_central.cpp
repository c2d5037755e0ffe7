/*
 * The bill is copied out under its lock and drawn with no lock held. With no bill, the pictures
 * fill the screen rectangle. With one, the pictures take the left half and the bill the right
 * half, and the bill is then handed to soltar_cuenta. LienzoRegion lets the rotation paint into
 * the panel's region, passing texture creation, painting, pixel density, the largest texture size
 * and a repaint waker on to the region and its context.
 */
#include "app/ventana/panel_central.h"

#include <utility>

#include "app/rotacion/rotacion.h"
#include "vista/cuenta.h"

namespace talmira {

namespace {

using gui::Region;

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
    std::function<void()> despertador() const override {
        // The waker is captured itself, so the function returned does not refer to the region.
        return [m = region_.contexto().despertador()] { m->solicitar_repintado(); };
    }

private:
    Region& region_;
};

}  // namespace

void panel_central(Aplicacion& aplicacion, gui::Contexto& ctx, Region& region) {
    InstantaneaCuenta cuenta;
    {
        // Only a reference is taken under the lock: the bill is drawn unlocked.
        auto c = aplicacion.cuenta.bloquear();
        cuenta = c->instantanea();
    }
    const Rect p = ctx.rect_pantalla();
    LienzoRegion lienzo(region);
    if (!cuenta.cuenta) {
        dibujar_imagenes(aplicacion, lienzo, p);
        return;
    }
    // Halves the screen: with p from 0 to 800, m and h are both 400, and the right half runs from
    // 400 to 800.
    const float m = p.izq + (p.der - p.izq) * 0.5f;
    const float h = m - p.izq;
    const Rect izquierda{p.izq, p.arriba, m, p.abajo};
    const Rect derecha{m, p.arriba, m + h, p.arriba + (p.abajo - p.arriba)};
    dibujar_imagenes(aplicacion, lienzo, izquierda);
    dibujar_mitad_cuenta(region, derecha, h, cuenta);
    // Handed over only once the bill half has been drawn.
    soltar_cuenta(std::move(cuenta.cuenta));
}

}  // namespace talmira
