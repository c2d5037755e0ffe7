#pragma once
// A picture handed to the GUI: it lives as long as the last handle to it.
// What releases it belongs to the kind of texture.

#include <cstdint>

namespace talmira {

class Textura {
public:
    virtual ~Textura() = default;
    Textura(const Textura&) = delete;
    Textura& operator=(const Textura&) = delete;

    uint64_t id() const { return id_; }  // what ImGui draws it by (its ImTextureID)
    int ancho() const { return ancho_; }  // pixels
    int alto() const { return alto_; }

protected:
    Textura(uint64_t id, int ancho, int alto) : id_(id), ancho_(ancho), alto_(alto) {}

private:
    uint64_t id_;
    int ancho_, alto_;
};

}  // namespace talmira
