#pragma once
// The monitors as the system reports them.

#include <cstdint>
#include <optional>
#include <vector>

namespace talmira {

// A rectangle of the desktop as the system reports it, whole monitor.
struct AreaMonitor {
    int32_t izq = 0, arriba = 0, der = 0, abajo = 0;
};

// What the system told of one monitor: no area when its information could
// not be read, no scale when its DPI could not.
struct LecturaMonitor {
    std::optional<AreaMonitor> area;
    std::optional<float> escala;  // effective DPI / 96
};

namespace gui {

// Every monitor, in the system's order; empty when the window system cannot
// be reached. It initialises GLFW.
std::vector<LecturaMonitor> leer_monitores();

}  // namespace gui
}  // namespace talmira
