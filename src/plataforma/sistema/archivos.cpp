/*
 * Opens files through one owned descriptor and reads them, and finds the executable's path from
 * /proc/self/exe. ArchivoLectura::abrir yields the owner; regular and leer_todo both call fstat on
 * the open descriptor, never on the path, so a file swapped in after opening is not the one
 * checked. ruta_propia and descriptor lend that same descriptor to code that needs a name or a
 * number. Each failure becomes a Fallo holding strerror text.
 */
#include "plataforma/sistema/archivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace talmira {

namespace {

Fallo fallo_errno(int e) { return Fallo{std::strerror(e)}; }

}  // namespace

Resultado<std::string> ruta_ejecutable() {
    std::error_code ec;
    const std::filesystem::path ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Fallo{ec.message()};
    return ruta.string();
}

Resultado<ArchivoLectura> ArchivoLectura::abrir(const std::string& ruta) {
    if (ruta.find('\0') != std::string::npos) return fallo_errno(EINVAL);
    int fd;
    // open is retried only when a signal interrupts it; any other error is returned with its errno
    // text.
    do {
        fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fallo_errno(errno);
    return ArchivoLectura(fd);
}

ArchivoLectura::~ArchivoLectura() {
    if (fd_ >= 0) ::close(fd_);
}

// The moved-from object is left with -1, so its destructor closes nothing.
ArchivoLectura::ArchivoLectura(ArchivoLectura&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

ArchivoLectura& ArchivoLectura::operator=(ArchivoLectura&& o) noexcept {
    // Without this guard a self-move would close the descriptor and then keep the closed number.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

Resultado<Nada> ArchivoLectura::regular() const {
    assert(fd_ >= 0 && "asked of a file moved away");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fallo_errno(errno);
    if (S_ISDIR(st.st_mode)) return fallo_errno(EISDIR);
    if (!S_ISREG(st.st_mode)) return Fallo{"Not a regular file"};
    return Nada{};
}

Resultado<std::vector<uint8_t>> ArchivoLectura::leer_todo(uint64_t maximo) const {
    assert(fd_ >= 0 && "read of a file moved away");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fallo_errno(errno);
    // Refuses early by the reported size, but the read loop checks again because st_size need not
    // match what read yields: a file can grow while it is read, and a pseudo-file may report 0.
    if (uint64_t(st.st_size) > maximo) return fallo_errno(EFBIG);
    std::vector<uint8_t> datos;
    datos.reserve(size_t(st.st_size));
    uint8_t bloque[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, bloque, sizeof bloque);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fallo_errno(errno);
        }
        // A read of zero bytes is end of file.
        if (n == 0) return datos;
        if (datos.size() + size_t(n) > maximo) return fallo_errno(EFBIG);
        datos.insert(datos.end(), bloque, bloque + n);
    }
}

// For descriptor 7 this gives "/proc/self/fd/7".
std::string ArchivoLectura::ruta_propia() const { return "/proc/self/fd/" + std::to_string(fd_); }

}  // namespace talmira
