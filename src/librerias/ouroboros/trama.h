#pragma once
// The frame's logic without a socket: cutting a byte stream into messages
// (cabecera, TAB, cuerpo, 0x17), building replies and splitting a message.
// ouroboros.h puts it on a TCP stream; the fuzzer feeds it bytes directly.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comun/memoria.h"
#include "comun/resultado.h"

namespace talmira {

inline constexpr char SEPARADOR = '\x09';
inline constexpr char TERMINADOR = '\x17';
inline constexpr size_t CAPACIDAD_LECTURA = 8192;

inline constexpr std::string_view CABECERA_EXITO = "1";
inline constexpr std::string_view CABECERA_FALLO = "0";

// Longest message accepted, terminator not counted. A real bill is a few
// hundred KB; past this a peer is sending garbage or flooding us.
inline constexpr size_t MAXIMO_MENSAJE = size_t{16} << 20;

// Where received bytes come from: a socket, or memory in the fuzzer.
class FuenteBytes {
public:
    virtual ~FuenteBytes() = default;
    // At most `capacidad` bytes; 0 when the peer closed its side.
    virtual Resultado<size_t> recibir(char* destino, size_t capacidad) = 0;
    // Ends the stream both ways after a failure; the outcome is ignored.
    virtual void cortar() = 0;
};

// What a connection keeps between its messages: the read buffer and the
// bytes that came behind the last terminator, which begin the next message.
class EstadoRecepcion {
public:
    EstadoRecepcion() : lector_(std::make_unique<char[]>(CAPACIDAD_LECTURA)) {}

    // Bytes read but not yet handed out.
    size_t pendientes() const { return fin_ - inicio_; }
    // Counts every byte as it arrives: how fast a connection sends.
    std::atomic<uint64_t>* recibidos = nullptr;
    // Set when the connection is cut to make room: the receiving stops before
    // its next read, also when the peer goes on sending.
    const std::atomic<bool>* cortada = nullptr;

private:
    friend Resultado<std::string> recibir_de(FuenteBytes&, EstadoRecepcion&, ReservaMemoria*);
    std::unique_ptr<char[]> lector_;
    size_t inicio_ = 0, fin_ = 0;
};

// The next message without its terminator: first from the bytes kept in
// `estado`, then from `fuente`. On failure the stream is cut:
// "Lectura TCP fallida: <cause>" or "Ya no se recibirá ningun mensaje"
// ("Lectura TCP fallida: conexión cortada" once `estado.cortada` is set).
// The message's buffer is counted in `reserva` (one of its own, given back on
// return, when none is passed); a message that does not fit fails like a
// receive, with "memoria de recepción agotada".
Resultado<std::string> recibir_de(FuenteBytes& fuente, EstadoRecepcion& estado,
                                  ReservaMemoria* reserva = nullptr);

// cabecera, TAB, cuerpo; with room for the terminator that sending adds.
std::string armar_mensaje(std::string_view cabecera, std::string_view cuerpo);

// A received message split at its first TAB, every TAB removed. The body
// stays in the received buffer: it is the tail of `datos` from `inicio` on.
struct MensajeSeparado {
    std::string cabecera;
    std::string datos;
    size_t inicio = 0;
    std::string_view cuerpo() const { return std::string_view(datos).substr(inicio); }
};

// The cabecera must be UTF-8: "Error en mensaje rec OB: <decoder's text>".
Resultado<MensajeSeparado> separar_mensaje(std::string mensaje);

// The decoder's text for the first ill-formed UTF-8 sequence, empty when the
// bytes are valid UTF-8.
std::string error_utf8(std::string_view bytes);

}  // namespace talmira
