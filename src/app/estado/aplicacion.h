#pragma once
// The application object: handles to the shared values, each behind its own
// lock, plus the key of the picture now shown, which each copy keeps for itself.
// Copying an Aplicacion copies the handles, never the values.
//
// The locks, who takes them and what may be taken inside them. "Connections"
// are the threads that serve a till (one per connection); the listener thread
// only adds messages.
//
//   lock             written by                        read by
//   config_aplicada  connections (false on a change),  GUI
//                    GUI (true once applied)
//   config           connections ("config")            GUI (zoom, timer), connections
//   mensajes         any thread (adds)                 GUI (draws, fades, removes)
//   texturas         GUI (the rotation's cache)        GUI
//   imagenes         connections ("protector")         GUI (rotation)
//   cuenta           connections ("cuenta" stores,     GUI (takes the bill to draw,
//                    "protector" removes)              draws it unlocked), connections
//   ultimo_cambio    connections (timer reset),        GUI (timer)
//                    GUI (a picture shown)
//   CONTEXTO         GUI, once on its first frame      connections (wake the GUI)
//
// Allowed nestings, held -> taken inside: config -> config_aplicada and
// config -> mensajes (a "config" that changes something), ultimo_cambio ->
// config (the timer reads its seconds), imagenes -> texturas (the rotation).
// Nothing else nests, CONTEXTO is always taken alone, and no thread holds more
// than two; the checker of comun/compartido.h counts any other nesting.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "comun/compartido.h"
#include "comun/instante.h"
#include "librerias/img/ajuste.h"
#include "mensajes/mensajes.h"
#include "modelo/cuenta_guardada.h"
#include "modelo/registros.h"
#include "plataforma/gui/textura.h"

namespace talmira {

enum class Cerrojo : uint8_t {
    ConfigAplicada,
    Config,
    Mensajes,
    Texturas,
    Imagenes,
    Cuenta,
    UltimoCambio,
    Contexto,
};

inline constexpr const char* NOMBRES_CERROJOS[] = {
    "config_aplicada", "config", "mensajes", "texturas", "imagenes", "cuenta", "ultimo_cambio", "CONTEXTO",
};

inline const char* nombre_cerrojo(Cerrojo c) {
    const auto i = static_cast<size_t>(c);
    assert(i < std::size(NOMBRES_CERROJOS));
    return NOMBRES_CERROJOS[i];
}

inline bool anidamiento_permitido(uint8_t fuera, uint8_t dentro) {
    const auto f = static_cast<Cerrojo>(fuera);
    const auto d = static_cast<Cerrojo>(dentro);
    return (f == Cerrojo::Config && d == Cerrojo::ConfigAplicada) ||
           (f == Cerrojo::Config && d == Cerrojo::Mensajes) ||
           (f == Cerrojo::UltimoCambio && d == Cerrojo::Config) ||
           (f == Cerrojo::Imagenes && d == Cerrojo::Texturas);
}

inline constexpr TablaCerrojos TABLA_CERROJOS{NOMBRES_CERROJOS, std::size(NOMBRES_CERROJOS), anidamiento_permitido, 2};

// Found by Compartido::crear through ADL.
inline IdCerrojo id_cerrojo(Cerrojo c) { return IdCerrojo{&TABLA_CERROJOS, static_cast<uint8_t>(c)}; }

struct TexturaCargada {
    std::shared_ptr<Textura> textura;
    std::string hash;
    // The file it came from (the key without "", "." or ".." parts), the
    // target it was fitted to, and which part of the whole picture it holds.
    // Keys naming one file with one hash and target share one texture.
    std::string ruta;
    Objetivo objetivo;
    Geometria geometria;
    // When it was last wanted: past the texture budget the oldest go first.
    uint64_t uso = 0;
};

// Key: carp followed directly by nom.
using CacheTexturas = std::unordered_map<std::string, TexturaCargada>;

// The rotation's own state (rotacion.cpp): the pictures being decoded and the
// one on show. Used by the GUI thread only, so behind no lock.
class EstadoRotacion;

struct Aplicacion {
    Compartido<bool> config_aplicada;
    Compartido<ConfiguracionTalmira> config;
    Compartido<ListaMensajes> mensajes;
    Compartido<CacheTexturas> texturas;
    Compartido<std::vector<InfoPic>> imagenes;
    Compartido<CuentaGuardada> cuenta;
    std::string imagen_actual;
    std::shared_ptr<EstadoRotacion> rotacion;  // made by the rotation's first call
    Compartido<Instante> ultimo_cambio;

    // The values at creation: flag false, zoom 1.5 and 20 s, nothing else
    // stored, ultimo_cambio the local now (read last).
    static Aplicacion crear();
};

}  // namespace talmira
