#include "app/conexion.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/contexto.h"
#include "app/temporizador.h"
#include "librerias/ouroboros/ouroboros.h"
#include "mensajes/mensajes.h"
#include "modelo/cuerpo.h"

namespace talmira {

namespace {

Resultado<CuerpoOb> cuerpo_ok() { return cuerpo_a_json("Ok"); }

bool hay_cuenta(const Aplicacion& app) { return app.cuenta.bloquear()->has_value(); }

Resultado<CuerpoOb> metodo_cuenta(CuerpoOb cuerpo, const Aplicacion& app) {
    auto nueva = json_a_cuerpo<InfCuenta>(std::move(cuerpo));
    if (!nueva) return Fallo{std::move(nueva).error()};
    if (!hay_cuenta(app)) reiniciar_temporizador(app.ultimo_cambio);
    std::optional<InfCuenta> anterior;
    {
        auto cuenta = app.cuenta.bloquear();
        anterior = std::exchange(*cuenta, std::move(nueva).valor());
    }
    // `anterior` is freed here, with no lock held: the GUI never waits on it.
    return cuerpo_ok();
}

Resultado<CuerpoOb> metodo_protector(CuerpoOb cuerpo, const Aplicacion& app) {
    auto nueva = json_a_cuerpo<std::vector<InfoPic>>(std::move(cuerpo));
    if (!nueva) return Fallo{std::move(nueva).error()};
    const size_t largo = nueva.valor().size();
    bool mismo_largo = false;
    {
        auto imagenes = app.imagenes.bloquear();
        mismo_largo = imagenes->size() == largo;
    }
    std::vector<InfoPic> lista_anterior;
    {
        auto imagenes = app.imagenes.bloquear();
        lista_anterior = std::exchange(*imagenes, std::move(nueva).valor());
    }
    if (!mismo_largo || hay_cuenta(app)) reiniciar_temporizador(app.ultimo_cambio);
    std::optional<InfCuenta> cuenta_anterior;
    {
        auto cuenta = app.cuenta.bloquear();
        cuenta_anterior = std::exchange(*cuenta, std::nullopt);
    }
    return cuerpo_ok();
}

Resultado<CuerpoOb> metodo_config(CuerpoOb cuerpo, const Aplicacion& app) {
    // Held from before the body is read until the reply's body is built.
    auto config = app.config.bloquear();
    auto nueva = json_a_cuerpo<ConfiguracionTalmira>(std::move(cuerpo));
    if (!nueva) return Fallo{std::move(nueva).error()};
    if (config_difiere(*config, nueva.valor())) {
        *config = nueva.valor();
        *app.config_aplicada.bloquear() = false;
        agregar_mensaje_str(app.mensajes, VERDE, "Configuración aplicada", DURACION_EXITO_MS);
    }
    return cuerpo_ok();
}

Resultado<CuerpoOb> despachar(const std::string& cabecera, CuerpoOb cuerpo, const Aplicacion& app) {
    if (cabecera == "cuenta") return metodo_cuenta(std::move(cuerpo), app);
    if (cabecera == "protector") return metodo_protector(std::move(cuerpo), app);
    if (cabecera == "config") return metodo_config(std::move(cuerpo), app);
    return Fallo{texto_metodo_inexistente(cabecera)};
}

// False when the reply could not be sent: the stream is shut down and done.
bool responder(const Socket& conexion, Resultado<CuerpoOb> salida, const Aplicacion& app) {
    std::string_view cabecera = CABECERA_EXITO;
    CuerpoOb cuerpo;
    if (salida) {
        cuerpo = std::move(salida).valor();
    } else {
        auto texto = cuerpo_a_json(salida.error());
        if (!texto) {
            agregar_mensaje(app.mensajes, ROJO, std::move(texto).error(), std::nullopt);
            return true;
        }
        cabecera = CABECERA_FALLO;
        cuerpo = std::move(texto).valor();
    }
    auto enviado = enviar_mensaje(conexion, armar_mensaje(cabecera, std::move(cuerpo)));
    if (enviado) return true;
    agregar_mensaje(app.mensajes, ROJO, std::move(enviado).error(), std::nullopt);
    return false;
}

Resultado<CuerpoOb> atender(std::string mensaje, const Aplicacion& app) {
    auto partes = separar_mensaje(std::move(mensaje));
    if (!partes) return Fallo{std::move(partes).error()};
    MensajeSeparado p = std::move(partes).valor();
    // A method whose "Ok" could not be written comes back as that failure.
    return despachar(p.cabecera, std::move(p.cuerpo), app);
}

}  // namespace

bool config_difiere(const ConfiguracionTalmira& guardada, const ConfiguracionTalmira& nueva) {
    return !(guardada.factor_zoom == nueva.factor_zoom) ||
           guardada.tiempo_trans_seg != nueva.tiempo_trans_seg;
}

void atender_conexion(Socket conexion, Aplicacion aplicacion) {
    try {
        for (;;) {
            // The message's memory is counted from its receipt until its reply is sent.
            ReservaMemoria reserva;
            auto mensaje = recibir_mensaje(conexion, &reserva);
            if (!mensaje) break;  // closed, failed or idle for too long: end quietly
            despertar_gui();
            // After a failed send the stream is shut down, but bytes the till had
            // already queued could still be read from it: end here instead.
            if (!responder(conexion, atender(std::move(mensaje).valor(), aplicacion), aplicacion)) break;
        }
    } catch (const std::exception&) {
        // Out of memory or the like: drop this connection, keep the display alive.
        cortar_conexion(conexion);
    }
}

}  // namespace talmira
