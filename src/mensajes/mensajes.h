#pragma once
// On-screen messages for the operator: any thread adds, the GUI thread draws,
// fades and removes them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/compartido.h"
#include "comun/instante.h"
#include "plataforma/gui/color.h"

namespace talmira {

inline constexpr Color VERDE{86, 200, 74, 255};  // successes
inline constexpr Color ROJO{223, 90, 90, 255};   // failures
inline constexpr float DURACION_EXITO_MS = 10000.0f;

struct Mensaje {
    std::optional<float> duracion;  // ms at full opacity; none: until clicked
    std::string texto;
    Instante creado;
    Color color;
    bool terminado = false;
};

using ListaMensajes = std::vector<Mensaje>;

// A text already on the list, neither finished nor fading out, is not added again.
void agregar_mensaje(const Compartido<ListaMensajes>& mensajes, Color color, std::string texto,
                     std::optional<float> duracion);
void agregar_mensaje_str(const Compartido<ListaMensajes>& mensajes, Color color,
                         std::string_view texto, std::optional<float> duracion);

// Whole milliseconds from `creado` to `ahora`, truncated toward zero.
int64_t transcurrido_ms(const Instante& creado, const Instante& ahora);

// Opacity of a message `e` ms after it was added; sets `terminar` when the
// fade-out has ended.
float opacidad_mensaje(int64_t e, std::optional<float> duracion, bool& terminar);

// How soon a message `e` ms old needs another frame: 16 ms while it fades in
// or out or waits to be removed, the start of its fade-out while it is shown
// at full opacity, never for one that stays until clicked.
std::optional<std::chrono::milliseconds> proximo_cambio(const Mensaje& m, int64_t e);

}  // namespace talmira
