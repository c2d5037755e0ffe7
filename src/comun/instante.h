#pragma once
// An instant of local date and time: the UTC instant plus the UTC offset in
// force when it was read, and the steady clock's reading at that moment.
// Differences are taken on the steady clock: neither a change of time zone
// nor a wall clock set back or forward counts. Microseconds in 64 bits reach
// far beyond year 0, which the picture timer's reset needs.

#include <chrono>
#include <cstdint>

namespace talmira {

using Microsegundos = std::chrono::microseconds;

using InstanteMonotono = std::chrono::time_point<std::chrono::steady_clock, Microsegundos>;

struct Instante {
    std::chrono::sys_time<Microsegundos> utc{};
    int32_t desfase_seg = 0;  // offset from UTC, seconds east
    InstanteMonotono monotono{};

    Instante() = default;
    Instante(std::chrono::sys_time<Microsegundos> u, int32_t desfase, InstanteMonotono m)
        : utc(u), desfase_seg(desfase), monotono(m) {}
    // A reading whose steady part runs with its wall clock (a test's clock
    // that moves both together).
    Instante(std::chrono::sys_time<Microsegundos> u, int32_t desfase)
        : Instante(u, desfase, InstanteMonotono(u.time_since_epoch())) {}
};

// a - b as a signed duration, on the steady clock.
inline Microsegundos diferencia(const Instante& a, const Instante& b) { return a.monotono - b.monotono; }

}  // namespace talmira
