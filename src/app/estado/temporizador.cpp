/*
 * Keeps the rotation clock in ultimo_cambio: marcar_cambio stamps each step,
 * reiniciar_temporizador forces the next due test, and toca_cambiar compares the whole seconds
 * elapsed with the configured period.
 */
#include "app/estado/temporizador.h"

#include <chrono>

#include "plataforma/sistema/reloj.h"

namespace talmira {

bool toca_cambiar(Aplicacion& aplicacion) {
    const Instante ahora = ahora_local();
    auto ultimo = aplicacion.ultimo_cambio.bloquear();
    const Microsegundos pasado = diferencia(ahora, *ultimo);
    auto config = aplicacion.config.bloquear();
    // Truncation counts here: 59.9 s elapsed gives 59, so a 60-second period is not yet due.
    const int64_t segundos = std::chrono::duration_cast<std::chrono::seconds>(pasado).count();
    return segundos >= config->tiempo_trans_seg;
}

void marcar_cambio(const Compartido<Instante>& ultimo_cambio) {
    const Instante ahora = ahora_local();
    *ultimo_cambio.bloquear() = ahora;
}

void reiniciar_temporizador(const Compartido<Instante>& ultimo_cambio) {
    const Instante reinicio = medianoche_anio_cero();
    *ultimo_cambio.bloquear() = reinicio;
}

}  // namespace talmira
