#pragma once
// The per-frame update of the display and the application of its settings.

#include <chrono>

#include "app/aplicacion.h"
#include "modelo/registros.h"
#include "plataforma/gui/gui.h"

namespace talmira {

inline constexpr std::chrono::milliseconds REPINTADO_MINIMO{500};
inline constexpr Color COLOR_TEXTO_TEMA{0, 0, 0, 255};

// Once per frame on the GUI thread: publishes the context, asks for the next
// repaint within 500 ms, draws the messages, applies the settings when they
// are flagged as not applied, and draws the central panel.
void actualizar(Aplicacion& aplicacion, gui::Contexto& ctx);

// With the settings lock held: full screen, zoom, fonts, light theme.
void aplicar_configuracion(gui::Contexto& ctx, const ConfiguracionTalmira& config);

// The toolkit's fonts plus the embedded bold face as "Ubuntu-Bold": the last
// fallback of the proportional family and a family of its own.
gui::DefinicionesFuentes definiciones_fuentes();

// What the window starts with: the settings that the first frame applies,
// already baked, so that "Ubuntu-Bold" is there from the very first frame.
gui::AjustesIniciales ajustes_iniciales();

}  // namespace talmira
