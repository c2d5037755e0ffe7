#pragma once
// Rectangles: left, top, right, bottom. What the layer's users hand it and get
// back is in points (the GUI's logical units); inside the layer, and in what it
// records of a frame, they are pixels (gui.h says which, field by field).

namespace talmira {

struct Rect {
    float izq = 0, arriba = 0, der = 0, abajo = 0;
    float ancho() const { return der - izq; }
    float alto() const { return abajo - arriba; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace talmira
