#include <cstdio>
#include <cstdlib>

#include "app/ventana/arranque.h"

int main() {
    const int estado = talmira::ejecutar_talmira();
    // The listener and the connection threads are detached and may be inside
    // any call: end here, without running the destructors of static objects
    // under their feet.
    std::fflush(nullptr);
    std::_Exit(estado);
}
