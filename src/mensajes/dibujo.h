#pragma once
// The drawing of the on-screen messages: a foreground area across the top of
// the window, one centred box per message, fading in and out; a click or the
// keyboard's activation on a box dismisses it.

#include <chrono>
#include <string_view>

#include "comun/compartido.h"
#include "comun/instante.h"
#include "mensajes/mensajes.h"
#include "plataforma/gui/gui.h"

namespace talmira {

inline constexpr float TAMANO_TEXTO_MENSAJE = 19.0f;
inline constexpr std::chrono::milliseconds REPINTADO_MENSAJES{16};

// Once per frame, before the central panel: holds the list's lock for the
// whole drawing and drops the messages finished in an earlier frame.
void dibujar_mensajes(const Compartido<ListaMensajes>& mensajes, gui::Contexto& ctx);

// The boxes, in list order, inside the message area; `ahora` is the frame's time.
void dibujar_lista_mensajes(gui::Region& region, ListaMensajes& lista, const Instante& ahora);

// The text of one message inside its box.
void texto_mensaje(gui::Region& region, std::string_view texto, float alfa);

}  // namespace talmira
