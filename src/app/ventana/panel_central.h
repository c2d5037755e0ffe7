#pragma once
// The central panel: the pictures over the whole window, or the pictures on
// the left half and the bill on the right half.

#include "app/estado/aplicacion.h"
#include "plataforma/gui/gui.h"

namespace talmira {

void panel_central(Aplicacion& aplicacion, gui::Contexto& ctx, gui::Region& region);

}  // namespace talmira
