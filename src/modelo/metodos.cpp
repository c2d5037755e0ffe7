#include "modelo/metodos.h"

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

}  // namespace

const std::array<Metodo, 3> METODOS = {{
    {"cuenta", leer_como<InfCuenta>},
    {"protector", leer_como<std::vector<InfoPic>>},
    {"config", leer_como<ConfiguracionTalmira>},
}};

bool es_metodo(std::string_view cabecera) {
    for (const Metodo& m : METODOS) {
        if (m.nombre == cabecera) return true;
    }
    return false;
}

Resultado<Peticion> leer_peticion(std::string_view cabecera, std::string_view cuerpo) {
    for (const Metodo& m : METODOS) {
        if (m.nombre == cabecera) return m.leer(cuerpo);
    }
    return Fallo{texto_metodo_inexistente(cabecera)};
}

size_t largo_respuesta(std::string_view cabecera, std::string_view texto) {
    return largo_mensaje(cabecera, largo_json(texto));
}

std::string armar_respuesta(std::string_view cabecera, std::string_view texto) {
    return armar_mensaje(cabecera, largo_json(texto), [&](std::string& r) { cuerpo_a_json(r, texto); });
}

std::string responder_sin_efectos(std::string mensaje) {
    auto partes = separar_mensaje(std::move(mensaje));
    if (!partes) return armar_respuesta(CABECERA_FALLO, partes.error());
    auto leida = leer_peticion(partes->cabecera, partes->cuerpo());
    if (!leida) return armar_respuesta(CABECERA_FALLO, leida.error());
    return armar_respuesta(CABECERA_EXITO, "Ok");
}

}  // namespace talmira
