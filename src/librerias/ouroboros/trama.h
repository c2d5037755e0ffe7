#pragma once
// The frame's logic without a socket: cutting a byte stream into messages
// (cabecera, TAB, cuerpo, 0x17), splitting a message and building one.
// ouroboros.h puts it on a TCP stream; the fuzzer feeds it bytes directly.

#include <cassert>
#include <cstddef>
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

// Where received bytes come from: a socket, or memory in the fuzzer. A
// connection may wrap one to keep its own account of the stream (the bytes
// that came, whether it was cut).
class FuenteBytes {
public:
    virtual ~FuenteBytes() = default;
    // At most `capacidad` bytes; 0 when the peer closed its side. A failure's
    // text is the cause that the receiving reports.
    virtual Resultado<size_t> recibir(char* destino, size_t capacidad) = 0;
    // Ends the stream both ways after a failure; the outcome is ignored.
    virtual void cortar() = 0;
};

// What a connection keeps between its messages: the read buffer and the
// bytes that came behind the last terminator, which begin the next message.
// Used by one thread at a time.
class EstadoRecepcion {
public:
    EstadoRecepcion() : lector_(std::make_unique<char[]>(CAPACIDAD_LECTURA)) {}

private:
    friend Resultado<std::string> recibir_mensaje(FuenteBytes&, EstadoRecepcion&, ReservaMemoria*);
    std::unique_ptr<char[]> lector_;
    size_t inicio_ = 0, fin_ = 0;
};

// The next message without its terminator: first from the bytes kept in
// `estado`, then from `fuente`. On failure the stream is cut:
// "Lectura TCP fallida: <cause>" or "Ya no se recibirá ningun mensaje".
// The message's buffer is counted in `reserva` (one of its own, given back on
// return, when none is passed); a message that does not fit fails like a
// receive, with "memoria de recepción agotada".
Resultado<std::string> recibir_mensaje(FuenteBytes& fuente, EstadoRecepcion& estado,
                                       ReservaMemoria* reserva = nullptr);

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

// Bytes of the frame of a body of `largo_cuerpo` bytes, terminator included.
inline size_t largo_mensaje(std::string_view cabecera, size_t largo_cuerpo) {
    return cabecera.size() + 1 + largo_cuerpo + 1;
}

// A whole frame in one buffer of its exact size: cabecera, TAB, the
// `largo_cuerpo` bytes that `escribir_cuerpo(std::string&)` appends, 0x17.
// The body is written in place, so a large one is never copied.
template <class Escribir>
std::string armar_mensaje(std::string_view cabecera, size_t largo_cuerpo, Escribir&& escribir_cuerpo) {
    const size_t largo = largo_mensaje(cabecera, largo_cuerpo);
    std::string mensaje;
    mensaje.reserve(largo);
    mensaje.append(cabecera);
    mensaje.push_back(SEPARADOR);
    escribir_cuerpo(mensaje);
    mensaje.push_back(TERMINADOR);
    // A body longer than announced has grown the buffer; one shorter leaves
    // it too large. Either is a miscount in the writer.
    assert(mensaje.size() == largo);
    return mensaje;
}

}  // namespace talmira
