#pragma once
// The picture folder beside the executable ("data/p/"), created with its
// parents when missing. Looked up at every rotation step, never cached, so a
// folder deleted while the display runs comes back at the next step.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comun/resultado.h"

namespace talmira {

// The folder of the executable at `ejecutable` joined with ruta_relativa,
// which keeps its trailing separator; created when missing. An existing path
// of any kind is returned as it is. It touches the file system and may hang
// with it: never on the GUI thread.
Resultado<std::string> carpeta_junto_a(const std::string& ejecutable, std::string_view ruta_relativa);

// The folder looked up and created on a thread of its own: on a share whose
// server hangs the lookup hangs too, and the GUI thread must not. Where the
// folder lies needs no file system (the executable's path is read once).
// Used by one thread; each lookup's thread shares the object's state, so the
// object may go while a lookup hangs.
class CarpetaSinEspera {
public:
    // What looks the folder up from the executable's path (tests hang it on purpose).
    using Busqueda = std::function<Resultado<std::string>(const std::string& ejecutable, std::string_view ruta_relativa)>;
    // `aviso` runs on the lookup's thread when a lookup ends.
    explicit CarpetaSinEspera(std::string ruta_relativa, std::function<void()> aviso = {},
                              Busqueda buscar = carpeta_junto_a);

    // The folder's path, or the error of the last lookup that ended, if it
    // failed. Starts a new lookup unless one is still running. Never waits.
    Resultado<std::string> consultar();
    // Whether a lookup is running (for tests: a hung one runs for good).
    bool buscando() const;

private:
    struct Estado;
    std::shared_ptr<Estado> e_;
};

}  // namespace talmira
