#include "app/estado/despertador_gui.h"

#include <cassert>

#include "app/estado/aplicacion.h"
#include "comun/compartido.h"

namespace talmira {

namespace {

using Ranura = Compartido<std::shared_ptr<Despertador>>;

// Created safely by whichever thread comes first; never destroyed, since
// detached connection threads may wake the GUI while the process exits.
const Ranura& ranura() {
    static const auto* r = new Ranura(Ranura::crear(Cerrojo::Contexto));
    return *r;
}

}  // namespace

void publicar_contexto(std::shared_ptr<Despertador> contexto) {
    assert(contexto && "publishing no context would leave the slot open to a later one");
    auto slot = ranura().bloquear();
    if (!*slot) *slot = std::move(contexto);
}

void despertar_gui() {
    auto slot = ranura().bloquear();
    if (*slot) (*slot)->solicitar_repintado();
}

}  // namespace talmira
