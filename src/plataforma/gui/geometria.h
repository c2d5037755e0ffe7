#pragma once
// Rectangles in points (the GUI's logical units): left, top, right, bottom.

namespace talmira {

struct Rect {
    float izq = 0, arriba = 0, der = 0, abajo = 0;
    float ancho() const { return der - izq; }
    float alto() const { return abajo - arriba; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace talmira
