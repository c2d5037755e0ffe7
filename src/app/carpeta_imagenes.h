#pragma once
// The picture folder beside the executable ("data/p/"), created with its
// parents when missing. Looked up at every rotation step, never cached, so a
// folder deleted while the display runs comes back at the next step.

#include <string>
#include <string_view>

#include "comun/resultado.h"

namespace talmira {

// The executable's folder joined with ruta_relativa, which keeps its trailing
// separator. An existing path of any kind is returned as it is.
Resultado<std::string> carpeta_junto_al_ejecutable(std::string_view ruta_relativa);

// The same from a given executable path.
Resultado<std::string> carpeta_junto_a(const std::string& ejecutable, std::string_view ruta_relativa);

}  // namespace talmira
