#pragma once
// The TCP listener: opens the till's port, retrying while it is taken, and
// hands every accepted connection to a thread of its own.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/estado/aplicacion.h"
#include "app/servicio/conexiones_vivas.h"
#include "comun/memoria.h"
#include "plataforma/sistema/red.h"

namespace talmira {

inline constexpr std::string_view DIRECCION_SERVICIO = "0.0.0.0";
inline constexpr uint16_t PUERTO_SERVICIO = 10379;
inline constexpr int COLA_SERVICIO = 128;
inline constexpr std::chrono::milliseconds ESPERA_REINTENTO{15000};
inline constexpr std::chrono::milliseconds ESPERA_RED{30000};  // receive and send time-outs
// When the same accept error comes again at once it will not clear by itself
// (no descriptors left, say): pause instead of spinning.
inline constexpr std::chrono::milliseconds PAUSA_ERROR_REPETIDO{50};
// Connections at once, each with its thread, cut ones that have not ended yet
// included. Past it, and whenever the descriptors run out, the connection
// worth least gives way (see quien_deja_sitio in conexiones_vivas.h).
inline constexpr size_t MAXIMO_CONEXIONES = 512;

// Starts the thread of one connection; throws std::system_error when the
// platform refuses a new thread (the connection is then closed with it).
using LanzadorConexion = std::function<void(ConexionTill, Aplicacion)>;
void lanzar_hilo_conexion(ConexionTill conexion, Aplicacion aplicacion);

struct OpcionesServidor {
    std::string direccion{DIRECCION_SERVICIO};
    uint16_t puerto = PUERTO_SERVICIO;
    int cola = COLA_SERVICIO;
    std::chrono::milliseconds espera_reintento = ESPERA_REINTENTO;
    std::chrono::milliseconds espera_red = ESPERA_RED;
    size_t maximo_conexiones = MAXIMO_CONEXIONES;
    // The memory budget of the requests; the process's when none is given.
    CupoMemoria* cupo = nullptr;
    LanzadorConexion lanzar = lanzar_hilo_conexion;
    // For tests and benchmarks: the port once listening; each accepted stream
    // once its time-outs are set; a flag that ends the listener after its
    // next accept or wait.
    std::function<void(uint16_t)> al_escuchar;
    std::function<void(const Socket&)> al_aceptar;
    const std::atomic<bool>* detener = nullptr;
};

// The listener thread's body with the fixed address, port and times; never
// returns. First it raises the descriptor limit and sets the allocator to
// give large blocks back.
void servidor_tcp(Aplicacion aplicacion);

// The same with the given options; returns only when `detener` is set.
void servidor_tcp_con(Aplicacion aplicacion, const OpcionesServidor& opciones);

}  // namespace talmira
