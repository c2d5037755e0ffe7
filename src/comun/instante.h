#pragma once
// An instant of local date and time: the UTC instant plus the UTC offset in
// force when it was read. Differences ignore the offset (a change of time zone
// does not count; a clock set back does). Microseconds in 64 bits reach far
// beyond year 0, which the picture timer's reset needs.

#include <chrono>
#include <cstdint>

namespace talmira {

using Microsegundos = std::chrono::microseconds;

struct Instante {
    std::chrono::sys_time<Microsegundos> utc{};
    int32_t desfase_seg = 0;  // offset from UTC, seconds east
};

// Local now, read from the clock in force (the system clock unless a test set one).
Instante ahora_local();

// a - b as a signed duration between the two instants.
inline Microsegundos diferencia(const Instante& a, const Instante& b) { return a.utc - b.utc; }

// Midnight at the start of 1 January of year 0 (proleptic Gregorian), local time.
Instante medianoche_anio_cero();

// Tests replace the clock; nullptr restores the system clock.
using FuenteReloj = Instante (*)();
void fijar_reloj(FuenteReloj fuente);

}  // namespace talmira
