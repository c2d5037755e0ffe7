/*
 * Each frame publishes the context's waker, asks for the next repaint within REPINTADO_MINIMO,
 * draws the messages, applies the stored settings whenever the applied flag is clear, and fills
 * the central panel through panel_central on a white background. The flag and the settings each
 * have their own lock, taken one after the other and never together.
 */
#include "app/ventana/actualizar.h"

#include <string>

#include "app/estado/despertador_gui.h"
#include "app/ventana/panel_central.h"
#include "mensajes/dibujo.h"
#include "vista/cuenta.h"
#include "vista/partida.h"
#include "vista/totales.h"

namespace talmira {

namespace {

gui::Marco marco_panel_central() {
    gui::Marco m;
    m.relleno = Color{255, 255, 255, 255};
    return m;
}

}  // namespace

// The bold face goes in with index 0 under FAMILIA_NEGRITA, is added as the last fallback of the
// proportional family, and is also a family holding only itself.
gui::DefinicionesFuentes definiciones_fuentes() {
    gui::DefinicionesFuentes d = gui::DefinicionesFuentes::por_defecto();
    const std::string negrita(FAMILIA_NEGRITA);
    d.fuentes[negrita] = gui::DatosFuente{gui::fuente_negrita(), 0};
    d.familias[std::string(gui::FAMILIA_PROPORCIONAL)].push_back(negrita);
    d.familias[negrita] = {negrita};
    return d;
}

gui::AjustesIniciales ajustes_iniciales() {
    gui::AjustesIniciales a;
    a.fuentes = definiciones_fuentes();
    // The zoom of default settings: the stored ones are applied on the first frame.
    a.zoom = ConfiguracionTalmira{}.factor_zoom;
    a.color_texto = COLOR_TEXTO_TEMA;
    // The nested text size is the body size scaled by FACTOR_TEXTO_ANIDADO.
    a.tamanos = {gui::Contexto::TAMANO_CUERPO, gui::Contexto::TAMANO_CUERPO * FACTOR_TEXTO_ANIDADO,
                 TAMANO_TEXTO_MENSAJE, TAMANO_TOTALES};
    return a;
}

void aplicar_configuracion(gui::Contexto& ctx, const ConfiguracionTalmira& config) {
    ctx.pantalla_completa();
    // A zoom of zero, below zero, infinite or not a number keeps the last valid one.
    ctx.fijar_zoom(config.factor_zoom);
    ctx.fijar_fuentes(definiciones_fuentes());
    ctx.tema_claro(COLOR_TEXTO_TEMA);
}

void actualizar(Aplicacion& aplicacion, gui::Contexto& ctx) {
    publicar_contexto(ctx.despertador());
    ctx.solicitar_repintado_en(REPINTADO_MINIMO);
    dibujar_mensajes(aplicacion.mensajes, ctx);

    // Only the flag is read here and its lock let go at once, so a frame with nothing new takes
    // this one lock alone.
    bool aplicada = false;
    {
        auto flag = aplicacion.config_aplicada.bloquear();
        aplicada = *flag;
    }
    if (!aplicada) {
        {
            // Set before the settings are read: settings stored from now on
            // clear it again and are applied on the next frame.
            auto flag = aplicacion.config_aplicada.bloquear();
            *flag = true;
        }
        // Held until aplicar_configuracion returns, as that function requires.
        auto config = aplicacion.config.bloquear();
        aplicar_configuracion(ctx, *config);
    }

    ctx.panel_central(marco_panel_central(),
                      [&](gui::Region& region) { panel_central(aplicacion, ctx, region); });
}

}  // namespace talmira
