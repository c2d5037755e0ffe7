#pragma once
// The live connections with the time of their last byte, so that when
// descriptors or threads run out the listener can end the one that has been
// quiet the longest and a till is always served.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "plataforma/sistema/red.h"

namespace talmira {

class RegistroConexiones {
public:
    struct Entrada {
        Socket::Descriptor descriptor = Socket::NINGUNO;
        std::atomic<int64_t> ultimo_byte{0};  // steady clock, nanoseconds
        bool cortada = false;                 // under the registry's lock
    };
    using Handle = std::list<std::shared_ptr<Entrada>>::iterator;

    // The process's registry, shared by every listener.
    static RegistroConexiones& global();

    // Enters a connection, its last byte now.
    Handle alta(const Socket& conexion);
    // Leaves it and closes its socket in one step, so that a cut never
    // reaches a descriptor number already given to another connection.
    void baja(Handle h, Socket& conexion);

    size_t vivas() const;
    // Shuts down the connection quiet for the longest; true when one is cut
    // or a cut one is still closing (wait for it instead of cutting more).
    bool cortar_mas_callada();

private:
    mutable std::mutex m_;
    std::list<std::shared_ptr<Entrada>> vivas_;
};

int64_t ahora_ns();

}  // namespace talmira
