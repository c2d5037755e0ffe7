#pragma once
// CONTEXTO: the process-wide slot through which connection threads wake the
// GUI. Filled once, by the GUI thread on its first frame; never emptied.

#include <memory>

#include "plataforma/gui/despertador.h"

namespace talmira {

// Stores the context when the slot is empty; later calls change nothing.
void publicar_contexto(std::shared_ptr<Despertador> contexto);
// Asks the stored context for an immediate repaint; nothing when empty.
void despertar_gui();

}  // namespace talmira
