#include "app/servicio/conexion.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/estado/despertador_gui.h"
#include "app/estado/temporizador.h"
#include "comun/memoria.h"
#include "librerias/ouroboros/ouroboros.h"
#include "mensajes/mensajes.h"
#include "modelo/metodos.h"
#include "plataforma/sistema/sistema.h"

namespace talmira {

namespace {

// A request that held more than this gives the heap's free pages back when it ends.
inline constexpr size_t UMBRAL_DEVOLVER = size_t{4} << 20;

bool hay_cuenta(const Aplicacion& app) { return app.cuenta.bloquear()->has_value(); }

void aplicar(InfCuenta nueva, const Aplicacion& app) {
    if (!hay_cuenta(app)) reiniciar_temporizador(app.ultimo_cambio);
    // Made before the lock: under it only the pointer changes.
    auto guardada = std::make_shared<const InfCuenta>(std::move(nueva));
    std::shared_ptr<const InfCuenta> anterior;
    {
        auto cuenta = app.cuenta.bloquear();
        anterior = cuenta->guardar(std::move(guardada));
    }
    // `anterior` is freed here, with no lock held (unless a frame still draws
    // it): the GUI never waits on it.
}

void aplicar(std::vector<InfoPic> nueva, const Aplicacion& app) {
    const size_t largo = nueva.size();
    // One hold swaps the lists; the old one gives its length and is freed
    // below, with no lock held.
    std::vector<InfoPic> lista_anterior;
    {
        auto imagenes = app.imagenes.bloquear();
        lista_anterior = std::exchange(*imagenes, std::move(nueva));
    }
    const bool mismo_largo = lista_anterior.size() == largo;
    if (!mismo_largo || hay_cuenta(app)) reiniciar_temporizador(app.ultimo_cambio);
    std::shared_ptr<const InfCuenta> cuenta_anterior;
    {
        auto cuenta = app.cuenta.bloquear();
        cuenta_anterior = cuenta->guardar(nullptr);
    }
}

void aplicar(ConfiguracionTalmira nueva, const Aplicacion& app) {
    // The body was read before: the GUI's settings lock is only held to
    // compare and store.
    auto config = app.config.bloquear();
    if (config_difiere(*config, nueva)) {
        *config = nueva;
        *app.config_aplicada.bloquear() = false;
        agregar_mensaje_str(app.mensajes, VERDE, "Configuración aplicada", DURACION_EXITO_MS);
    }
}

// The connection's stream as its messages are read: every byte counted as it
// arrives (how fast the connection sends, which the slots weigh), and nothing
// more read once it was cut to make room, also when its peer goes on sending.
class FuenteConexion final : public FuenteSocket {
public:
    explicit FuenteConexion(const ConexionTill& conexion) : FuenteSocket(conexion.socket()), conexion_(conexion) {}

    Resultado<size_t> recibir(char* destino, size_t capacidad) override {
        if (conexion_.cortada()) return Fallo{"conexión cortada"};
        auto n = FuenteSocket::recibir(destino, capacidad);
        if (n) conexion_.entrada().recibidos.fetch_add(n.valor(), std::memory_order_relaxed);
        return n;
    }

private:
    const ConexionTill& conexion_;
};

// Where the connection's requests are carried out.
class DestinoConexion final : public DestinoPeticion {
public:
    DestinoConexion(const ConexionTill& conexion, const Aplicacion& app) : conexion_(conexion), app_(app) {}

    bool ejecutar(Peticion&& peticion) override {
        // From here the request is carried out and answered: the connection is
        // not cut. A rotation step holds the picture list while it walks it: one
        // "protector" at a time waits for it, the others wait for their turn,
        // where a cut ends them at once.
        const auto turno = conexion_.turno(std::holds_alternative<std::vector<InfoPic>>(peticion));
        if (!turno) return false;
        std::visit([&](auto&& registro) { aplicar(std::move(registro), app_); }, std::move(peticion));
        // The wake-up on arrival may have drawn its frame before this change was
        // stored: one more, so that the next frame shows it.
        despertar_gui();
        return true;
    }

    bool terminada() const override { return conexion_.cortada(); }

private:
    const ConexionTill& conexion_;
    const Aplicacion& app_;
};

enum class Tras { Seguir, Terminar };

Tras responder(const ConexionTill& conexion, EstadoRecepcion& estado, const Aplicacion& app,
               ReservaMemoria& reserva) {
    const Socket& s = conexion.socket();
    FuenteConexion fuente(conexion);
    auto mensaje = recibir_mensaje(fuente, estado, &reserva);
    if (!mensaje) return Tras::Terminar;  // closed, failed or idle for too long: end quietly
    // Cut to make room: what arrived before the cut is no request.
    if (conexion.cortada()) return Tras::Terminar;
    despertar_gui();
    DestinoConexion destino(conexion, app);
    const auto respuesta = responder_mensaje(std::move(mensaje).valor(), destino, &reserva);
    if (!respuesta) {
        // Past the budget the connection fails like a receive: no reply, shut down.
        cortar_conexion(s);
        return Tras::Terminar;
    }
    auto enviado = enviar_mensaje(s, *respuesta);
    if (enviado) {
        conexion.entrada().atendidas.fetch_add(1, std::memory_order_relaxed);
        return Tras::Seguir;
    }
    // A connection cut to make room fails its send on purpose: nothing to show.
    if (conexion.cortada()) return Tras::Terminar;
    // After a failed send the stream is shut down, but bytes the till had
    // already queued could still be read from it: end here instead.
    agregar_mensaje(app.mensajes, ROJO, std::move(enviado).error(), std::nullopt);
    return Tras::Terminar;
}

Tras servir_uno(const ConexionTill& conexion, EstadoRecepcion& estado, const Aplicacion& app,
                ReservaMemoria& reserva) {
    // Everything a request holds is counted from its first byte until its reply is out.
    const Tras tras = responder(conexion, estado, app, reserva);
    const bool grande = reserva.reservado() > UMBRAL_DEVOLVER || reserva.agotada();
    reserva.liberar();
    if (grande) devolver_memoria_libre();
    return tras;
}

}  // namespace

bool config_difiere(const ConfiguracionTalmira& guardada, const ConfiguracionTalmira& nueva) {
    return !(guardada.factor_zoom == nueva.factor_zoom) ||
           guardada.tiempo_trans_seg != nueva.tiempo_trans_seg;
}

void atender_conexion(ConexionTill conexion, Aplicacion aplicacion) {
    try {
        // The connection's host and its cut are what the budget weighs and
        // uses when it runs short.
        ReservaMemoria reserva(conexion.cupo(), &conexion.entrada());
        EstadoRecepcion estado;
        while (servir_uno(conexion, estado, aplicacion, reserva) == Tras::Seguir) {
        }
    } catch (const std::exception&) {
        // Out of memory or the like: drop this connection, keep the display alive.
        cortar_conexion(conexion.socket());
    }
}

}  // namespace talmira
