#pragma once
// The native runner: one GLFW window with an OpenGL 3 context, ImGui's GLFW
// and OpenGL 3 backends, and the event loop that draws a frame whenever input
// arrives or a repaint falls due.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plataforma/gui/gui.h"

namespace talmira::gui {

// The earliest repaint asked for, from any thread.
class PlazoRepintado {
public:
    using Reloj = std::chrono::steady_clock;
    // True when `cuando` comes before the deadline already waited for.
    bool pedir(Reloj::time_point cuando);
    std::optional<Reloj::time_point> proximo() const;
    // A frame starts: what was asked before it is served by it.
    void tomar();

private:
    std::atomic<int64_t> ns_{INT64_MAX};
};

class AplicacionGui {
public:
    virtual ~AplicacionGui() = default;
    virtual void actualizar(Contexto& ctx) = 0;
};

struct OpcionesVentana {
    std::string titulo;
    int ancho = 800;  // logical points
    int alto = 600;
    // Top-left corner in logical points, and the scale of the monitor it lies
    // on; none: the system places the window.
    std::optional<std::pair<float, float>> posicion;
    float escala_posicion = 1.0f;
    std::string clase;  // X11 class and instance name
    AjustesIniciales ajustes;
};

enum class FinVentana {
    Cerrada,        // the window was closed
    SinVentana,     // no display, no window or no OpenGL context
    FalloCreador,   // the application could not be created
};

// Called once after the window exists and before the first frame; nullptr
// ends the run with FalloCreador.
using CreadorAplicacion = std::function<std::unique_ptr<AplicacionGui>(Contexto&)>;

FinVentana ejecutar_ventana(const OpcionesVentana& opciones, const CreadorAplicacion& crear);

}  // namespace talmira::gui
