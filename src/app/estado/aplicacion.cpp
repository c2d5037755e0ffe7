/*
 * Builds the starting Aplicacion: each shared value is made with its own Cerrojo, which ties the
 * handle to the lock table's nesting rules, and the defaults are what the first frame applies.
 */
#include "app/estado/aplicacion.h"

#include "plataforma/sistema/reloj.h"

namespace talmira {

Aplicacion Aplicacion::crear() {
    Aplicacion a;
    // False so that the first GUI frame, which applies settings flagged as not applied, applies
    // these defaults.
    a.config_aplicada = Compartido<bool>::crear(Cerrojo::ConfigAplicada, false);
    a.config = Compartido<ConfiguracionTalmira>::crear(Cerrojo::Config, ConfiguracionTalmira{1.5f, 20});
    a.mensajes = Compartido<ListaMensajes>::crear(Cerrojo::Mensajes);
    a.texturas = Compartido<CacheTexturas>::crear(Cerrojo::Texturas);
    a.imagenes = Compartido<std::vector<InfoPic>>::crear(Cerrojo::Imagenes);
    a.cuenta = Compartido<CuentaGuardada>::crear(Cerrojo::Cuenta);
    a.ultimo_cambio = Compartido<Instante>::crear(Cerrojo::UltimoCambio, ahora_local());
    return a;
}

}  // namespace talmira
