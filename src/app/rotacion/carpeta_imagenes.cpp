#include "app/rotacion/carpeta_imagenes.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "plataforma/sistema/archivos.h"

namespace talmira {

namespace fs = std::filesystem;

namespace {

fs::path unir(const std::string& ejecutable, std::string_view ruta_relativa) {
    return fs::path(ejecutable).parent_path() / fs::path(ruta_relativa);
}

Resultado<std::string> ejecutable() {
    auto r = ruta_ejecutable();
    if (!r) return Fallo{"No se pudo obtener la ruta actual del ejecutable, " + r.error()};
    return r;
}

// The running executable does not move: its path is asked once.
const Resultado<std::string>& ejecutable_una_vez() {
    static const Resultado<std::string> r = ejecutable();
    return r;
}

}  // namespace

Resultado<std::string> carpeta_junto_a(const std::string& ejecutable, std::string_view ruta_relativa) {
    const fs::path unida = unir(ejecutable, ruta_relativa);
    // Asked without the trailing separator: with it, a file at that path
    // would answer "not a directory" instead of being found.
    std::string consulta = unida.string();
    while (consulta.size() > 1 && consulta.back() == '/') consulta.pop_back();

    std::error_code ec;
    const fs::file_status estado = fs::status(consulta, ec);
    if (!ec && fs::exists(estado)) return unida.string();

    ec.clear();
    fs::create_directories(consulta, ec);
    if (ec)
        return Fallo{"No se pudo crear la carpeta \"" + std::string(ruta_relativa) + "\", " + ec.message()};
    return unida.string();
}

struct CarpetaSinEspera::Estado {
    std::string ruta_relativa;
    std::function<void()> aviso;
    Busqueda buscar;
    std::mutex m;  // innermost: held for the bookkeeping, never through a lookup
    std::optional<std::string> fallo;  // of the last lookup that ended
    bool buscando = false;
};

CarpetaSinEspera::CarpetaSinEspera(std::string ruta_relativa, std::function<void()> aviso, Busqueda buscar)
    : e_(std::make_shared<Estado>()) {
    e_->ruta_relativa = std::move(ruta_relativa);
    e_->aviso = std::move(aviso);
    e_->buscar = std::move(buscar);
}

Resultado<std::string> CarpetaSinEspera::consultar() {
    const Resultado<std::string>& exe = ejecutable_una_vez();
    if (!exe) return exe;
    std::optional<std::string> fallo;
    bool lanzar = false;
    {
        std::lock_guard<std::mutex> l(e_->m);
        fallo = e_->fallo;
        lanzar = !std::exchange(e_->buscando, true);
    }
    if (lanzar) {
        try {
            // One lookup at a time: a hung one holds its thread, and no other starts.
            std::thread([e = e_, ruta = *exe] {
                Resultado<std::string> r = e->buscar(ruta, e->ruta_relativa);
                {
                    std::lock_guard<std::mutex> l(e->m);
                    e->fallo = r ? std::nullopt : std::optional<std::string>(r.error());
                    e->buscando = false;
                }
                if (e->aviso) e->aviso();
            }).detach();
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> l(e_->m);
            e_->buscando = false;  // tried again at the next step
        }
    }
    if (fallo) return Fallo{std::move(*fallo)};
    return unir(*exe, e_->ruta_relativa).string();
}

bool CarpetaSinEspera::buscando() const {
    std::lock_guard<std::mutex> l(e_->m);
    return e_->buscando;
}

}  // namespace talmira
