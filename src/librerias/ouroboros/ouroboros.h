#pragma once
// The till's message frame on a TCP stream: cabecera, TAB, cuerpo (JSON), 0x17.
// No length field: a message ends at its terminator.

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "comun/resultado.h"
#include "plataforma/red.h"

namespace talmira {

inline constexpr char SEPARADOR = '\x09';
inline constexpr char TERMINADOR = '\x17';
inline constexpr size_t CAPACIDAD_LECTURA = 8192;

inline constexpr std::string_view CABECERA_EXITO = "1";
inline constexpr std::string_view CABECERA_FALLO = "0";

// Longest message accepted, terminator not counted. A real bill is a few
// hundred KB; past this a peer is sending garbage or flooding us.
inline constexpr size_t MAXIMO_MENSAJE = size_t{16} << 20;

// Memory that messages being received may hold at once, over all connections.
// The first `libre_por_mensaje` bytes of each message are not counted, so a
// till's ordinary bills never wait on it; beyond them every byte is.
class CupoMemoria {
public:
    CupoMemoria(size_t limite, size_t libre_por_mensaje) : limite_(limite), libre_(libre_por_mensaje) {}
    CupoMemoria(const CupoMemoria&) = delete;
    CupoMemoria& operator=(const CupoMemoria&) = delete;

    // The process-wide pool: 256 MiB beyond the first MiB of each message.
    static CupoMemoria& global();

    size_t en_uso() const { return en_uso_.load(std::memory_order_relaxed); }
    size_t limite() const { return limite_; }
    size_t libre_por_mensaje() const { return libre_; }

private:
    friend class ReservaMemoria;
    bool tomar(size_t bytes);
    void devolver(size_t bytes) { en_uso_.fetch_sub(bytes, std::memory_order_relaxed); }

    std::atomic<size_t> en_uso_{0};
    const size_t limite_;
    const size_t libre_;
};

// The share of a CupoMemoria that one message holds; given back on destruction.
// A connection keeps it for a whole request, from receipt to reply.
class ReservaMemoria {
public:
    explicit ReservaMemoria(CupoMemoria& cupo = CupoMemoria::global()) : cupo_(&cupo) {}
    ~ReservaMemoria() { liberar(); }
    ReservaMemoria(const ReservaMemoria&) = delete;
    ReservaMemoria& operator=(const ReservaMemoria&) = delete;

    // Covers a message of `bytes` in all; false when the pool has no room left.
    bool cubrir(size_t bytes);
    void liberar();
    size_t reservado() const { return reservado_; }

private:
    CupoMemoria* cupo_;
    size_t reservado_ = 0;
};

// cabecera, TAB, cuerpo; the terminator is added when sending.
std::string armar_mensaje(std::string_view cabecera, std::string cuerpo);

// Appends the terminator and sends the frame in one send. On failure the
// stream is shut down: "Escritura TCP fallida: <cause>".
Resultado<size_t> enviar_mensaje(const Socket& conexion, std::string mensaje);

// The next message without its terminator; bytes behind the terminator in the
// same receive are dropped. On failure the stream is shut down:
// "Lectura TCP fallida: <cause>" or "Ya no se recibirá ningun mensaje".
// The message's memory is counted in `reserva` (a reservation of its own,
// given back on return, when none is passed).
Resultado<std::string> recibir_mensaje(const Socket& conexion, ReservaMemoria* reserva = nullptr);

struct MensajeSeparado {
    std::string cabecera;
    std::string cuerpo;
};

// Splits at the first TAB and removes every TAB; the cabecera must be UTF-8:
// "Error en mensaje rec OB: <decoder's text>".
Resultado<MensajeSeparado> separar_mensaje(std::string mensaje);

// Shuts the stream down both ways; the outcome is ignored.
void cortar_conexion(const Socket& conexion);

// The decoder's text for the first ill-formed UTF-8 sequence, empty when the
// bytes are valid UTF-8.
std::string error_utf8(std::string_view bytes);

}  // namespace talmira
