#include "librerias/ouroboros/ouroboros.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace talmira {

namespace {

constexpr std::string_view LECTURA_FALLIDA = "Lectura TCP fallida: ";
constexpr std::string_view ESCRITURA_FALLIDA = "Escritura TCP fallida: ";

Fallo fallo_lectura(const Socket& conexion, std::string_view causa) {
    cortar_conexion(conexion);
    return Fallo{std::string(LECTURA_FALLIDA) + std::string(causa)};
}

struct ErrorUtf8 {
    size_t indice;
    std::optional<size_t> largo;  // none: the bytes end inside the sequence
};

bool continuacion(uint8_t b) { return (b & 0xC0) == 0x80; }

// The first ill-formed sequence: its start and the length of its maximal
// invalid prefix (1 to 3), or no length when the input ends inside it.
std::optional<ErrorUtf8> validar_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const size_t inicio = i;
        size_t ancho = 0;
        if (b >= 0xC2 && b <= 0xDF) ancho = 2;
        else if (b >= 0xE0 && b <= 0xEF) ancho = 3;
        else if (b >= 0xF0 && b <= 0xF4) ancho = 4;
        else return ErrorUtf8{inicio, 1};  // 80..C1 and F5..FF never start a character

        if (inicio + 1 >= n) return ErrorUtf8{inicio, std::nullopt};
        const uint8_t b1 = p[inicio + 1];
        bool segundo = false;
        switch (ancho) {
            case 2: segundo = continuacion(b1); break;
            case 3:
                segundo = (b == 0xE0) ? (b1 >= 0xA0 && b1 <= 0xBF)
                        : (b == 0xED) ? (b1 >= 0x80 && b1 <= 0x9F)
                                      : continuacion(b1);
                break;
            default:
                segundo = (b == 0xF0) ? (b1 >= 0x90 && b1 <= 0xBF)
                        : (b == 0xF4) ? (b1 >= 0x80 && b1 <= 0x8F)
                                      : continuacion(b1);
                break;
        }
        if (!segundo) return ErrorUtf8{inicio, 1};
        for (size_t k = 2; k < ancho; ++k) {
            if (inicio + k >= n) return ErrorUtf8{inicio, std::nullopt};
            if (!continuacion(p[inicio + k])) return ErrorUtf8{inicio, k};
        }
        i = inicio + ancho;
    }
    return std::nullopt;
}

}  // namespace

CupoMemoria& CupoMemoria::global() {
    // Never destroyed: detached connection threads may still use it at exit.
    static auto* cupo = new CupoMemoria(size_t{256} << 20, size_t{1} << 20);
    return *cupo;
}

bool CupoMemoria::tomar(size_t bytes) {
    size_t actual = en_uso_.load(std::memory_order_relaxed);
    do {
        if (bytes > limite_ || actual > limite_ - bytes) return false;
    } while (!en_uso_.compare_exchange_weak(actual, actual + bytes, std::memory_order_relaxed));
    return true;
}

bool ReservaMemoria::cubrir(size_t bytes) {
    const size_t libre = cupo_->libre_por_mensaje();
    const size_t necesario = bytes > libre ? bytes - libre : 0;
    if (necesario <= reservado_) return true;
    if (!cupo_->tomar(necesario - reservado_)) return false;
    reservado_ = necesario;
    return true;
}

void ReservaMemoria::liberar() {
    if (reservado_ > 0) cupo_->devolver(reservado_);
    reservado_ = 0;
}

std::string armar_mensaje(std::string_view cabecera, std::string cuerpo) {
    std::string mensaje;
    mensaje.reserve(cabecera.size() + 1 + cuerpo.size() + 1);  // room for the terminator too
    mensaje.append(cabecera);
    mensaje.push_back(SEPARADOR);
    mensaje.append(cuerpo);
    return mensaje;
}

Resultado<size_t> enviar_mensaje(const Socket& conexion, std::string mensaje) {
    mensaje.push_back(TERMINADOR);
    auto enviado = conexion.enviar(mensaje.data(), mensaje.size());
    if (!enviado) {
        cortar_conexion(conexion);
        return Fallo{std::string(ESCRITURA_FALLIDA) + enviado.error()};
    }
    return enviado.valor();
}

Resultado<std::string> recibir_mensaje(const Socket& conexion, ReservaMemoria* reserva) {
    std::optional<ReservaMemoria> propia;
    if (reserva == nullptr) reserva = &propia.emplace();

    const auto lector = std::make_unique<char[]>(CAPACIDAD_LECTURA);
    std::string salida;
    size_t leidos = 0;
    for (;;) {
        auto n = conexion.recibir(lector.get(), CAPACIDAD_LECTURA);
        if (!n) return fallo_lectura(conexion, n.error());
        if (n.valor() == 0) break;  // the peer closed its side
        leidos += n.valor();
        const char* fin = static_cast<const char*>(std::memchr(lector.get(), TERMINADOR, n.valor()));
        const size_t utiles = fin ? static_cast<size_t>(fin - lector.get()) : n.valor();
        if (salida.size() + utiles > MAXIMO_MENSAJE) {
            return fallo_lectura(conexion, "mensaje de más de " + std::to_string(MAXIMO_MENSAJE) +
                                               " bytes sin terminador");
        }
        if (!reserva->cubrir(salida.size() + utiles)) {
            return fallo_lectura(conexion, "memoria de recepción agotada");
        }
        salida.append(lector.get(), utiles);
        if (fin) break;  // whatever came behind the terminator is dropped with the reader
    }
    if (leidos == 0) {
        cortar_conexion(conexion);
        return Fallo{"Ya no se recibirá ningun mensaje"};
    }
    return salida;
}

std::string error_utf8(std::string_view bytes) {
    const auto e = validar_utf8(bytes);
    if (!e) return {};
    if (!e->largo) return "incomplete utf-8 byte sequence from index " + std::to_string(e->indice);
    return "invalid utf-8 sequence of " + std::to_string(*e->largo) + " bytes from index " +
           std::to_string(e->indice);
}

Resultado<MensajeSeparado> separar_mensaje(std::string mensaje) {
    MensajeSeparado partes;
    const size_t tab = mensaje.find(SEPARADOR);
    if (tab == std::string::npos) {
        partes.cabecera = std::move(mensaje);
    } else {
        partes.cabecera.assign(mensaje, 0, tab);
        partes.cuerpo.reserve(mensaje.size() - tab - 1);
        for (size_t desde = tab + 1; desde < mensaje.size();) {
            const size_t siguiente = mensaje.find(SEPARADOR, desde);
            const size_t hasta = siguiente == std::string::npos ? mensaje.size() : siguiente;
            partes.cuerpo.append(mensaje, desde, hasta - desde);
            desde = hasta + 1;
        }
    }
    std::string error = error_utf8(partes.cabecera);
    if (!error.empty()) return Fallo{"Error en mensaje rec OB: " + error};
    return partes;
}

void cortar_conexion(const Socket& conexion) { conexion.apagar(); }

}  // namespace talmira
