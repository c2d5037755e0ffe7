#pragma once
// A picture handed to the GUI: it lives as long as the last handle to it.

#include <cstdint>

namespace talmira {

class Textura {
public:
    virtual ~Textura() = default;
    virtual uint64_t id() const = 0;  // the GUI toolkit's texture identifier
    virtual int ancho() const = 0;    // pixels
    virtual int alto() const = 0;
};

}  // namespace talmira
