#include "mensajes/mensajes.h"

#include <chrono>
#include <utility>

namespace talmira {

void agregar_mensaje(const Compartido<ListaMensajes>& mensajes, Color color, std::string texto,
                     std::optional<float> duracion) {
    auto lista = mensajes.bloquear();
    lista->push_back(Mensaje{duracion, std::move(texto), ahora_local(), color, false});
}

void agregar_mensaje_str(const Compartido<ListaMensajes>& mensajes, Color color,
                         std::string_view texto, std::optional<float> duracion) {
    auto lista = mensajes.bloquear();
    lista->push_back(Mensaje{duracion, std::string(texto), ahora_local(), color, false});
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

}  // namespace talmira
