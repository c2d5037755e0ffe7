/*
 * Writes reply bodies as JSON strings and reads request bodies as whole records. largo_json and
 * cuerpo_a_json share one escape table, so the length counted first is exactly the length written.
 * Reading runs a record visitor over the body. On failure it builds an error text that repeats the
 * body, and charges that memory before building it.
 */
#include "modelo/cuerpo.h"

#include "comun/memoria.h"
#include "json/lector.h"
#include "json/texto.h"
#include "modelo/lectura.h"

namespace talmira {

namespace {

// Bytes that each byte takes in a JSON string: 1, 2 (\n and the like) or 6 (\u00XX).
struct TablaEscape {
    uint8_t v[256];
    constexpr TablaEscape() : v{} {
        for (int c = 0; c < 256; ++c) v[c] = c < 0x20 ? 6 : 1;
        v[static_cast<unsigned char>('"')] = 2;
        v[static_cast<unsigned char>('\\')] = 2;
        for (char c : {'\b', '\t', '\n', '\f', '\r'}) v[static_cast<unsigned char>(c)] = 2;
    }
};
constexpr TablaEscape ESCAPE{};

}  // namespace

size_t largo_json(std::string_view texto) {
    // Two bytes are for the quotes: the text a"b counts 2 + 1 + 2 + 1 = 6.
    size_t n = 2;
    for (unsigned char c : texto) n += ESCAPE.v[c];
    return n;
}

void cuerpo_a_json(std::string& r, std::string_view texto) {
    static constexpr char HEX[] = "0123456789abcdef";
    r.push_back('"');
    size_t tramo = 0;
    for (size_t i = 0; i < texto.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(texto[i]);
        // Unescaped bytes are not copied one by one. tramo marks where the pending run starts, and
        // the run is appended in one call before each escape and once more at the end.
        if (ESCAPE.v[c] == 1) continue;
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
}

std::string texto_metodo_inexistente(std::string_view cabecera) {
    std::string t = "M\xC3\xA9todo \"";
    t += cabecera;
    t += "\" no existente";
    return t;
}

namespace {

template <class T, class F>
Resultado<T> leer_cuerpo_entero(std::string_view cuerpo, F&& visitar) {
    json::Lector l(cuerpo);
    T valor{};
    // Success needs both the visitor to succeed and l.fin() to hold afterwards; a valid value
    // alone is not enough.
    if (visitar(l, valor) && l.fin()) return valor;
    // When memory has already run out, the short text is returned instead of one that would repeat
    // the body.
    if (memoria_agotada()) return Fallo{std::string(MEMORIA_AGOTADA)};
    // The text repeats the body: counted before it is built, and again for
    // what the replacement of ill-formed bytes adds.
    const size_t previsto = cuerpo.size() + 256;
    if (!contar_memoria(previsto)) return Fallo{std::string(MEMORIA_AGOTADA)};
    std::string texto;
    texto.reserve(previsto);
    texto = "Error al deserializar CuerpoOb: ";
    texto += l.mensaje_con_posicion();
    texto += ": |";
    json::agregar_utf8_con_reemplazo(texto, cuerpo);
    texto += '|';
    // A body of 1000 bytes charges 1256 before the text is built. If the replacement grew the
    // capacity past that, the excess is charged too.
    if (texto.capacity() > previsto && !contar_memoria(texto.capacity() - previsto)) {
        return Fallo{std::string(MEMORIA_AGOTADA)};
    }
    return Fallo{std::move(texto)};
}

}  // namespace

template <>
Resultado<InfCuenta> json_a_cuerpo<InfCuenta>(std::string_view cuerpo) {
    return leer_cuerpo_entero<InfCuenta>(cuerpo, visitar_inf_cuenta);
}

template <>
Resultado<std::vector<InfoPic>> json_a_cuerpo<std::vector<InfoPic>>(std::string_view cuerpo) {
    return leer_cuerpo_entero<std::vector<InfoPic>>(cuerpo, visitar_lista_info_pic);
}

template <>
Resultado<ConfiguracionTalmira> json_a_cuerpo<ConfiguracionTalmira>(std::string_view cuerpo) {
    return leer_cuerpo_entero<ConfiguracionTalmira>(cuerpo, visitar_configuracion);
}

}  // namespace talmira
