#pragma once
// Conversion of message bodies: replies are written as a JSON string, request
// bodies are read whole as one record under the till's reading rules.

#include <string>
#include <string_view>
#include <vector>

#include "comun/resultado.h"
#include "modelo/registros.h"

namespace talmira {

// Bytes of the JSON string of `texto`, known before it is written (escapes
// multiply a text by up to six).
size_t largo_json(std::string_view texto);
// Appends the JSON string of `texto` to `destino`: exactly largo_json(texto)
// bytes, compact, never a raw TAB or 0x17. Writing into memory cannot fail.
void cuerpo_a_json(std::string& destino, std::string_view texto);

// The failure text of a request whose method does not exist.
std::string texto_metodo_inexistente(std::string_view cabecera);

// The failure text of a reading stopped because the request's memory budget
// ran out; the connection ends instead of replying with it.
inline constexpr std::string_view MEMORIA_AGOTADA = "memoria de lectura agotada";

// Reads the whole body as one value of T; the error text is
// "Error al deserializar CuerpoOb: <message> at line L column C: |<body>|".
// T is InfCuenta, std::vector<InfoPic> or ConfiguracionTalmira. What is
// built is counted in the thread's memory reservation (comun/memoria.h).
template <class T>
Resultado<T> json_a_cuerpo(std::string_view cuerpo);

template <>
Resultado<InfCuenta> json_a_cuerpo<InfCuenta>(std::string_view cuerpo);
template <>
Resultado<std::vector<InfoPic>> json_a_cuerpo<std::vector<InfoPic>>(std::string_view cuerpo);
template <>
Resultado<ConfiguracionTalmira> json_a_cuerpo<ConfiguracionTalmira>(std::string_view cuerpo);

}  // namespace talmira
