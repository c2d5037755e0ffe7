#include "plataforma/sistema/archivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace talmira {

Resultado<std::string> ruta_ejecutable() {
    std::error_code ec;
    const std::filesystem::path ruta = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Fallo{ec.message()};
    return ruta.string();
}

ArchivoLectura::ArchivoLectura(const std::string& ruta) {
    if (ruta.find('\0') != std::string::npos) {
        error_ = EINVAL;
        return;
    }
    do {
        fd_ = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) error_ = errno;
}

ArchivoLectura::~ArchivoLectura() {
    if (fd_ >= 0) ::close(fd_);
}

const char* ArchivoLectura::no_regular() const {
    assert(fd_ >= 0 && "asked of a file that did not open");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return "Not a regular file";
    return nullptr;
}

int ArchivoLectura::leer_todo(std::vector<uint8_t>& datos, uint64_t maximo) const {
    assert(fd_ >= 0 && "read of a file that did not open");
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    if (uint64_t(st.st_size) > maximo) return EFBIG;
    datos.reserve(size_t(st.st_size));
    uint8_t bloque[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, bloque, sizeof bloque);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (datos.size() + size_t(n) > maximo) return EFBIG;
        datos.insert(datos.end(), bloque, bloque + n);
    }
}

std::string ArchivoLectura::ruta_propia() const { return "/proc/self/fd/" + std::to_string(fd_); }

}  // namespace talmira
