#include "app/carpeta_imagenes.h"

#include <filesystem>
#include <system_error>

#include "plataforma/sistema/archivos.h"

namespace talmira {

namespace fs = std::filesystem;

Resultado<std::string> carpeta_junto_a(const std::string& ejecutable, std::string_view ruta_relativa) {
    const fs::path unida = fs::path(ejecutable).parent_path() / fs::path(ruta_relativa);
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

Resultado<std::string> carpeta_junto_al_ejecutable(std::string_view ruta_relativa) {
    auto ejecutable = ruta_ejecutable();
    if (!ejecutable) return Fallo{"No se pudo obtener la ruta actual del ejecutable, " + ejecutable.error()};
    return carpeta_junto_a(*ejecutable, ruta_relativa);
}

}  // namespace talmira
