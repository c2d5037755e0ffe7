/*
 * Wraps the POSIX socket calls for IPv4 TCP. A Socket owns one descriptor, which moves hand over
 * and destruction closes, so every early return in the factory functions closes what it opened.
 * escuchar_tcp and conectar_tcp build sockets, and aceptar_conexion takes connections from a
 * listener. Send, receive and accept retry when a signal interrupts them. System failures become a
 * Fallo carrying the text from texto_error_red.
 */
#include "plataforma/sistema/red.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace talmira {

namespace {

// Descriptor is wider than int, and POSIX descriptors fit in an int, so the narrowing keeps the
// value.
int fd(Socket::Descriptor d) { return static_cast<int>(d); }

// Must run right after the failing call, before anything else can overwrite errno.
Fallo fallo_errno() { return Fallo{texto_error_red(errno)}; }

Resultado<Nada> fijar_espera(Socket::Descriptor d, int opcion, std::chrono::milliseconds espera) {
    timeval tv{};
    // Negative waits become 0, which for SO_RCVTIMEO and SO_SNDTIMEO means no time-out at all.
    // Example: 1500 ms gives tv_sec 1 and tv_usec 500000.
    const auto ms = espera.count() < 0 ? 0 : espera.count();
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (setsockopt(fd(d), SOL_SOCKET, opcion, &tv, sizeof tv) != 0) return fallo_errno();
    return Nada{};
}

Resultado<std::chrono::milliseconds> leer_espera(Socket::Descriptor d, int opcion) {
    timeval tv{};
    socklen_t largo = sizeof tv;
    if (getsockopt(fd(d), SOL_SOCKET, opcion, &tv, &largo) != 0) return fallo_errno();
    // Leftover microseconds are truncated, so 2 s 999999 us reads as 2999 ms.
    return std::chrono::milliseconds{static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000};
}

Resultado<sockaddr_in> direccion_ipv4(std::string_view texto, uint16_t puerto) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    // inet_pton needs a NUL-terminated string, which a string_view does not promise.
    const std::string s(texto);
    // Only dotted-quad text is accepted; any other form yields a Fallo naming the text.
    if (inet_pton(AF_INET, s.c_str(), &a.sin_addr) != 1) {
        return Fallo{"Dirección IPv4 no válida: " + s};
    }
    return a;
}

}  // namespace

std::string texto_error_red(int codigo) {
    return std::system_category().message(codigo) + " (os error " + std::to_string(codigo) + ")";
}

std::string texto_espera_vencida() { return texto_error_red(EAGAIN); }

Socket::~Socket() { cerrar(); }

// The source is left at NINGUNO, so its destructor closes nothing.
Socket::Socket(Socket&& o) noexcept : d_(o.d_) { o.d_ = NINGUNO; }

Socket& Socket::operator=(Socket&& o) noexcept {
    // Without this check a self-move would close the descriptor it then keeps.
    if (this != &o) {
        cerrar();
        d_ = o.d_;
        o.d_ = NINGUNO;
    }
    return *this;
}

void Socket::cerrar() {
    if (d_ != NINGUNO) {
        ::close(fd(d_));
        // Reset so that a second cerrar or the destructor cannot close a number the system may
        // have reused.
        d_ = NINGUNO;
    }
}

void Socket::abortar() {
    if (d_ != NINGUNO) {
        // Linger on with zero time makes close reset the connection and drop unsent data. The
        // setsockopt result is ignored, and the descriptor is closed regardless.
        const linger sin_espera{1, 0};
        setsockopt(fd(d_), SOL_SOCKET, SO_LINGER, &sin_espera, sizeof sin_espera);
        cerrar();
    }
}

Resultado<size_t> Socket::enviar(const char* datos, size_t largo) const {
    for (;;) {
        // MSG_NOSIGNAL: a peer that is gone yields EPIPE here instead of killing the process.
        const ssize_t n = ::send(fd(d_), datos, largo, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n);
        // EINTR retries the call; anything else, including EAGAIN when a send time-out expires,
        // becomes a Fallo.
        if (errno != EINTR) return fallo_errno();
    }
}

Resultado<size_t> Socket::recibir(char* destino, size_t capacidad) const {
    for (;;) {
        const ssize_t n = ::recv(fd(d_), destino, capacidad, 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return fallo_errno();
    }
}

void Socket::apagar() const { apagar_descriptor(d_); }

Resultado<Nada> Socket::fijar_espera_lectura(std::chrono::milliseconds espera) const {
    return fijar_espera(d_, SO_RCVTIMEO, espera);
}

Resultado<Nada> Socket::fijar_espera_escritura(std::chrono::milliseconds espera) const {
    return fijar_espera(d_, SO_SNDTIMEO, espera);
}

Resultado<std::chrono::milliseconds> Socket::espera_lectura() const {
    return leer_espera(d_, SO_RCVTIMEO);
}

Resultado<std::chrono::milliseconds> Socket::espera_escritura() const {
    return leer_espera(d_, SO_SNDTIMEO);
}

Resultado<uint16_t> Socket::puerto_local() const {
    sockaddr_in a{};
    socklen_t largo = sizeof a;
    if (getsockname(fd(d_), reinterpret_cast<sockaddr*>(&a), &largo) != 0) return fallo_errno();
    return static_cast<uint16_t>(ntohs(a.sin_port));
}

Resultado<uint32_t> Socket::origen() const {
    sockaddr_in a{};
    socklen_t largo = sizeof a;
    if (getpeername(fd(d_), reinterpret_cast<sockaddr*>(&a), &largo) != 0) return fallo_errno();
    if (a.sin_family != AF_INET) return Fallo{"Dirección no IPv4"};
    return static_cast<uint32_t>(ntohl(a.sin_addr.s_addr));
}

Resultado<Socket> escuchar_tcp(std::string_view direccion, uint16_t puerto, int cola) {
    auto a = direccion_ipv4(direccion, puerto);
    if (!a) return Fallo{a.error()};
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.abierto()) return fallo_errno();
    const int si = 1;
    // SO_REUSEADDR lets a restarted listener bind a port whose old connections still sit in
    // TIME_WAIT.
    if (setsockopt(fd(s.descriptor()), SOL_SOCKET, SO_REUSEADDR, &si, sizeof si) != 0) {
        return fallo_errno();
    }
    const auto* propia = reinterpret_cast<const sockaddr*>(&a.valor());
    if (::bind(fd(s.descriptor()), propia, sizeof(sockaddr_in)) != 0) return fallo_errno();
    if (::listen(fd(s.descriptor()), cola) != 0) return fallo_errno();
    return s;
}

Aceptacion aceptar_conexion(const Socket& escucha) {
    for (;;) {
        // The peer's address is not asked for here; origen reads it later.
        const int n = ::accept4(fd(escucha.descriptor()), nullptr, nullptr, SOCK_CLOEXEC);
        if (n >= 0) return Socket(n);
        // The code is saved before texto_error_red runs, which may change errno.
        const int codigo = errno;
        if (codigo == EINTR) continue;
        return Aceptacion(Fallo{texto_error_red(codigo)}, codigo == EMFILE || codigo == ENFILE);
    }
}

void apagar_descriptor(Socket::Descriptor d) { ::shutdown(fd(d), SHUT_RDWR); }

Resultado<Socket> conectar_tcp(std::string_view direccion, uint16_t puerto, std::string_view desde) {
    auto a = direccion_ipv4(direccion, puerto);
    if (!a) return Fallo{a.error()};
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.abierto()) return fallo_errno();
    if (!desde.empty()) {
        auto local = direccion_ipv4(desde, 0);
        if (!local) return Fallo{local.error()};
        const auto* propia = reinterpret_cast<const sockaddr*>(&local.valor());
        // Port 0 lets the system choose the local port; only the source address is fixed before
        // connecting.
        if (::bind(fd(s.descriptor()), propia, sizeof(sockaddr_in)) != 0) return fallo_errno();
    }
    const auto* destino = reinterpret_cast<const sockaddr*>(&a.valor());
    if (::connect(fd(s.descriptor()), destino, sizeof(sockaddr_in)) != 0) return fallo_errno();
    return s;
}

}  // namespace talmira
