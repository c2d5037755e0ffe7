#include "comun/compartido.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace talmira {

const char* nombre_cerrojo(Cerrojo c) {
    switch (c) {
        case Cerrojo::ConfigAplicada: return "config_aplicada";
        case Cerrojo::Config: return "config";
        case Cerrojo::Mensajes: return "mensajes";
        case Cerrojo::Texturas: return "texturas";
        case Cerrojo::Imagenes: return "imagenes";
        case Cerrojo::Cuenta: return "cuenta";
        case Cerrojo::UltimoCambio: return "ultimo_cambio";
        case Cerrojo::Contexto: return "CONTEXTO";
    }
    return "?";
}

namespace orden_cerrojos {

namespace {

// The only nestings the program may take: the first one is held, the second taken inside.
bool par_permitido(Cerrojo fuera, Cerrojo dentro) {
    return (fuera == Cerrojo::Config && dentro == Cerrojo::ConfigAplicada) ||
           (fuera == Cerrojo::Config && dentro == Cerrojo::Mensajes) ||
           (fuera == Cerrojo::UltimoCambio && dentro == Cerrojo::Config) ||
           (fuera == Cerrojo::Imagenes && dentro == Cerrojo::Texturas);
}

// Locks this thread holds, in the order taken. More than two is already a
// violation; the list only needs room to keep counting releases right.
struct Tomados {
    static constexpr size_t CAPACIDAD = 8;
    std::array<Cerrojo, CAPACIDAD> lista{};
    size_t n = 0;
    size_t desbordados = 0;  // taken beyond CAPACIDAD, not listed
};

thread_local Tomados tomados;

std::atomic<uint64_t> cuenta_violaciones{0};

// Never destroyed: detached threads may still lock while the process exits.
std::mutex& cerrojo_primera() {
    static auto* m = new std::mutex;
    return *m;
}
std::string& texto_primera() {
    static auto* t = new std::string;
    return *t;
}

void registrar(const std::string& descripcion) {
    if (cuenta_violaciones.fetch_add(1, std::memory_order_relaxed) == 0) {
        std::lock_guard<std::mutex> g(cerrojo_primera());
        if (texto_primera().empty()) texto_primera() = descripcion;
    }
}

std::string descripcion_actual(Cerrojo nuevo) {
    std::string d;
    for (size_t i = 0; i < tomados.n; ++i) {
        d += nombre_cerrojo(tomados.lista[i]);
        d += " -> ";
    }
    if (tomados.desbordados > 0) d += "... -> ";
    d += nombre_cerrojo(nuevo);
    return d;
}

}  // namespace

void al_tomar(Cerrojo c) {
    const size_t ya = tomados.n + tomados.desbordados;
    bool bien = true;
    if (ya >= 2) {
        bien = false;
    } else if (ya == 1) {
        bien = tomados.lista[0] != Cerrojo::Contexto && c != Cerrojo::Contexto &&
               par_permitido(tomados.lista[0], c);
    }
    if (!bien) registrar(descripcion_actual(c));
    if (tomados.n < Tomados::CAPACIDAD) {
        tomados.lista[tomados.n++] = c;
    } else {
        ++tomados.desbordados;
    }
}

void al_soltar(Cerrojo c) {
    for (size_t i = tomados.n; i-- > 0;) {
        if (tomados.lista[i] == c) {
            for (size_t j = i + 1; j < tomados.n; ++j) tomados.lista[j - 1] = tomados.lista[j];
            --tomados.n;
            return;
        }
    }
    if (tomados.desbordados > 0) --tomados.desbordados;
}

uint64_t violaciones() { return cuenta_violaciones.load(std::memory_order_relaxed); }

std::string primera_violacion() {
    std::lock_guard<std::mutex> g(cerrojo_primera());
    return texto_primera();
}

void reiniciar() {
    std::lock_guard<std::mutex> g(cerrojo_primera());
    texto_primera().clear();
    cuenta_violaciones.store(0, std::memory_order_relaxed);
}

}  // namespace orden_cerrojos

}  // namespace talmira
