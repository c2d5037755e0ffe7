#pragma once
// Decoding pictures in a small pool of decoder processes, several files side
// by side. A decoder that crashes, hangs past the time limit or answers
// garbage is killed and replaced, and its file fails like a file that cannot
// be decoded. The pixels come back in sealed shared memory, mapped read-only.
//
// The pool's own thread does all the waiting: asking (encargar) and taking a
// result (Encargo::recoger) never wait on a decoder, so the GUI thread can ask
// and go on drawing. Decoders idle for a while end; they start again on need.
//
// Threads: a GrupoDecodificadores may be used from any number of threads at
// once; an Encargo belongs to whoever asked, one thread at a time, and may
// outlive its pool (its file then fails). The pool's state is behind one
// lock of its own, held for bookkeeping only and never around a call out of
// the pool (avisos run without it), so callers may ask under locks of theirs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comun/resultado.h"
#include "comun/sanitizadores.h"
#include "librerias/img/ajuste.h"
#include "plataforma/sistema/procesos.h"

namespace talmira {

struct PeticionImagen {
    std::string ruta;
    Objetivo objetivo;
};

// A decoded picture fitted to its target: premultiplied RGBA8 (each colour
// already multiplied by its alpha), rows from the top. It owns the read-only
// mapping of its pixels, unmapped when it goes.
struct ImagenDecodificada {
    Geometria geometria;  // its size, and where it lies in the whole picture
    procesos::Mapeo pixeles;
    const uint8_t* rgba() const { return pixeles.datos(); }
};

namespace grupo_decodificadores {
struct Nucleo;
}

// One picture asked of the pool. Letting it go cancels it: a file not yet
// handed to a decoder is never decoded, and a result that comes back for it
// is dropped.
class Encargo {
public:
    Encargo() = default;
    ~Encargo();
    Encargo(Encargo&& o) noexcept;
    Encargo& operator=(Encargo&& o) noexcept;
    Encargo(const Encargo&) = delete;
    Encargo& operator=(const Encargo&) = delete;

    bool valido() const { return id_ != 0; }
    bool listo() const;
    // The result once it is there (once); nothing before. Never waits.
    std::optional<Resultado<ImagenDecodificada>> recoger();
    // Waits for the result up to `plazo`: for tests, benchmarks and the
    // blocking batch, never for the GUI thread.
    bool esperar(std::chrono::milliseconds plazo) const;

private:
    friend class GrupoDecodificadores;
    Encargo(std::shared_ptr<grupo_decodificadores::Nucleo> n, uint64_t id) : n_(std::move(n)), id_(id) {}
    void soltar();
    std::shared_ptr<grupo_decodificadores::Nucleo> n_;
    uint64_t id_ = 0;
};

class GrupoDecodificadores {
public:
    static constexpr std::chrono::milliseconds LIMITE_POR_ARCHIVO{1500};
    // Time a new decoder has to start (load its libraries) before it fails.
    // Under the sanitizers a start costs many times more, and the tests start
    // dozens at once.
    static constexpr std::chrono::milliseconds LIMITE_ARRANQUE{SANITIZADO ? 120000 : 10000};
    // A decoder that has decoded nothing for this long ends: at rest the
    // decoders hold no memory (each holds some 40 MB once started).
    static constexpr std::chrono::milliseconds REPOSO{30000};
    // Killed decoders not yet ended (a hung file system holds them) beyond
    // which no new one starts: files wait in the queue instead.
    static constexpr size_t MAX_POR_RECOGER = 32;
    // One per core, up to 8.
    static unsigned procesos_por_defecto();

    // Decoders are started on need, from the executable at `ejecutable`.
    explicit GrupoDecodificadores(std::string ejecutable, unsigned procesos = procesos_por_defecto(),
                             std::chrono::milliseconds limite = LIMITE_POR_ARCHIVO,
                             std::chrono::milliseconds reposo = REPOSO);
    ~GrupoDecodificadores();
    GrupoDecodificadores(const GrupoDecodificadores&) = delete;
    GrupoDecodificadores& operator=(const GrupoDecodificadores&) = delete;

    // Queues one file and returns at once; `aviso` runs on the pool's thread,
    // with no lock held, when its result is there (not when it was cancelled).
    // Files are handed out in the order asked.
    Encargo encargar(PeticionImagen peticion, std::function<void()> aviso = {});

    // Every file of the batch, side by side; one result per request, in order.
    // Waits for all of them: not for the GUI thread. Callers may come at once:
    // their files share the decoders in the order asked.
    std::vector<Resultado<ImagenDecodificada>> decodificar(std::span<const PeticionImagen> peticiones);
    Resultado<ImagenDecodificada> decodificar(const PeticionImagen& peticion);

    // Starts up to `cuantos` decoders ahead of need (the display's first
    // pictures then wait for no start). They end after the rest time too.
    void preparar(unsigned cuantos);
    // From now on, while fewer than `cuantos` decoders run, fresh ones are
    // started and kept ready however long they rest; a decoder that has
    // decoded still ends after its rest. So the first picture of a list
    // after a quiet hour waits for no start, and at rest only decoders that
    // never decoded are left (about 40 MB each, against some 45 MB once the
    // image libraries have worked).
    void mantener_listos(unsigned cuantos);

    // Decoders started so far (replacements included), and those ready now
    // (idle or decoding).
    unsigned arrancados() const;
    unsigned vivos() const;

    // The process's own pool, with talmira_decodificador beside the running
    // executable unless fijar_ejecutable_del_proceso named another first.
    // Made on first use; any thread.
    static GrupoDecodificadores& del_proceso();
    // For tests and benchmarks: when this changes what the process's pool is
    // made from, that pool goes at once (nobody may still hold it) and the
    // next use makes it anew.
    static void fijar_ejecutable_del_proceso(std::string ejecutable,
                                             std::chrono::milliseconds limite = LIMITE_POR_ARCHIVO);

private:
    std::shared_ptr<grupo_decodificadores::Nucleo> n_;
};

}  // namespace talmira
