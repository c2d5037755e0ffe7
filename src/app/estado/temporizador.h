#pragma once
// The picture timer: when the rotation moves on to the next picture.

#include "app/estado/aplicacion.h"
#include "comun/compartido.h"
#include "comun/instante.h"

namespace talmira {

// Whether the whole seconds since the last change (truncated toward zero)
// reach tiempo_trans_seg. Locks ultimo_cambio, then config inside it.
bool toca_cambiar(Aplicacion& aplicacion);

// The rotation step's mark: the local now, under the ultimo_cambio lock alone.
void marcar_cambio(const Compartido<Instante>& ultimo_cambio);

// Makes the next due test find the period elapsed: stores midnight of
// 1 January of year 0. Called with no lock held.
void reiniciar_temporizador(const Compartido<Instante>& ultimo_cambio);

}  // namespace talmira
