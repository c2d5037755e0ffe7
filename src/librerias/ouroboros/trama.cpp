/*
 * Cuts a byte stream into frames and splits them. recibir_mensaje pulls bytes from a FuenteBytes
 * into the EstadoRecepcion buffer and copies everything up to the next 0x17 into a string whose
 * growth is charged to a ReservaMemoria. It leaves the bytes after the terminator in the buffer
 * for the next call, so all calls on one connection must share one EstadoRecepcion. Every read
 * failure cuts the source before returning. separar_mensaje then splits a message at its first
 * TAB, keeps the body inside the same buffer, and checks only the cabecera for UTF-8.
 */
#include "librerias/ouroboros/trama.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "comun/utf8.h"

namespace talmira {

namespace {

Fallo fallo_lectura(FuenteBytes& fuente, std::string_view causa) {
    fuente.cortar();
    return Fallo{"Lectura TCP fallida: " + std::string(causa)};
}

// Room in `s` for `largo` bytes, counted in `reserva` as the buffer grows.
bool crecer(std::string& s, size_t largo, ReservaMemoria& reserva) {
    if (largo <= s.capacity()) return true;
    // Doubles the capacity, capped at MAXIMO_MENSAJE, unless more is asked. With capacity 100 and
    // largo 150, nueva is max(150, min(200, cap)) = 200, so only the 100 new bytes are charged.
    const size_t nueva = std::max(largo, std::min(s.capacity() * 2, MAXIMO_MENSAJE));
    if (!reserva.sumar(nueva - s.capacity())) return false;
    s.reserve(nueva);
    return true;
}

// The decoder's text for the first ill-formed UTF-8 sequence, empty when the
// bytes are valid UTF-8.
std::string error_utf8(std::string_view bytes) {
    CaracterUtf8 mal;
    const size_t indice = primer_error_utf8(bytes, &mal);
    if (indice == std::string_view::npos) return {};
    if (mal.cortado) return "incomplete utf-8 byte sequence from index " + std::to_string(indice);
    return "invalid utf-8 sequence of " + std::to_string(mal.largo) + " bytes from index " +
           std::to_string(indice);
}

}  // namespace

Resultado<std::string> recibir_mensaje(FuenteBytes& fuente, EstadoRecepcion& estado, ReservaMemoria* reserva) {
    std::optional<ReservaMemoria> propia;
    if (reserva == nullptr) reserva = &propia.emplace();

    std::string salida;
    bool algo = false;
    for (;;) {
        // The buffer is refilled only once the kept bytes are used up, so bytes left behind by the
        // previous message are read first.
        if (estado.inicio_ == estado.fin_) {
            auto n = fuente.recibir(estado.lector_.get(), CAPACIDAD_LECTURA);
            if (!n) return fallo_lectura(fuente, n.error());
            if (n.valor() == 0) break;  // the peer closed its side
            estado.inicio_ = 0;
            estado.fin_ = n.valor();
        }
        algo = true;
        const char* desde = estado.lector_.get() + estado.inicio_;
        const size_t disponibles = estado.fin_ - estado.inicio_;
        const char* fin = static_cast<const char*>(std::memchr(desde, TERMINADOR, disponibles));
        const size_t utiles = fin ? static_cast<size_t>(fin - desde) : disponibles;
        // Checked before growing, so the reservation is never charged for a message that is
        // refused anyway.
        if (salida.size() + utiles > MAXIMO_MENSAJE) {
            return fallo_lectura(fuente, "mensaje de más de " + std::to_string(MAXIMO_MENSAJE) +
                                             " bytes sin terminador");
        }
        if (!crecer(salida, salida.size() + utiles, *reserva)) {
            return fallo_lectura(fuente, "memoria de recepción agotada");
        }
        salida.append(desde, utiles);
        // What follows the terminator stays for the next message.
        estado.inicio_ += utiles + (fin ? 1 : 0);
        if (fin) break;
    }
    // Nothing was kept and the first receive returned 0: the peer closed between messages.
    if (!algo) {
        fuente.cortar();
        return Fallo{"Ya no se recibirá ningun mensaje"};
    }
    return salida;
}

Resultado<MensajeSeparado> separar_mensaje(std::string mensaje) {
    MensajeSeparado partes;
    const size_t tab = mensaje.find(SEPARADOR);
    if (tab == std::string::npos) {
        partes.cabecera = std::move(mensaje);
    } else {
        partes.cabecera.assign(mensaje, 0, tab);
        // TABs inside the body are squeezed out where they are, without a copy.
        char* inicio = mensaje.data() + tab + 1;
        char* fin = mensaje.data() + mensaje.size();
        // std::remove shifts the bytes after the first body TAB to the left and returns the new
        // end. "1<TAB>a<TAB>b" becomes "1<TAB>ab" with inicio 2, so cuerpo is "ab".
        if (char* primero = static_cast<char*>(std::memchr(inicio, SEPARADOR, static_cast<size_t>(fin - inicio)))) {
            mensaje.resize(static_cast<size_t>(std::remove(primero, fin, SEPARADOR) - mensaje.data()));
        }
        partes.datos = std::move(mensaje);
        partes.inicio = tab + 1;
    }
    std::string error = error_utf8(partes.cabecera);
    if (!error.empty()) return Fallo{"Error en mensaje rec OB: " + error};
    return partes;
}

}  // namespace talmira
