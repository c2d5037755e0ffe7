#pragma once
// Start-up: the monitor list, the window's start position, the application
// name and the application creator.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/estado/aplicacion.h"
#include "comun/resultado.h"
#include "plataforma/gui/gui.h"
#include "plataforma/gui/monitores.h"

namespace talmira {

struct InfoMonitor {
    AreaMonitor area;
    float escala = 1.0f;  // effective DPI / 96
};

// Appends at most one monitor; the enumeration always goes on (true).
bool enumerar_monitor(const LecturaMonitor& lectura, std::vector<InfoMonitor>& monitores);

// Every monitor whose area could be read, in the system's order.
std::vector<InfoMonitor> listar_monitores();

struct PosicionInicial {
    float x = 0, y = 0;   // logical points
    float escala = 1.0f;  // of the monitor it lies on
    friend bool operator==(const PosicionInicial&, const PosicionInicial&) = default;
};

// With two monitors or more, 50 points inside the first one listed whose
// corner is not the origin; none otherwise.
std::optional<PosicionInicial> posicion_inicial(const std::vector<InfoMonitor>& monitores);

// "Quorvel Talmira  " followed by the version.
std::string nombre_aplicacion();

// Builds the application object and starts the listener thread with a copy
// of it; the thread is detached. A refused thread is a failure.
Resultado<Aplicacion> crear_aplicacion(gui::Contexto& ctx);

// The same with the thread start given (tests); it may throw std::system_error.
using LanzadorServicio = std::function<void(Aplicacion)>;
Resultado<Aplicacion> crear_aplicacion_con(const LanzadorServicio& lanzar);

// The whole program: monitors, window, event loop. The exit status.
int ejecutar_talmira();

}  // namespace talmira
