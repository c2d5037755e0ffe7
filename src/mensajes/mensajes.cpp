#include "mensajes/mensajes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "plataforma/sistema/reloj.h"

namespace talmira {

namespace {

// Thirty tills whose replies fail at once would bury the bill under thirty
// equal boxes: a text already shown, and not on its way out, is not added.
bool ya_en_pantalla(const ListaMensajes& lista, std::string_view texto, const Instante& ahora) {
    for (const Mensaje& m : lista) {
        if (m.terminado || m.texto != texto) continue;
        if (!m.duracion || static_cast<float>(transcurrido_ms(m.creado, ahora)) < *m.duracion) return true;
    }
    return false;
}

// Both adders: the text is made a string only once it is known to be new.
template <class T>
void agregar(const Compartido<ListaMensajes>& mensajes, Color color, T&& texto, std::optional<float> duracion) {
    auto lista = mensajes.bloquear();
    const Instante ahora = ahora_local();
    if (ya_en_pantalla(*lista, texto, ahora)) return;
    lista->push_back(Mensaje{duracion, std::string(std::forward<T>(texto)), ahora, color, false});
}

}  // namespace

void agregar_mensaje(const Compartido<ListaMensajes>& mensajes, Color color, std::string texto,
                     std::optional<float> duracion) {
    agregar(mensajes, color, std::move(texto), duracion);
}

void agregar_mensaje_str(const Compartido<ListaMensajes>& mensajes, Color color,
                         std::string_view texto, std::optional<float> duracion) {
    agregar(mensajes, color, texto, duracion);
}

int64_t transcurrido_ms(const Instante& creado, const Instante& ahora) {
    // duration_cast truncates toward zero; a clock set back gives a negative count.
    return std::chrono::duration_cast<std::chrono::milliseconds>(diferencia(ahora, creado)).count();
}

float opacidad_mensaje(int64_t e, std::optional<float> duracion, bool& terminar) {
    constexpr float ENTRADA_MS = 100.0f;
    constexpr float SALIDA_MS = 200.0f;
    if (e < 100) return static_cast<float>(e) / ENTRADA_MS;  // negative before creation: transparent
    if (!duracion) return 1.0f;
    const float t = static_cast<float>(e);
    if (*duracion > t) return 1.0f;
    if (t - *duracion < SALIDA_MS) return (SALIDA_MS - (t - *duracion)) / SALIDA_MS;
    terminar = true;
    return 0.0f;
}

std::optional<std::chrono::milliseconds> proximo_cambio(const Mensaje& m, int64_t e) {
    using std::chrono::milliseconds;
    constexpr milliseconds FUNDIDO{16};
    if (m.terminado) return FUNDIDO;                            // removed in the next frame
    if (e < 0) return std::max(FUNDIDO, milliseconds{-e});      // shown once its time comes
    if (e < 100) return FUNDIDO;                                // fading in
    if (!m.duracion) return std::nullopt;                       // until clicked
    const float resto = *m.duracion - static_cast<float>(e);
    if (resto > 0.0f) return milliseconds{static_cast<int64_t>(std::ceil(resto))};  // its fade-out starts
    return FUNDIDO;                                             // fading out
}

}  // namespace talmira
