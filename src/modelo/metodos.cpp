#include "modelo/metodos.h"

#include <array>
#include <string_view>

#include "librerias/ouroboros/trama.h"
#include "modelo/cuerpo.h"

namespace talmira {

namespace {

template <class T>
Resultado<Peticion> leer_como(std::string_view cuerpo) {
    auto r = json_a_cuerpo<T>(cuerpo);
    if (!r) return Fallo{std::move(r).error()};
    return Peticion(std::in_place_type<T>, std::move(r).valor());
}

struct Metodo {
    std::string_view nombre;
    Resultado<Peticion> (*leer)(std::string_view cuerpo);
};

constexpr std::array<Metodo, 3> METODOS = {{
    {"cuenta", leer_como<InfCuenta>},
    {"protector", leer_como<std::vector<InfoPic>>},
    {"config", leer_como<ConfiguracionTalmira>},
}};

const Metodo* metodo_de(std::string_view cabecera) {
    for (const Metodo& m : METODOS) {
        if (m.nombre == cabecera) return &m;
    }
    return nullptr;
}

constexpr std::string_view TEXTO_EXITO = "Ok";

struct Salida {
    bool exito = false;
    std::string error;
    std::string_view texto() const { return exito ? TEXTO_EXITO : std::string_view(error); }
};

size_t largo_respuesta(std::string_view cabecera, std::string_view texto) {
    return largo_mensaje(cabecera, largo_json(texto));
}

// None when the request's memory ran out or it was ended before its record was carried out.
std::optional<Salida> atender(std::string mensaje, DestinoPeticion& destino, ReservaMemoria* reserva) {
    auto partes = separar_mensaje(std::move(mensaje));
    if (!partes) return Salida{false, std::move(partes).error()};
    const Metodo* metodo = metodo_de(partes->cabecera);
    // The cabecera as split off, and the text that names it when no method has that name.
    const size_t cabecera = partes->cabecera.size();
    if (reserva && !reserva->sumar(metodo ? cabecera : 2 * cabecera + 32)) return std::nullopt;
    // What the reading builds counts in the request's reservation.
    auto leida = [&]() -> Resultado<Peticion> {
        std::optional<ContarMemoriaEn> contar;
        if (reserva) contar.emplace(*reserva);
        if (!metodo) return Fallo{texto_metodo_inexistente(partes->cabecera)};
        return metodo->leer(partes->cuerpo());
    }();
    if (reserva && reserva->agotada()) return std::nullopt;
    if (!leida) return Salida{false, std::move(leida).error()};
    // Its reply is counted before the record is carried out: once the shared
    // values have changed, the till gets it whatever the budget does.
    if (reserva && !reserva->sumar(largo_respuesta(CABECERA_EXITO, TEXTO_EXITO))) return std::nullopt;
    if (!destino.ejecutar(std::move(leida).valor())) return std::nullopt;
    return Salida{true, {}};
}

// Nothing is carried out and nothing ends a request.
struct SinEfectos final : DestinoPeticion {
    bool ejecutar(Peticion&&) override { return true; }
    bool terminada() const override { return false; }
};

}  // namespace

std::optional<std::string> responder_mensaje(std::string mensaje, DestinoPeticion& destino,
                                             ReservaMemoria* reserva) {
    const auto salida = atender(std::move(mensaje), destino, reserva);
    if (!salida) return std::nullopt;
    const std::string_view cabecera = salida->exito ? CABECERA_EXITO : CABECERA_FALLO;
    const std::string_view texto = salida->texto();
    const size_t largo_cuerpo = largo_json(texto);
    if (!salida->exito) {
        // A failure changed nothing: a cut connection, or one past the
        // budget, fails like a receive, with no reply.
        if (destino.terminada()) return std::nullopt;
        if (reserva && !reserva->sumar(largo_mensaje(cabecera, largo_cuerpo))) return std::nullopt;
    }
    return armar_mensaje(cabecera, largo_cuerpo, [&](std::string& r) { cuerpo_a_json(r, texto); });
}

std::string responder_sin_efectos(std::string mensaje) {
    SinEfectos ninguno;
    return *responder_mensaje(std::move(mensaje), ninguno, nullptr);
}

}  // namespace talmira
