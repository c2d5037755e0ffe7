/*
 * Tracks live connections in one list under one mutex. alta returns a std::list iterator as the
 * handle, which stays valid whatever else is added or erased until baja erases that entry.
 */
#include "app/registro_conexiones.h"

#include <chrono>

namespace talmira {

// The steady clock keeps wall-clock changes from making a connection look quieter or busier.
int64_t ahora_ns() {
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
}

RegistroConexiones& RegistroConexiones::global() {
    // Never destroyed: detached connection threads leave it at exit.
    static auto* r = new RegistroConexiones;
    return *r;
}

RegistroConexiones::Handle RegistroConexiones::alta(const Socket& conexion) {
    auto e = std::make_shared<Entrada>();
    e->descriptor = conexion.descriptor();
    e->ultimo_byte.store(ahora_ns(), std::memory_order_relaxed);
    std::lock_guard<std::mutex> g(m_);
    return vivas_.insert(vivas_.end(), std::move(e));
}

void RegistroConexiones::baja(Handle h, Socket& conexion) {
    std::lock_guard<std::mutex> g(m_);
    conexion.cerrar();
    vivas_.erase(h);
}

size_t RegistroConexiones::vivas() const {
    std::lock_guard<std::mutex> g(m_);
    return vivas_.size();
}

bool RegistroConexiones::cortar_mas_callada() {
    std::lock_guard<std::mutex> g(m_);
    Entrada* elegida = nullptr;
    for (const auto& e : vivas_) {
        // A connection that has been cut but not yet left through baja stops the search, which
        // returns true without cutting a second one.
        if (e->cortada) return true;
        if (!elegida || e->ultimo_byte.load(std::memory_order_relaxed) <
                            elegida->ultimo_byte.load(std::memory_order_relaxed)) {
            elegida = e.get();
        }
    }
    if (!elegida) return false;
    elegida->cortada = true;
    // This runs under the lock, so baja cannot close this descriptor and free its number in the
    // meantime.
    apagar_descriptor(elegida->descriptor);
    return true;
}

}  // namespace talmira
