#pragma once
// The per-frame update of the display and the application of its settings.

#include <chrono>

#include "app/estado/aplicacion.h"
#include "modelo/registros.h"
#include "plataforma/gui/gui.h"

namespace talmira {

inline constexpr std::chrono::milliseconds REPINTADO_MINIMO{500};
inline constexpr Color COLOR_TEXTO_TEMA{0, 0, 0, 255};

// Once per frame on the GUI thread. The context is published from here, where
// the GUI thread owns it, for the connections to ask for repaints; the frame
// itself asks for the next one within REPINTADO_MINIMO, so that what changes
// with time alone (the pictures' rotation, the messages' fading) is drawn
// without waiting for a request.
void actualizar(Aplicacion& aplicacion, gui::Contexto& ctx);

// With the settings lock held: full screen, zoom, fonts, light theme.
void aplicar_configuracion(gui::Contexto& ctx, const ConfiguracionTalmira& config);

// The GUI layer's own fonts plus the embedded Noto Sans Bold registered as
// "Ubuntu-Bold": that is the family the bill's totals ask for by name, and
// Noto Sans Bold is the bold face that Debian ships. It is a family of its own
// and the last fallback of the proportional family.
gui::DefinicionesFuentes definiciones_fuentes();

// What the window starts with: the settings that the first frame applies,
// already baked, so that "Ubuntu-Bold" is there from the very first frame.
gui::AjustesIniciales ajustes_iniciales();

}  // namespace talmira
