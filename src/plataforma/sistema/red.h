#pragma once
// TCP sockets. The only place that calls the operating system's socket API, so
// that another platform needs only its own red.cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "comun/resultado.h"

namespace talmira {

// An open socket, closed when its owner lets it go. Movable, not copyable.
class Socket {
public:
    using Descriptor = intptr_t;  // an int on POSIX, a SOCKET on Windows
    static constexpr Descriptor NINGUNO = -1;

    Socket() noexcept = default;
    explicit Socket(Descriptor d) noexcept : d_(d) {}
    ~Socket();
    Socket(Socket&& o) noexcept;
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool abierto() const { return d_ != NINGUNO; }
    Descriptor descriptor() const { return d_; }
    void cerrar();
    // Closes with a reset instead of an orderly end (a peer that vanishes).
    void abortar();

    // One send: the count of bytes the system accepted, never retried for the rest.
    Resultado<size_t> enviar(const char* datos, size_t largo) const;
    // One receive of at most `capacidad` bytes; 0 when the peer closed its side.
    Resultado<size_t> recibir(char* destino, size_t capacidad) const;
    // Shuts both directions down; the outcome is of no use to anyone.
    void apagar() const;

    Resultado<Nada> fijar_espera_lectura(std::chrono::milliseconds espera) const;
    Resultado<Nada> fijar_espera_escritura(std::chrono::milliseconds espera) const;
    // The time-outs in force, as the system reports them.
    Resultado<std::chrono::milliseconds> espera_lectura() const;
    Resultado<std::chrono::milliseconds> espera_escritura() const;

    // The local port (a listener bound to port 0 learns its port here).
    Resultado<uint16_t> puerto_local() const;
    // The peer's IPv4 address, in host byte order: which host sent a connection.
    Resultado<uint32_t> origen() const;

private:
    Descriptor d_ = NINGUNO;
};

// An IPv4 listener bound to `direccion` (dotted quad) and `puerto`, with
// SO_REUSEADDR, listening with `cola` pending connections.
Resultado<Socket> escuchar_tcp(std::string_view direccion, uint16_t puerto, int cola = 128);

// What an accept gives: the connection, or the system's text of why none came.
// A failure for want of a descriptor (for the process or the system) says so:
// closing another connection mends it, where any other failure would recur.
class Aceptacion : public Resultado<Socket> {
public:
    Aceptacion(Socket conexion) : Resultado<Socket>(std::move(conexion)) {}
    Aceptacion(Fallo fallo, bool sin_descriptores)
        : Resultado<Socket>(std::move(fallo)), sin_descriptores_(sin_descriptores) {}

    bool sin_descriptores() const { return sin_descriptores_; }

private:
    bool sin_descriptores_ = false;
};

// The next connection of a listener.
Aceptacion aceptar_conexion(const Socket& escucha);
// Shuts both directions of a socket down, by its descriptor (another thread owns it).
void apagar_descriptor(Socket::Descriptor d);
// A connection to an IPv4 address (the tests and benchmarks play the till),
// from the local address `desde` when one is given (hosts of their own on
// loopback: 127.0.0.2, 127.0.0.3...).
Resultado<Socket> conectar_tcp(std::string_view direccion, uint16_t puerto, std::string_view desde = {});

// The system's description of an error code and the code itself, e.g.
// "Connection reset by peer (os error 104)".
std::string texto_error_red(int codigo);
// The system's text for a send or receive that its time-out ended:
// "Resource temporarily unavailable (os error 11)".
std::string texto_espera_vencida();

}  // namespace talmira
