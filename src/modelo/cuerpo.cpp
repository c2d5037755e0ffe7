#include "modelo/cuerpo.h"

#include "json/lector.h"
#include "json/texto.h"
#include "modelo/lectura.h"

namespace talmira {

Resultado<CuerpoOb> cuerpo_a_json(std::string_view texto) {
    static constexpr char HEX[] = "0123456789abcdef";
    CuerpoOb r;
    r.reserve(std::max<size_t>(128, texto.size() + 2));
    r.push_back('"');
    size_t tramo = 0;
    for (size_t i = 0; i < texto.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(texto[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        r.append(texto.data() + tramo, i - tramo);
        tramo = i + 1;
        switch (c) {
            case '"': r.append("\\\""); break;
            case '\\': r.append("\\\\"); break;
            case '\b': r.append("\\b"); break;
            case '\t': r.append("\\t"); break;
            case '\n': r.append("\\n"); break;
            case '\f': r.append("\\f"); break;
            case '\r': r.append("\\r"); break;
            default:
                r.append("\\u00");
                r.push_back(HEX[c >> 4]);
                r.push_back(HEX[c & 0xF]);
        }
    }
    r.append(texto.data() + tramo, texto.size() - tramo);
    r.push_back('"');
    return r;
}

std::string texto_metodo_inexistente(std::string_view cabecera) {
    std::string t = "M\xC3\xA9todo \"";
    t += cabecera;
    t += "\" no existente";
    return t;
}

namespace {

template <class T, class F>
Resultado<T> leer_cuerpo_entero(CuerpoOb cuerpo, F&& visitar) {
    json::Lector l(cuerpo);
    T valor{};
    if (visitar(l, valor) && l.fin()) return valor;
    std::string texto = "Error al deserializar CuerpoOb: ";
    texto += l.mensaje_con_posicion();
    texto += ": |";
    json::agregar_utf8_con_reemplazo(texto, cuerpo);
    texto += '|';
    return Fallo{std::move(texto)};
}

}  // namespace

template <>
Resultado<InfCuenta> json_a_cuerpo<InfCuenta>(CuerpoOb cuerpo) {
    return leer_cuerpo_entero<InfCuenta>(std::move(cuerpo), visitar_inf_cuenta);
}

template <>
Resultado<std::vector<InfoPic>> json_a_cuerpo<std::vector<InfoPic>>(CuerpoOb cuerpo) {
    return leer_cuerpo_entero<std::vector<InfoPic>>(std::move(cuerpo), visitar_lista_info_pic);
}

template <>
Resultado<ConfiguracionTalmira> json_a_cuerpo<ConfiguracionTalmira>(CuerpoOb cuerpo) {
    return leer_cuerpo_entero<ConfiguracionTalmira>(std::move(cuerpo), visitar_configuracion);
}

}  // namespace talmira
