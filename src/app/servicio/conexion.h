#pragma once
// One till connection: receive a request, carry it out, send one reply; until
// a receive fails.

#include "app/estado/aplicacion.h"
#include "app/servicio/conexiones_vivas.h"
#include "modelo/registros.h"

namespace talmira {

// The body of a connection thread. Owns the stream with its slot and its copy
// of the application; returns when the connection has ended (a receive
// failed, or it was cut to make room), and lets the slot go with it.
void atender_conexion(ConexionTill conexion, Aplicacion aplicacion);

// Whether new settings differ from the stored ones: the zoom by IEEE equality
// (0.0 equals -0.0, NaN differs from everything), the seconds as integers.
bool config_difiere(const ConfiguracionTalmira& guardada, const ConfiguracionTalmira& nueva);

}  // namespace talmira
