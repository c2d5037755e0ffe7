#pragma once
// The application object: handles to the shared values, each behind its own
// lock, plus the key of the picture now shown, which each copy keeps for itself.
// Copying an Aplicacion copies the handles, never the values.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "comun/compartido.h"
#include "comun/instante.h"
#include "librerias/img/ajuste.h"
#include "mensajes/mensajes.h"
#include "modelo/registros.h"
#include "plataforma/textura.h"

namespace talmira {

struct TexturaCargada {
    std::shared_ptr<Textura> textura;
    std::string hash;
    // The file it came from (the key without "", "." or ".." parts), the
    // target it was fitted to, and which part of the whole picture it holds.
    // Keys naming one file with one hash and target share one texture.
    std::string ruta;
    Objetivo objetivo;
    Geometria geometria;
};

// Key: carp followed directly by nom.
using CacheTexturas = std::unordered_map<std::string, TexturaCargada>;

struct Aplicacion {
    Compartido<bool> config_aplicada;
    Compartido<ConfiguracionTalmira> config;
    Compartido<ListaMensajes> mensajes;
    Compartido<CacheTexturas> texturas;
    Compartido<std::vector<InfoPic>> imagenes;
    Compartido<std::optional<InfCuenta>> cuenta;
    std::string imagen_actual;
    Compartido<Instante> ultimo_cambio;

    // The values at creation: flag false, zoom 1.5 and 20 s, nothing else
    // stored, ultimo_cambio the local now (read last).
    static Aplicacion crear();
};

}  // namespace talmira
