#pragma once
// Files as the operating system gives them: the executable's own path, and a
// file read whole through one descriptor, so that what was checked is what is
// read. Causes are errno values; the caller words them.

#include <cstdint>
#include <string>
#include <vector>

#include "comun/resultado.h"

namespace talmira {

// The path of the running executable; the failure is the system's cause.
Resultado<std::string> ruta_ejecutable();

// A file open for reading, closed with the object.
class ArchivoLectura {
public:
    // A path with a NUL byte would name another file, so it is refused
    // (EINVAL). O_NONBLOCK keeps a FIFO without a writer from blocking.
    explicit ArchivoLectura(const std::string& ruta);
    ~ArchivoLectura();
    ArchivoLectura(const ArchivoLectura&) = delete;
    ArchivoLectura& operator=(const ArchivoLectura&) = delete;

    bool abierto() const { return fd_ >= 0; }
    int error() const { return error_; }  // why it did not open

    // Null for a regular file; else the cause (a directory, a FIFO, a device).
    const char* no_regular() const;
    // Reads it whole; 0 on success, else the errno-style cause (EFBIG past `maximo`).
    int leer_todo(std::vector<uint8_t>& datos, uint64_t maximo) const;
    // A name for this very descriptor, for readers that only open by name.
    std::string ruta_propia() const;

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace talmira
