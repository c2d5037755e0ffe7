#pragma once
// Decoding pictures in a small pool of decoder processes, several files side
// by side. A decoder that crashes, hangs past the time limit or answers
// garbage is killed and replaced, and its file fails like a file that cannot
// be decoded. The pixels come back in sealed shared memory, mapped read-only.

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "comun/resultado.h"
#include "librerias/img/ajuste.h"
#include "plataforma/sistema/procesos.h"

namespace talmira {

struct PeticionImagen {
    std::string ruta;
    Objetivo objetivo;
};

// A decoded picture fitted to its target: straight RGBA8, rows from the top.
struct ImagenDecodificada {
    Geometria geometria;  // its size, and where it lies in the whole picture
    procesos::Mapeo pixeles;
    const uint8_t* rgba() const { return pixeles.datos(); }
};

class Decodificadores {
public:
    static constexpr std::chrono::milliseconds LIMITE_POR_ARCHIVO{1500};
    // Time a new decoder has to start (load its libraries) before it fails.
    // Under the sanitizers a start costs many times more, and the tests start
    // dozens at once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr std::chrono::milliseconds LIMITE_ARRANQUE{120000};
#else
    static constexpr std::chrono::milliseconds LIMITE_ARRANQUE{10000};
#endif
    // One per core, up to 8.
    static unsigned procesos_por_defecto();

    // Decoders are started on first need, from the executable at `ejecutable`.
    explicit Decodificadores(std::string ejecutable, unsigned procesos = procesos_por_defecto(),
                             std::chrono::milliseconds limite = LIMITE_POR_ARCHIVO);
    ~Decodificadores();
    Decodificadores(const Decodificadores&) = delete;
    Decodificadores& operator=(const Decodificadores&) = delete;

    // Every file of the batch, side by side; one result per request, in order.
    std::vector<Resultado<ImagenDecodificada>> decodificar(std::span<const PeticionImagen> peticiones);
    Resultado<ImagenDecodificada> decodificar(const PeticionImagen& peticion);

    // Decoders started so far (replacements included), for tests.
    unsigned arrancados() const;

    // The process's own pool, with talmira_decodificador beside the running
    // executable unless fijar_ejecutable_del_proceso named another first.
    static Decodificadores& del_proceso();
    static void fijar_ejecutable_del_proceso(std::string ejecutable,
                                             std::chrono::milliseconds limite = LIMITE_POR_ARCHIVO);

private:
    struct Trabajador;
    void arrancar(size_t cuantos);

    std::string ejecutable_;
    std::chrono::milliseconds limite_;
    mutable std::mutex m_;  // one batch at a time; innermost
    std::vector<std::unique_ptr<Trabajador>> trabajadores_;
    unsigned arrancados_ = 0;
};

// Whether a path takes the SVG road (its extension is "svg" in lower case).
bool ruta_svg(const std::string& ruta);

}  // namespace talmira
