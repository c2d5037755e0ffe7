#include "comun/compartido.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace talmira {

namespace orden_cerrojos {

namespace {

// Locks this thread holds, in the order taken. Past the table's limit is
// already a violation; the list only needs room to keep counting releases right.
struct Tomados {
    static constexpr size_t CAPACIDAD = 8;
    std::array<IdCerrojo, CAPACIDAD> lista{};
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

const char* nombre(IdCerrojo c) {
    if (!c.tabla || c.indice >= c.tabla->cuantos) return "?";
    return c.tabla->nombres[c.indice];
}

std::string descripcion_actual(IdCerrojo nuevo) {
    std::string d;
    for (size_t i = 0; i < tomados.n; ++i) {
        d += nombre(tomados.lista[i]);
        d += " -> ";
    }
    if (tomados.desbordados > 0) d += "... -> ";
    d += nombre(nuevo);
    return d;
}

}  // namespace

void al_tomar(IdCerrojo c) {
    const size_t ya = tomados.n + tomados.desbordados;
    bool bien = true;
    if (ya > 0) {
        // Only within one table is a nesting ever allowed, and only the
        // innermost lock held decides it.
        const IdCerrojo fuera = tomados.lista[tomados.n - 1];
        bien = c.tabla && ya < c.tabla->max_a_la_vez && tomados.desbordados == 0 && fuera.tabla == c.tabla &&
               c.tabla->permitido(fuera.indice, c.indice);
    }
    if (!bien) registrar(descripcion_actual(c));
    if (tomados.n < Tomados::CAPACIDAD) {
        tomados.lista[tomados.n++] = c;
    } else {
        ++tomados.desbordados;
    }
}

void al_soltar(IdCerrojo c) {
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
