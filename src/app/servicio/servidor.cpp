#include "app/servicio/servidor.h"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/servicio/conexion.h"
#include "app/servicio/conexiones_vivas.h"
#include "mensajes/mensajes.h"
#include "plataforma/sistema/sistema.h"

namespace talmira {

namespace {

std::string texto_error_hilo(const std::system_error& e) {
    if (e.code().category() == std::generic_category() || e.code().category() == std::system_category()) {
        return texto_error_red(e.code().value());
    }
    return e.what();
}

}  // namespace

void lanzar_hilo_conexion(ConexionTill conexion, Aplicacion aplicacion) {
    // If the thread cannot start, the stream moved into it is closed with it.
    std::thread(atender_conexion, std::move(conexion), std::move(aplicacion)).detach();
}

void servidor_tcp(Aplicacion aplicacion) {
    // A failure leaves the limit as it was; the registry still makes room.
    (void)elevar_limite_descriptores();
    fijar_bloques_grandes_aparte();
    servidor_tcp_con(std::move(aplicacion), OpcionesServidor{});
}

void servidor_tcp_con(Aplicacion aplicacion, const OpcionesServidor& opciones) {
    const auto parar = [&] { return opciones.detener && opciones.detener->load(); };

    Socket escucha;
    for (;;) {
        if (parar()) return;
        auto abierta = escuchar_tcp(opciones.direccion, opciones.puerto, opciones.cola);
        if (abierta) {
            escucha = std::move(abierta).valor();
            break;
        }
        agregar_mensaje(aplicacion.mensajes, ROJO, std::move(abierta).error() + ", esperando 15 segundos",
                        std::nullopt);
        std::this_thread::sleep_for(opciones.espera_reintento);
    }
    agregar_mensaje_str(aplicacion.mensajes, VERDE, "Servicio iniciado", DURACION_EXITO_MS);
    if (opciones.al_escuchar) {
        auto puerto = escucha.puerto_local();
        opciones.al_escuchar(puerto ? puerto.valor() : opciones.puerto);
    }

    // The same failure again and again (descriptors or threads used up by a
    // flood of connections) is shown once, until a connection is served again:
    // the message list must not grow with every refused connection.
    std::string ultimo_error;
    const auto avisar = [&](std::string texto) {
        if (texto == ultimo_error) return false;
        ultimo_error = texto;
        agregar_mensaje(aplicacion.mensajes, ROJO, std::move(texto), std::nullopt);
        return true;
    };

    auto& conexiones = ConexionesVivas::global();
    CupoMemoria& cupo = opciones.cupo ? *opciones.cupo : CupoMemoria::global();
    bool sitio_avisado = false;
    for (;;) {
        auto aceptada = aceptar_conexion(escucha);
        if (parar()) return;
        if (!aceptada) {
            // Out of descriptors: the till waiting in the queue gets the place
            // of the connection worth least, once it has ended.
            // Slow hosts holding every descriptor would bring this back with
            // every till served: shown once for the listener's life.
            const bool sitio = aceptada.sin_descriptores() && conexiones.liberar_descriptor();
            if (sitio) {
                if (!sitio_avisado) agregar_mensaje(aplicacion.mensajes, ROJO, "Error TCP: " + aceptada.error(), std::nullopt);
                sitio_avisado = true;
            } else if (!avisar("Error TCP: " + aceptada.error())) {
                std::this_thread::sleep_for(PAUSA_ERROR_REPETIDO);
            }
            continue;
        }
        Socket conexion = std::move(aceptada).valor();
        // A stream without its time-outs could hold a thread for ever: close it.
        if (!conexion.fijar_espera_lectura(opciones.espera_red)) continue;
        if (!conexion.fijar_espera_escritura(opciones.espera_red)) continue;
        // A peer already gone has no host to count it for.
        const auto origen = conexion.origen();
        if (!origen) continue;
        // All slots held and the newcomer worth least: it is closed.
        if (!conexiones.hacer_sitio(origen.valor(), opciones.maximo_conexiones)) continue;
        ConexionTill till = conexiones.alta(std::move(conexion), origen.valor(), cupo);
        if (opciones.al_aceptar) opciones.al_aceptar(till.socket());
        Aplicacion copia = aplicacion;
        try {
            opciones.lanzar(std::move(till), std::move(copia));
            ultimo_error.clear();
        } catch (const std::system_error& e) {
            // The refused stream is already closed; the listener goes on accepting.
            avisar("Error TCP: " + texto_error_hilo(e));
        }
    }
}

}  // namespace talmira
