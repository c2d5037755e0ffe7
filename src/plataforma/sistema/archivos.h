#pragma once
// Files as the operating system gives them: the executable's own path, and a
// file read whole through one descriptor, so that what was checked is what is
// read. Failures carry the system's text ("No such file or directory"); the
// caller puts its own phrase before it.

#include <cstdint>
#include <string>
#include <vector>

#include "comun/resultado.h"

namespace talmira {

// The path of the running executable. Any thread.
Resultado<std::string> ruta_ejecutable();

// A file open for reading, owned by one thread at a time; its descriptor is
// closed with the object. Movable, not copyable.
class ArchivoLectura {
public:
    // A path with a NUL byte would name another file, so it is refused
    // ("Invalid argument"). O_NONBLOCK keeps a FIFO without a writer from blocking.
    static Resultado<ArchivoLectura> abrir(const std::string& ruta);
    ~ArchivoLectura();
    ArchivoLectura(ArchivoLectura&& o) noexcept;
    ArchivoLectura& operator=(ArchivoLectura&& o) noexcept;
    ArchivoLectura(const ArchivoLectura&) = delete;
    ArchivoLectura& operator=(const ArchivoLectura&) = delete;

    // Nothing for a regular file; else why not ("Is a directory", "Not a regular file").
    Resultado<Nada> regular() const;
    // The whole file; "File too large" past `maximo` bytes.
    Resultado<std::vector<uint8_t>> leer_todo(uint64_t maximo) const;
    // A name for this very descriptor, for readers that only open by name;
    // valid while the object lives.
    std::string ruta_propia() const;
    // The descriptor itself, for calls that take one (a mapping); still owned here.
    int descriptor() const { return fd_; }

private:
    explicit ArchivoLectura(int fd) noexcept : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace talmira
