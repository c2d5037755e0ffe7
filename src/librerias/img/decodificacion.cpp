/*
 * Runs a batch of picture requests through a fixed set of decoder child processes, one file per
 * decoder at a time, under one lock so that batches never overlap. decodificar queues every
 * request and calls arrancar to start and handshake enough decoders. It sends each idle decoder a
 * header plus path, then waits on all busy channels at once until the earliest deadline. Each
 * reply passes respuesta_invalida before its sealed memory is mapped. A decoder that breaks,
 * garbles or overruns limite_ is killed and restarted on a later round, and its file fails.
 * del_proceso builds a process-wide pool lazily.
 */
#include "librerias/img/decodificacion.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

#include "librerias/img/protocolo.h"

namespace talmira {

namespace pr = protocolo;
using Reloj = std::chrono::steady_clock;

namespace {

constexpr const char* DECODIFICAR = "No se pudo decodificar el archivo de imagen, ";
constexpr const char* CARGAR_SVG = "No se pudo cargar el archivo SVG, ";

// The opening phrase follows ruta_svg, so a broken decoder's failure on "x.svg" reads as an SVG
// that could not be loaded, and on any other path as a picture that could not be decoded.
std::string fallo_para(const std::string& ruta, const std::string& causa) {
    return (ruta_svg(ruta) ? CARGAR_SVG : DECODIFICAR) + causa;
}

// Adding 1000 before cutting the first digit keeps the fraction's leading zeros: 1050 gives
// "1050", then "050", trimmed to "05", so "1.05"; 1500 gives "1.5" and 2000 gives "2".
std::string segundos(std::chrono::milliseconds ms) {
    std::string s = std::to_string(ms.count() / 1000);
    if (ms.count() % 1000) {
        std::string frac = std::to_string(1000 + ms.count() % 1000).substr(1);
        while (frac.back() == '0') frac.pop_back();
        s += "." + frac;
    }
    return s;
}

// A reply that the display can trust: sizes that agree with each other, a
// texture no larger than the target and the limit, and an error text that
// fits. Anything else counts as a decoder gone wrong.
std::optional<std::string> respuesta_invalida(const pr::Respuesta& r, const Objetivo& o, bool hay_fd) {
    if (r.marca != pr::MARCA_RESPUESTA) return "the decoder sent a garbled reply";
    // A failed decode is acceptable only without a descriptor; its error text is matched against
    // the packet length by the caller.
    if (r.correcta == 0) return hay_fd ? std::optional<std::string>("the decoder sent a garbled reply") : std::nullopt;
    // Past here only a success with a descriptor and no error text remains.
    if (r.correcta != 1 || !hay_fd || r.largo_error != 0) return "the decoder sent a garbled reply";
    // A limit of zero or less counts as 1, so only a 1x1 texture would pass.
    const int64_t lim = std::max(1, o.limite_textura);
    // A target with a side under 1 bounds the texture by the limit alone.
    const bool con_objetivo = o.ancho >= 1 && o.alto >= 1;
    // The crop must be at least the output size, so nothing was scaled up, and must lie inside the
    // original; the 64-bit sums keep x plus width from overflowing int.
    const bool bien = r.ancho >= 1 && r.alto >= 1 && r.ancho <= lim && r.alto <= lim &&
                      (!con_objetivo || (r.ancho <= o.ancho && r.alto <= o.alto)) &&
                      r.ancho_original >= 1 && r.alto_original >= 1 && r.recorte_x >= 0 && r.recorte_y >= 0 &&
                      r.recorte_ancho >= r.ancho && r.recorte_alto >= r.alto &&
                      int64_t(r.recorte_x) + r.recorte_ancho <= r.ancho_original &&
                      int64_t(r.recorte_y) + r.recorte_alto <= r.alto_original;
    if (!bien) return "the decoder sent a picture of the wrong size";
    return std::nullopt;
}

}  // namespace

// Only the last path component counts, a leading dot is a hidden name and not an extension, and
// the match is case-sensitive: "a.SVG" and "dir.svg/foto" are both false.
bool ruta_svg(const std::string& ruta) {
    const size_t barra = ruta.rfind('/');
    const std::string nombre = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
    const size_t punto = nombre.rfind('.');
    return punto != std::string::npos && punto != 0 && nombre.substr(punto + 1) == "svg";
}

// One decoder slot: an empty tarea means idle; plazo is set when a file is sent; a non-empty
// error_arranque keeps arrancar from retrying the slot until decodificar hands that cause to a
// file and clears it.
struct Decodificadores::Trabajador {
    procesos::Hijo hijo;
    std::optional<size_t> tarea;  // index of the request it decodes
    Reloj::time_point plazo{};
    std::string error_arranque;  // why it could not be started, for the next file it gets
};

unsigned Decodificadores::procesos_por_defecto() {
    // hardware_concurrency may report 0; the clamp makes that 1.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

Decodificadores::Decodificadores(std::string ejecutable, unsigned procesos, std::chrono::milliseconds limite)
    : ejecutable_(std::move(ejecutable)), limite_(limite) {
    // At least one slot even when procesos is 0; slots hold no process until arrancar fills them.
    for (unsigned i = 0; i < std::max(1u, procesos); ++i) trabajadores_.push_back(std::make_unique<Trabajador>());
}

Decodificadores::~Decodificadores() = default;

unsigned Decodificadores::arrancados() const {
    // Takes m_, so it waits for any batch in progress to finish.
    std::lock_guard<std::mutex> l(m_);
    return arrancados_;
}

// Starts the decoders that `cuantos` files need and waits for them to say
// they are ready, all at once, so that loading their libraries neither adds
// up nor counts against the first file's time.
void Decodificadores::arrancar(size_t cuantos) {
    // Idle live decoders count against the need: with 3 files and 1 idle decoder, only 2 are
    // started.
    size_t libres = 0;
    for (auto& tp : trabajadores_)
        if (tp->hijo.vivo() && !tp->tarea) ++libres;
    if (cuantos <= libres) return;
    cuantos -= libres;
    std::vector<Trabajador*> nuevos;
    for (auto& tp : trabajadores_) {
        if (nuevos.size() >= cuantos) break;
        // Live, busy and failed slots are skipped; a failed start is reported to the next file
        // handed to that slot, not retried here.
        if (tp->hijo.vivo() || tp->tarea || !tp->error_arranque.empty()) continue;
        auto hijo = procesos::lanzar(ejecutable_);
        if (!hijo) {
            tp->error_arranque = "the decoder could not be started: " + hijo.error();
            continue;
        }
        ++arrancados_;
        tp->hijo = std::move(*hijo);
        nuevos.push_back(tp.get());
    }
    // One deadline for the whole group, so the new decoders load side by side.
    const auto plazo = Reloj::now() + LIMITE_ARRANQUE;
    while (!nuevos.empty()) {
        std::vector<int> canales;
        for (Trabajador* t : nuevos) canales.push_back(t->hijo.canal());
        // The indexes returned are positions in canales, which match positions in nuevos.
        const auto listos = procesos::esperar_lectura(
            canales, std::chrono::ceil<std::chrono::milliseconds>(plazo - Reloj::now()));
        // Nothing readable before the deadline: every decoder still unannounced is killed, and its
        // slot keeps the cause for its next file.
        if (listos.empty()) {
            for (Trabajador* t : nuevos) {
                t->hijo.matar();
                t->error_arranque = "the decoder did not start in time";
            }
            return;
        }
        std::vector<Trabajador*> siguen;
        for (size_t k = 0; k < nuevos.size(); ++k) {
            Trabajador& t = *nuevos[k];
            if (std::find(listos.begin(), listos.end(), k) == listos.end()) {
                siguen.push_back(&t);
                continue;
            }
            procesos::Recibido r = procesos::recibir(t.hijo.canal(), sizeof(pr::Respuesta));
            pr::Respuesta listo;
            // The handshake must be exactly one Respuesta with no descriptor; anything else zeroes
            // marca and counts as a failed start.
            if (r.estado == procesos::Recibido::Mensaje && r.datos.size() == sizeof listo && !r.fd.abierto())
                std::memcpy(&listo, r.datos.data(), sizeof listo);
            else
                listo.marca = 0;
            if (listo.marca != pr::MARCA_LISTO) {
                t.hijo.matar();
                t.error_arranque = "the decoder could not be started";
            }
        }
        nuevos = std::move(siguen);
    }
}

Resultado<ImagenDecodificada> Decodificadores::decodificar(const PeticionImagen& peticion) {
    // The batch returns one result per request, so front exists.
    auto r = decodificar(std::span<const PeticionImagen>(&peticion, 1));
    return std::move(r.front());
}

std::vector<Resultado<ImagenDecodificada>> Decodificadores::decodificar(std::span<const PeticionImagen> peticiones) {
    std::lock_guard<std::mutex> l(m_);
    // Optional so that an entry nothing filled can be told apart at the end.
    std::vector<std::optional<Resultado<ImagenDecodificada>>> resultados(peticiones.size());
    std::deque<size_t> pendientes;
    // Each file may be resent once after a send fails.
    std::vector<int> intentos(peticiones.size());
    for (size_t i = 0; i < peticiones.size(); ++i) {
        const std::string& ruta = peticiones[i].ruta;
        // A path longer than MAX_RUTA fails at once with the system's name-too-long text and never
        // reaches a decoder.
        if (ruta.size() > pr::MAX_RUTA)
            resultados[i] = Fallo{fallo_para(ruta, std::strerror(ENAMETOOLONG))};
        else
            pendientes.push_back(i);
    }

    // Killing the decoder leaves the slot dead and idle, so the next arrancar round starts a fresh
    // one for the files still pending.
    auto terminar = [&](Trabajador& t, std::string causa) {
        const size_t i = *t.tarea;
        t.tarea.reset();
        t.hijo.matar();  // replaced when next needed
        resultados[i] = Fallo{fallo_para(peticiones[i].ruta, causa)};
    };

    for (;;) {
        // Hand out what is pending to idle decoders, starting them as needed.
        arrancar(pendientes.size());
        for (auto& tp : trabajadores_) {
            Trabajador& t = *tp;
            if (pendientes.empty()) break;
            if (t.tarea) continue;
            const size_t i = pendientes.front();
            pendientes.pop_front();
            const PeticionImagen& p = peticiones[i];
            // The packet is a Peticion header followed by the path bytes with no terminator;
            // largo_ruta gives their count.
            std::vector<uint8_t> paquete(sizeof(pr::Peticion) + p.ruta.size());
            pr::Peticion cab;
            cab.ancho = p.objetivo.ancho;
            cab.alto = p.objetivo.alto;
            cab.limite_textura = p.objetivo.limite_textura;
            cab.largo_ruta = uint32_t(p.ruta.size());
            std::memcpy(paquete.data(), &cab, sizeof cab);
            std::memcpy(paquete.data() + sizeof cab, p.ruta.data(), p.ruta.size());
            // A decoder that died while idle is found here; it is replaced next round.
            bool enviado = false;
            // A start failure left in this slot is taken and cleared; with no live decoder it
            // becomes this file's failure.
            std::string causa = std::exchange(t.error_arranque, std::string());
            if (t.hijo.vivo()) {
                enviado = procesos::enviar(t.hijo.canal(), paquete);
                if (!enviado) {
                    t.hijo.matar();
                    causa = "the decoder ended abnormally";
                    // First failed send: the file goes back to the front with intentos now 1; a
                    // second failed send fails it.
                    if (intentos[i]++ == 0) {
                        pendientes.push_front(i);
                        continue;
                    }
                }
            } else if (causa.empty()) {
                // A dead slot with no recorded cause gives the file back to the front, for the
                // next slot or for the next round once arrancar restarts this one.
                pendientes.push_front(i);
                continue;
            }
            if (!enviado) {
                resultados[i] = Fallo{fallo_para(p.ruta, causa)};
                continue;
            }
            t.tarea = i;
            t.plazo = Reloj::now() + limite_;
        }

        std::vector<int> canales;
        std::vector<Trabajador*> ocupados;
        // The wait ends no later than the earliest deadline among the busy decoders.
        Reloj::time_point primero = Reloj::time_point::max();
        for (auto& tp : trabajadores_)
            if (tp->tarea) {
                canales.push_back(tp->hijo.canal());
                ocupados.push_back(tp.get());
                primero = std::min(primero, tp->plazo);
            }
        if (ocupados.empty()) {
            if (pendientes.empty()) break;
            continue;  // every decoder failed to start: the rest get their turn
        }

        // Rounding up keeps the wait from ending a fraction of a millisecond before that deadline.
        const auto espera = std::chrono::ceil<std::chrono::milliseconds>(primero - Reloj::now());
        for (size_t k : procesos::esperar_lectura(canales, espera)) {
            Trabajador& t = *ocupados[k];
            const size_t i = *t.tarea;
            // Room for the header and the longest error text; anything longer comes back marked
            // truncado.
            procesos::Recibido r = procesos::recibir(t.hijo.canal(), sizeof(pr::Respuesta) + pr::MAX_ERROR);
            if (r.estado != procesos::Recibido::Mensaje) {
                terminar(t, "the decoder ended abnormally");
                continue;
            }
            pr::Respuesta cab;
            if (r.truncado || r.datos.size() < sizeof cab) {
                terminar(t, "the decoder sent a garbled reply");
                continue;
            }
            std::memcpy(&cab, r.datos.data(), sizeof cab);
            // The packet must be exactly the header plus largo_error bytes.
            if (cab.largo_error != r.datos.size() - sizeof cab) {
                terminar(t, "the decoder sent a garbled reply");
                continue;
            }
            if (auto mal = respuesta_invalida(cab, peticiones[i].objetivo, r.fd.abierto())) {
                terminar(t, *mal);
                continue;
            }
            // A valid reply frees the decoder for the next file; its process keeps running.
            t.tarea.reset();
            if (!cab.correcta) {
                // The decoder's own error text is passed on unchanged.
                resultados[i] = Fallo{std::string(reinterpret_cast<const char*>(r.datos.data() + sizeof cab),
                                                  cab.largo_error)};
                continue;
            }
            // Computed in size_t from sizes already checked against the limit: 100 x 50 gives
            // 20000 bytes.
            const size_t bytes = size_t(cab.ancho) * size_t(cab.alto) * 4;
            auto mapa = procesos::mapear_sellada(r.fd.fd(), bytes);
            if (!mapa) {
                terminar(t, mapa.error());
                continue;
            }
            Geometria g{cab.ancho_original, cab.alto_original, cab.recorte_x,   cab.recorte_y,
                        cab.recorte_ancho,  cab.recorte_alto,  cab.ancho,       cab.alto};
            resultados[i] = ImagenDecodificada{g, std::move(*mapa)};
        }
        // Deadlines are checked after the replies are read, so a reply that arrived in time is
        // kept even when the deadline has passed by now.
        const auto ahora = Reloj::now();
        for (Trabajador* t : ocupados)
            if (t->tarea && t->plazo <= ahora)
                terminar(*t, "the decoder took more than " + segundos(limite_) + " s");
    }

    std::vector<Resultado<ImagenDecodificada>> salida;
    salida.reserve(resultados.size());
    // An entry left empty becomes a failure with the text "?".
    for (auto& r : resultados) salida.push_back(r ? std::move(*r) : Resultado<ImagenDecodificada>(Fallo{"?"}));
    return salida;
}

namespace {

// The process-wide pool, guarded by its own m, built on first use.
struct DelProceso {
    std::mutex m;
    std::string ejecutable;
    std::chrono::milliseconds limite = Decodificadores::LIMITE_POR_ARCHIVO;
    std::unique_ptr<Decodificadores> pool;
};

DelProceso& del_proceso_estado() {
    static DelProceso d;
    return d;
}

}  // namespace

void Decodificadores::fijar_ejecutable_del_proceso(std::string ejecutable, std::chrono::milliseconds limite) {
    DelProceso& d = del_proceso_estado();
    std::lock_guard<std::mutex> l(d.m);
    // The same executable and limit keep the current pool; otherwise it is destroyed and rebuilt
    // by the next del_proceso.
    if (d.ejecutable == ejecutable && d.limite == limite) return;
    d.ejecutable = std::move(ejecutable);
    d.limite = limite;
    d.pool.reset();
}

Decodificadores& Decodificadores::del_proceso() {
    DelProceso& d = del_proceso_estado();
    std::lock_guard<std::mutex> l(d.m);
    if (!d.pool) {
        std::string ruta = d.ejecutable;
        // No executable named: talmira_decodificador in the running executable's folder, or "./"
        // when that folder cannot be found.
        if (ruta.empty()) {
            auto carpeta = procesos::carpeta_del_ejecutable();
            ruta = (carpeta ? *carpeta : std::string("./")) + "talmira_decodificador";
        }
        d.pool = std::make_unique<Decodificadores>(std::move(ruta), procesos_por_defecto(), d.limite);
    }
    return *d.pool;
}

}  // namespace talmira
