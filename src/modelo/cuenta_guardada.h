#pragma once
// The bill on display, as the connections store it and the frames draw it.
//
// A stored bill is never changed again: a frame takes a shared reference to
// it under the lock and draws from it after releasing the lock, so that a
// connection storing the next bill waits only for a pointer's copy. Every
// store counts a generation, so a frame knows the bill changed without
// comparing it with the one before.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "modelo/registros.h"

namespace talmira {

// What a frame takes: the bill (null when none is stored) and the generation
// of the store that put it there.
struct InstantaneaCuenta {
    std::shared_ptr<const InfCuenta> cuenta;
    uint64_t generacion = 0;
};

// Reads like the std::optional<InfCuenta> it replaced, so that a test sets a
// bill with one assignment; the connections store through guardar, which
// hands the replaced bill back to be freed with no lock held.
class CuentaGuardada {
public:
    // Stores `nueva` (null: no bill) and returns the bill it replaces.
    std::shared_ptr<const InfCuenta> guardar(std::shared_ptr<const InfCuenta> nueva) {
        ++actual_.generacion;
        return std::exchange(actual_.cuenta, std::move(nueva));
    }

    const InstantaneaCuenta& instantanea() const { return actual_; }
    uint64_t generacion() const { return actual_.generacion; }

    bool has_value() const { return actual_.cuenta != nullptr; }
    const InfCuenta& operator*() const {
        assert(has_value() && "no bill stored");
        return *actual_.cuenta;
    }
    const InfCuenta* operator->() const { return &**this; }

    // The replaced bill is freed inside the caller's lock: for tests and
    // benchmarks, not for the connections.
    CuentaGuardada& operator=(InfCuenta c) {
        guardar(std::make_shared<const InfCuenta>(std::move(c)));
        return *this;
    }
    CuentaGuardada& operator=(std::optional<InfCuenta> c) {
        if (c) return *this = std::move(*c);
        reset();
        return *this;
    }
    void reset() { guardar(nullptr); }

private:
    InstantaneaCuenta actual_;
};

// A bill of at least this many lines that a frame lets go last is freed on a
// thread of its own: about 0.1 ms of freeing (a line with a note, a discount
// and three sub-lines), where starting a thread costs some 40 microseconds.
inline constexpr size_t LINEAS_LIBERAR_APARTE = 1000;

// A frame lets its reference go once it has drawn. When that reference is the
// last one (the bill was replaced while the frame drew it) and the bill is
// long, it is freed on a thread of its own, so that freeing its records never
// lengthens a frame; a short one costs microseconds where it is.
inline void soltar_cuenta(std::shared_ptr<const InfCuenta> cuenta) {
    if (!cuenta || cuenta.use_count() > 1 || cuenta->partidas.size() < LINEAS_LIBERAR_APARTE) return;
    try {
        std::thread([c = std::move(cuenta)]() mutable { c.reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: freed here, as a short one is.
    }
}

}  // namespace talmira
