#pragma once
// Process-wide limits and the allocator: what the till service sets at start
// so that it can always serve a till and gives memory back after a load. Any
// thread may call these.

#include <cstddef>

#include "comun/resultado.h"

namespace talmira {

// Raises the soft limit of open descriptors to the hard one.
Resultado<Nada> elevar_limite_descriptores();

// Large blocks (from 128 KiB) get mappings of their own, returned to the
// system when freed; the allocator's threshold stays there for good. Set at
// start, before the blocks it concerns are allocated.
void fijar_bloques_grandes_aparte();

// Returns the heap's free pages to the system (after a large message).
void devolver_memoria_libre();

// The process's resident memory in bytes (0 when it cannot be read): the one
// reader of it, for the tests and benchmarks that bound memory.
size_t memoria_residente();
// The process's threads (0 when they cannot be read), for the same.
size_t hilos_del_proceso();

}  // namespace talmira
