/*
 * Draws the message list once per frame and schedules the next frame. dibujar_mensajes holds the
 * list's lock and erases messages marked finished in an earlier frame. It draws the rest through
 * dibujar_lista_mensajes, which marks those whose fade-out ended or that were clicked. It then
 * asks for a repaint at the soonest change that any message reports.
 */
#include "mensajes/dibujo.h"

#include <algorithm>
#include <string>

#include "plataforma/sistema/reloj.h"

namespace talmira {

namespace {

constexpr Color BLANCO{255, 255, 255, 255};
constexpr Color COLOR_SOMBRA{0, 0, 0, 60};
constexpr float ESPACIO_SUPERIOR = 30.0f;

// Fill and shadow are scaled by the same alpha, so the box and its shadow fade together with the
// text.
gui::Marco marco_mensaje(Color color, float alfa) {
    gui::Marco m;
    m.interior = gui::Margen{20, 20, 15, 15};
    m.exterior = gui::Margen{55, 55, 10, 10};
    m.redondeo = 2;
    m.relleno = gui::multiplicar_color(color, alfa);
    m.sombra = gui::Sombra{2, 2, 8, 2, gui::multiplicar_color(COLOR_SOMBRA, alfa)};
    return m;
}

}  // namespace

void dibujar_mensajes(const Compartido<ListaMensajes>& mensajes, gui::Contexto& ctx) {
    auto lista = mensajes.bloquear();
    if (lista->empty()) return;
    const Instante ahora = ahora_local();
    // Another frame only as soon as some message changes: a message at full
    // opacity costs no more than the display's slow repaint.
    std::optional<std::chrono::milliseconds> plazo;
    // Keeps the shortest delay asked for; an empty request leaves it unchanged.
    const auto pedir = [&](std::optional<std::chrono::milliseconds> p) {
        if (p && (!plazo || *p < *plazo)) plazo = p;
    };
    for (const Mensaje& m : *lista) {
        if (m.terminado) pedir(REPINTADO_MENSAJES);
    }
    std::erase_if(*lista, [](const Mensaje& m) { return m.terminado; });
    ctx.area_primer_plano("##mensajes", 0, 0, gui::Disposicion::arriba_abajo(gui::Alineacion::Centro),
                          [&](gui::Region& area) { dibujar_lista_mensajes(area, *lista, ahora); });
    // Ages are taken again after drawing, so a message marked finished during this frame asks for
    // 16 ms and is erased in the next one.
    for (const Mensaje& m : *lista) pedir(proximo_cambio(m, transcurrido_ms(m.creado, ahora)));
    if (plazo) ctx.solicitar_repintado_en(*plazo);
}

void dibujar_lista_mensajes(gui::Region& region, ListaMensajes& lista, const Instante& ahora) {
    region.espacio(ESPACIO_SUPERIOR);
    std::string id;
    for (size_t i = 0; i < lista.size(); ++i) {
        Mensaje& m = lista[i];
        bool terminar = false;
        const float alfa = opacidad_mensaje(transcurrido_ms(m.creado, ahora), m.duracion, terminar);
        if (terminar) m.terminado = true;
        const Rect caja = region.marco(marco_mensaje(m.color, alfa),
                                       [&](gui::Region& dentro) { texto_mensaje(dentro, m.texto, alfa); });
        // The sensor's id is the index, so a box's id shifts when an earlier message is erased.
        id = "##mensaje" + std::to_string(i);
        if (region.sensor(id, caja)) m.terminado = true;
    }
}

void texto_mensaje(gui::Region& region, std::string_view texto, float alfa) {
    region.etiqueta(gui::Texto{texto, gui::multiplicar_color(BLANCO, alfa), TAMANO_TEXTO_MENSAJE, true, {}});
}

}  // namespace talmira
