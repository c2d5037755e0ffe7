#include "comun/memoria.h"

namespace talmira {

namespace {
thread_local ReservaMemoria* reserva_actual = nullptr;
}  // namespace

CupoMemoria& CupoMemoria::global() {
    // Never destroyed: detached connection threads may still use it at exit.
    static auto* cupo = new CupoMemoria(PRESUPUESTO_MEMORIA);
    return *cupo;
}

bool CupoMemoria::tomar(size_t bytes) {
    size_t actual = en_uso_.load(std::memory_order_relaxed);
    do {
        if (bytes > limite_ || actual > limite_ - bytes) return false;
    } while (!en_uso_.compare_exchange_weak(actual, actual + bytes, std::memory_order_relaxed));
    return true;
}

bool ReservaMemoria::sumar(size_t bytes) {
    if (agotada_) return false;
    if (!cupo_->tomar(bytes)) {
        agotada_ = true;
        return false;
    }
    reservado_ += bytes;
    return true;
}

void ReservaMemoria::liberar() {
    if (reservado_ > 0) cupo_->devolver(reservado_);
    reservado_ = 0;
    agotada_ = false;
}

ContarMemoriaEn::ContarMemoriaEn(ReservaMemoria& reserva) : anterior_(reserva_actual) {
    reserva_actual = &reserva;
}

ContarMemoriaEn::~ContarMemoriaEn() { reserva_actual = anterior_; }

bool contar_memoria(size_t bytes) { return reserva_actual == nullptr || reserva_actual->sumar(bytes); }

bool memoria_agotada() { return reserva_actual != nullptr && reserva_actual->agotada(); }

}  // namespace talmira
