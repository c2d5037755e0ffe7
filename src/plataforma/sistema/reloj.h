#pragma once
// The local clock: the system's wall clock with the UTC offset in force, and
// its steady clock, read together.

#include "comun/instante.h"

namespace talmira {

// Local now, read from the clock in force (the system clock unless a test set
// one). Any thread.
Instante ahora_local();

// Midnight at the start of 1 January of year 0 (proleptic Gregorian), local time.
Instante medianoche_anio_cero();

// Tests replace the clock, and so set the wall and the steady readings each
// as they like; nullptr restores the system clocks. The source is called by
// whichever thread asks for the time, so it must be callable from any.
using FuenteReloj = Instante (*)();
void fijar_reloj(FuenteReloj fuente);

}  // namespace talmira
