// talmira_decodificador: decodes the pictures that the display asks for, one
// at a time, on descriptor 3, and sends them fitted and premultiplied. A file
// that crashes a library, hangs it or blows up its memory takes this process
// down, never the display.

#include <cstring>
#include <string>
#include <vector>

#include "comun/sanitizadores.h"
#include "librerias/img/ajuste.h"
#include "librerias/img/formato.h"
#include "librerias/img/img.h"
#include "librerias/img/protocolo.h"
#include "plataforma/sistema/procesos.h"

#ifdef TALMIRA_FALLOS_PRUEBA
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#endif

namespace {

using namespace talmira;
namespace pr = talmira::protocolo;

// Enough for an 8192 x 8192 picture, its fitted copy and a library's own buffers.
constexpr uint64_t MEMORIA_MAXIMA = 1ull << 30;
// Backstop for a decoder spinning when the display cannot kill it; the
// display's own time limit is far shorter.
constexpr unsigned CPU_POR_ARCHIVO = 60;

Resultado<Nada> enviar_respuesta(const pr::Respuesta& r, const std::string& error = {}, int fd = -1) {
    std::vector<uint8_t> paquete(sizeof r + error.size());
    pr::Respuesta cabecera = r;
    cabecera.largo_error = uint32_t(error.size());
    std::memcpy(paquete.data(), &cabecera, sizeof cabecera);
    std::memcpy(paquete.data() + sizeof cabecera, error.data(), error.size());
    return procesos::enviar(pr::CANAL, paquete, fd);
}

#ifdef TALMIRA_FALLOS_PRUEBA
// Test decoder only: file names that make it misbehave on purpose. Each such
// file is announced as it arrives, by a file "<name>.recibido" beside it, so
// that a test sees which files were being decoded at once.
void fallo_de_prueba(const std::string& ruta) {
    namespace fs = std::filesystem;
    const std::string nombre = ruta.substr(ruta.rfind('/') + 1);
    auto empieza = [&](const char* p) { return nombre.rfind(p, 0) == 0; };
    if (!empieza("fallo_")) return;
    std::ofstream(ruta + ".recibido");
    if (empieza("fallo_juntos")) {
        // "fallo_juntosN...": decodes once N such files have arrived, in any
        // decoders; one at a time they never would (it gives up after a minute).
        const unsigned n = unsigned(std::atoi(nombre.c_str() + std::strlen("fallo_juntos")));
        for (int i = 0; i < 60000; ++i) {
            unsigned llegados = 0;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(fs::path(ruta).parent_path(), ec)) {
                const std::string otro = e.path().filename().string();
                llegados += otro.starts_with("fallo_juntos") && otro.ends_with(".recibido");
            }
            if (llegados >= n) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::abort();
    }
    if (empieza("fallo_cuelga"))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (empieza("fallo_gira"))
        for (std::atomic<uint64_t> i{0};;) i.fetch_add(1, std::memory_order_relaxed);
    if (empieza("fallo_rompe")) std::abort();
    if (empieza("fallo_memoria")) {
        // Touches memory until the limit refuses it (or 1.5 GiB where there is none).
        std::vector<std::vector<uint8_t>> bloques;
        for (int i = 0; i < 24; ++i) bloques.emplace_back(size_t(64) << 20, uint8_t(i));
        std::abort();
    }
    if (empieza("fallo_basura")) {
        const char basura[] = "no soy una respuesta";
        procesos::enviar(pr::CANAL, {reinterpret_cast<const uint8_t*>(basura), sizeof basura});
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (empieza("fallo_sin_sellar")) {
        // Pixels in memory that could still shrink under the reader.
        auto m = procesos::crear_memoria(16);
        pr::Respuesta r;
        r.correcta = 1;
        r.ancho_original = r.alto_original = r.recorte_ancho = r.recorte_alto = r.ancho = r.alto = 2;
        if (m) enviar_respuesta(r, {}, m->fd());
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}
#endif

void atender(const std::string& ruta, const Objetivo& objetivo) {
    // Without it the display's own time limit still ends a decoder that spins.
    (void)procesos::limitar_cpu_desde_ahora(CPU_POR_ARCHIVO);
#ifdef TALMIRA_FALLOS_PRUEBA
    fallo_de_prueba(ruta);
#endif
    pr::Respuesta r;
    std::string error;
    procesos::Descriptor memoria;
    {
        auto imagen = cargar_imagen(ruta, objetivo);
        if (!imagen) {
            error = std::move(imagen).error();
        } else {
            const Geometria g = calcular_geometria(imagen->ancho, imagen->alto, objetivo);
            const size_t bytes = size_t(g.ancho) * size_t(g.alto) * 4;
            auto m = procesos::crear_memoria(bytes);
            auto mapa = m ? procesos::mapear_escritura(m->fd(), bytes) : Resultado<procesos::Mapeo>(Fallo{m.error()});
            if (!mapa) {
                error = FRASE_DECODIFICAR + mapa.error();
            } else {
                reducir(*imagen, g, mapa->datos());
                premultiplicar(mapa->datos(), size_t(g.ancho) * size_t(g.alto));
                *mapa = procesos::Mapeo();
                if (!procesos::sellar(m->fd())) {
                    error = FRASE_DECODIFICAR + std::string("the picture memory could not be sealed");
                } else {
                    memoria = std::move(*m);
                    r.correcta = 1;
                    r.ancho_original = g.ancho_original;
                    r.alto_original = g.alto_original;
                    r.recorte_x = g.recorte_x;
                    r.recorte_y = g.recorte_y;
                    r.recorte_ancho = g.recorte_ancho;
                    r.recorte_alto = g.recorte_alto;
                    r.ancho = g.ancho;
                    r.alto = g.alto;
                }
            }
        }
    }
    if (error.size() > pr::MAX_ERROR) error.resize(pr::MAX_ERROR);
    // A display that is gone reads nothing more: the next receive ends this process.
    (void)enviar_respuesta(r, error, memoria.fd());
}


}  // namespace

int main() {
    // Without these a decoder still runs under the display's time limit, and is
    // killed by it; they are backstops.
    (void)procesos::morir_con_el_padre();
    // The sanitizers reserve terabytes of address space: a data limit would stop them.
    if (!SANITIZADO) (void)procesos::limitar_memoria(MEMORIA_MAXIMA);
    // Starting read some 70 MB of library pages that a decoder waiting at
    // rest need not hold.
    procesos::soltar_paginas_de_archivo();
    pr::Respuesta listo;
    listo.marca = pr::MARCA_LISTO;
    if (!enviar_respuesta(listo)) return 1;
    for (;;) {
        auto p = procesos::recibir(pr::CANAL, sizeof(pr::Peticion) + pr::MAX_RUTA);
        if (!p || p->fin) return 0;  // the display is gone or let us go
        pr::Peticion cab;
        if (p->truncado || p->datos.size() < sizeof cab) return 1;
        std::memcpy(&cab, p->datos.data(), sizeof cab);
        if (cab.marca != pr::MARCA_PETICION || cab.largo_ruta != p->datos.size() - sizeof cab) return 1;
        const std::string ruta(reinterpret_cast<const char*>(p->datos.data() + sizeof cab), cab.largo_ruta);
        atender(ruta, Objetivo{cab.ancho, cab.alto, cab.limite_textura});
    }
}
