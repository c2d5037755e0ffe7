#pragma once
// What other threads may ask of the GUI: a new frame now, or within a time.
// Both may be called from any thread.

#include <chrono>

namespace talmira {

class Despertador {
public:
    virtual ~Despertador() = default;
    virtual void solicitar_repintado() = 0;
    virtual void solicitar_repintado_en(std::chrono::milliseconds plazo) = 0;
};

}  // namespace talmira
