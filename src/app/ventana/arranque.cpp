/*
 * Lists the monitors, places the window 50 points inside a secondary monitor when there are two or
 * more, and runs the GUI window. The window's creator builds the application object and starts the
 * detached listener thread with a copy of it. A creator that fails yields no GUI application, and
 * that end of the window gives EXIT_FAILURE. AplicacionTalmira owns the application object and
 * forwards every frame to talmira::actualizar.
 */
#include "app/ventana/arranque.h"

#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "app/ventana/actualizar.h"
#include "app/servicio/servidor.h"
#include "plataforma/gui/ventana_glfw.h"

namespace talmira {

namespace {

constexpr float DESPLAZAMIENTO_INICIAL = 50.0f;

class AplicacionTalmira final : public gui::AplicacionGui {
public:
    explicit AplicacionTalmira(Aplicacion a) : aplicacion_(std::move(a)) {}
    void actualizar(gui::Contexto& ctx) override { talmira::actualizar(aplicacion_, ctx); }

private:
    Aplicacion aplicacion_;
};

}  // namespace

bool enumerar_monitor(const LecturaMonitor& lectura, std::vector<InfoMonitor>& monitores) {
    // A reading with no area is skipped, and the enumeration still goes on.
    if (!lectura.area) return true;
    // A monitor whose scale could not be read counts as 1.0.
    monitores.push_back(InfoMonitor{*lectura.area, lectura.escala.value_or(1.0f)});
    return true;
}

std::vector<InfoMonitor> listar_monitores() {
    std::vector<InfoMonitor> lista;
    for (const LecturaMonitor& l : gui::leer_monitores()) {
        if (!enumerar_monitor(l, lista)) break;
    }
    return lista;
}

std::optional<PosicionInicial> posicion_inicial(const std::vector<InfoMonitor>& monitores) {
    if (monitores.size() < 2) return std::nullopt;
    for (const InfoMonitor& m : monitores) {
        // A monitor whose corner is the origin is passed over.
        if (m.area.izq == 0 && m.area.arriba == 0) continue;
        // The corner divided by the scale gives logical points: a corner at x 1920 with scale 2.0
        // gives 960 + 50 = 1010.
        return PosicionInicial{static_cast<float>(m.area.izq) / m.escala + DESPLAZAMIENTO_INICIAL,
                               static_cast<float>(m.area.arriba) / m.escala + DESPLAZAMIENTO_INICIAL,
                               m.escala};
    }
    // Every monitor has its corner at the origin.
    return std::nullopt;
}

std::string nombre_aplicacion() { return std::string("Quorvel Talmira  ") + TALMIRA_VERSION; }

Resultado<Aplicacion> crear_aplicacion_con(const LanzadorServicio& lanzar) {
    Aplicacion aplicacion = Aplicacion::crear();
    try {
        lanzar(aplicacion);
    } catch (const std::system_error& e) {
        // A listener thread the platform refuses is reported as a failure, not thrown on.
        return Fallo{std::string("No se pudo iniciar el hilo del servicio: ") + e.what()};
    }
    return aplicacion;
}

Resultado<Aplicacion> crear_aplicacion(gui::Contexto&) {
    return crear_aplicacion_con([](Aplicacion copia) {
        // The thread takes the copy by move and is detached at once. A refused thread throws
        // std::system_error, which crear_aplicacion_con catches.
        std::thread([a = std::move(copia)]() mutable { servidor_tcp(std::move(a)); }).detach();
    });
}

int ejecutar_talmira() {
    const std::vector<InfoMonitor> monitores = listar_monitores();
    gui::OpcionesVentana opciones;
    opciones.titulo = nombre_aplicacion();
    opciones.ancho = 800;
    opciones.alto = 600;
    if (const auto pos = posicion_inicial(monitores)) {
        opciones.posicion = std::make_pair(pos->x, pos->y);
        opciones.escala_posicion = pos->escala;
    }
    opciones.clase = "talmira";
    opciones.ajustes = ajustes_iniciales();
    const gui::FinVentana fin = gui::ejecutar_ventana(
        opciones, [](gui::Contexto& ctx) -> std::unique_ptr<gui::AplicacionGui> {
            Resultado<Aplicacion> r = crear_aplicacion(ctx);
            // The failure's text goes no further than this.
            if (!r) return nullptr;
            return std::make_unique<AplicacionTalmira>(std::move(r).valor());
        });
    // A window that cannot be had ends the program quietly, as a closed one does.
    return fin == gui::FinVentana::FalloCreador ? EXIT_FAILURE : EXIT_SUCCESS;
}

}  // namespace talmira
