#include "librerias/img/grupo_decodificadores.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "librerias/img/formato.h"
#include "librerias/img/protocolo.h"
#include "plataforma/sistema/archivos.h"

namespace talmira {

namespace pr = protocolo;
using Reloj = std::chrono::steady_clock;

namespace {

// The causes of the pool's own failures.
constexpr const char* RESPUESTA_ROTA = "the decoder sent a garbled reply";
constexpr const char* TERMINO_MAL = "the decoder ended abnormally";
constexpr const char* PARADOS = "the decoders were stopped";
constexpr const char* NO_ARRANCO = "the decoder could not be started";

// A file that a decoder gone wrong leaves undecoded fails as one that
// does not decode.
std::string fallo_para(const std::string& ruta, const std::string& causa) {
    return frase_de_fallo(formato_de(ruta)) + causa;
}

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
    if (r.marca != pr::MARCA_RESPUESTA) return RESPUESTA_ROTA;
    if (r.correcta == 0) return hay_fd ? std::optional<std::string>(RESPUESTA_ROTA) : std::nullopt;
    if (r.correcta != 1 || !hay_fd || r.largo_error != 0) return RESPUESTA_ROTA;
    const int64_t lim = std::max(1, o.limite_textura);
    const bool con_objetivo = o.ancho >= 1 && o.alto >= 1;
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

namespace grupo_decodificadores {

struct Tarea {
    PeticionImagen peticion;
    std::function<void()> aviso;
    std::optional<Resultado<ImagenDecodificada>> resultado;
    bool entregada = false;  // handed to a decoder
    bool cancelada = false;  // let go while a decoder had it: its result is dropped
    int intentos = 0;
};

// What the pool's thread and its callers share, behind `m` (innermost: held
// for bookkeeping only, never through a wait on a decoder).
struct Nucleo {
    std::string ejecutable;
    unsigned procesos = 1;
    std::chrono::milliseconds limite{}, reposo{};
    procesos::Aviso despertar;

    mutable std::mutex m;
    mutable std::condition_variable hay_resultado;
    std::unordered_map<uint64_t, Tarea> tareas;
    std::deque<uint64_t> cola;  // not yet handed out, in the order asked
    uint64_t siguiente = 1;
    unsigned preparar = 0;
    unsigned en_reserva = 0;                     // fresh decoders kept ready at rest
    Reloj::time_point reserva_desde{};           // after a start that failed, the reserve waits until this
    unsigned arrancados = 0, vivos = 0;
    bool fin = false;
    std::thread hilo;

    // Under m: stores the result of `id` unless it was let go; its aviso to run after.
    void resolver(uint64_t id, Resultado<ImagenDecodificada> r, std::vector<std::function<void()>>& avisos) {
        const auto it = tareas.find(id);
        if (it == tareas.end()) return;
        if (it->second.cancelada) {
            tareas.erase(it);
            return;
        }
        it->second.resultado = std::move(r);
        if (it->second.aviso) avisos.push_back(std::move(it->second.aviso));
    }
    // Under m: the next file not handed out yet, or 0.
    uint64_t sacar() {
        while (!cola.empty()) {
            const uint64_t id = cola.front();
            cola.pop_front();
            const auto it = tareas.find(id);
            if (it != tareas.end() && !it->second.entregada) return id;
        }
        return 0;
    }
    void coordinar();
};

namespace {

struct Trabajador {
    enum Estado { Parado, Arrancando, Libre, Ocupado } estado = Parado;
    procesos::Hijo hijo;
    uint64_t tarea = 0;
    PeticionImagen peticion;   // the file it decodes
    Reloj::time_point plazo{};  // to start, or to answer
    Reloj::time_point libre_desde{};
    bool usado = false;  // has been given a file since it started
    void parar() {
        hijo.matar();
        estado = Parado;
        tarea = 0;
        usado = false;
    }
    // Idle, fresh and kept: it does not rest out.
    bool de_reserva(unsigned activos, unsigned en_reserva) const {
        return estado == Libre && !usado && activos <= en_reserva;
    }
};

std::vector<uint8_t> paquete_de(const PeticionImagen& p) {
    std::vector<uint8_t> paquete(sizeof(pr::Peticion) + p.ruta.size());
    pr::Peticion cab;
    cab.ancho = p.objetivo.ancho;
    cab.alto = p.objetivo.alto;
    cab.limite_textura = p.objetivo.limite_textura;
    cab.largo_ruta = uint32_t(p.ruta.size());
    std::memcpy(paquete.data(), &cab, sizeof cab);
    std::memcpy(paquete.data() + sizeof cab, p.ruta.data(), p.ruta.size());
    return paquete;
}

// A decoder's reply to its file: the picture, or why it failed; `roto` when
// the decoder can no longer be trusted and must go.
Resultado<ImagenDecodificada> leer_respuesta(const Trabajador& t, bool& roto) {
    const PeticionImagen& p = t.peticion;
    roto = true;
    auto recibido = procesos::recibir(t.hijo.canal(), sizeof(pr::Respuesta) + pr::MAX_ERROR);
    if (!recibido || recibido->fin) return Fallo{fallo_para(p.ruta, TERMINO_MAL)};
    const procesos::Recibido& r = *recibido;
    pr::Respuesta cab;
    if (r.truncado || r.datos.size() < sizeof cab) return Fallo{fallo_para(p.ruta, RESPUESTA_ROTA)};
    std::memcpy(&cab, r.datos.data(), sizeof cab);
    if (cab.largo_error != r.datos.size() - sizeof cab)
        return Fallo{fallo_para(p.ruta, RESPUESTA_ROTA)};
    if (auto mal = respuesta_invalida(cab, p.objetivo, r.fd.abierto())) return Fallo{fallo_para(p.ruta, *mal)};
    if (!cab.correcta) {
        roto = false;
        return Fallo{std::string(reinterpret_cast<const char*>(r.datos.data() + sizeof cab), cab.largo_error)};
    }
    const size_t bytes = size_t(cab.ancho) * size_t(cab.alto) * 4;
    auto mapa = procesos::mapear_sellada(r.fd.fd(), bytes);
    if (!mapa) return Fallo{fallo_para(p.ruta, mapa.error())};
    roto = false;
    Geometria g{cab.ancho_original, cab.alto_original, cab.recorte_x,   cab.recorte_y,
                cab.recorte_ancho,  cab.recorte_alto,  cab.ancho,       cab.alto};
    return ImagenDecodificada{g, std::move(*mapa)};
}

}  // namespace

// The pool's thread: starts decoders as files wait, hands the files out in
// order, waits on every decoder at once and on the callers' wake-up, and
// ends the decoders that broke, hung or rested long enough.
void Nucleo::coordinar() {
    std::vector<Trabajador> trabajadores(procesos);
    std::vector<std::function<void()>> avisos;
    auto cuantos = [&](Trabajador::Estado e) {
        return unsigned(std::count_if(trabajadores.begin(), trabajadores.end(), [&](const Trabajador& t) { return t.estado == e; }));
    };
    // Under m: the next file waiting fails with `causa` (a start that failed is its file's failure).
    auto fallar_siguiente = [&](const std::string& causa) {
        if (const uint64_t id = sacar()) {
            const std::string ruta = tareas.at(id).peticion.ruta;
            resolver(id, Fallo{fallo_para(ruta, causa)}, avisos);
        }
    };
    auto avisar = [&](std::unique_lock<std::mutex>& l) {
        vivos = cuantos(Trabajador::Libre) + cuantos(Trabajador::Ocupado);
        hay_resultado.notify_all();
        if (avisos.empty()) return;
        auto a = std::move(avisos);
        avisos.clear();
        l.unlock();
        for (auto& f : a) f();
        l.lock();
    };

    std::unique_lock<std::mutex> l(m);
    for (;;) {
        if (fin) break;
        // Start what the waiting files (or a request to prepare) need.
        bool arranque_fallido = false, en_espera = false;
        {
            size_t en_cola = 0;
            for (uint64_t id : cola) {
                const auto it = tareas.find(id);
                en_cola += it != tareas.end() && !it->second.entregada;
            }
            const unsigned activos = procesos - cuantos(Trabajador::Parado);
            const unsigned esperando = cuantos(Trabajador::Arrancando) + cuantos(Trabajador::Libre);
            unsigned nuevos = en_cola > esperando ? unsigned(std::min<size_t>(en_cola - esperando, procesos - activos)) : 0;
            if (preparar > activos) nuevos = std::max(nuevos, std::min(preparar, procesos) - activos);
            preparar = 0;
            const bool reserva = en_reserva > activos && Reloj::now() >= reserva_desde;
            if (reserva) nuevos = std::max(nuevos, std::min(en_reserva, procesos) - activos);
            if (nuevos && procesos::hijos_por_recoger() >= GrupoDecodificadores::MAX_POR_RECOGER) {
                nuevos = 0;
                en_espera = true;  // asked again in a second
            }
            for (Trabajador& t : trabajadores) {
                if (!nuevos) break;
                if (t.estado != Trabajador::Parado) continue;
                --nuevos;
                l.unlock();
                auto hijo = procesos::lanzar(ejecutable);
                l.lock();
                if (!hijo) {
                    fallar_siguiente(NO_ARRANCO + (": " + hijo.error()));
                    arranque_fallido = true;  // the files behind it try again at once
                    if (reserva) reserva_desde = Reloj::now() + GrupoDecodificadores::REPOSO;  // not in a loop
                    continue;
                }
                ++arrancados;
                t.hijo = std::move(*hijo);
                t.estado = Trabajador::Arrancando;
                t.plazo = Reloj::now() + GrupoDecodificadores::LIMITE_ARRANQUE;
            }
        }
        // Hand the files out to the decoders that are ready.
        std::vector<Trabajador*> a_enviar;
        for (Trabajador& t : trabajadores) {
            if (t.estado != Trabajador::Libre) continue;
            const uint64_t id = sacar();
            if (!id) break;
            Tarea& tarea = tareas.at(id);
            tarea.entregada = true;
            t.tarea = id;
            t.peticion = tarea.peticion;
            t.estado = Trabajador::Ocupado;
            t.usado = true;
            a_enviar.push_back(&t);
        }
        avisar(l);
        // Other threads set it under the lock: read once before letting go.
        // No more than the pool holds, or the reserve would always be due.
        const unsigned reserva_pedida = std::min(en_reserva, procesos);
        l.unlock();

        // A decoder found gone as it gets its file: the file gets one more try.
        std::vector<uint64_t> reintentos;
        for (Trabajador* t : a_enviar) {
            if (procesos::enviar(t->hijo.canal(), paquete_de(t->peticion))) {
                t->plazo = Reloj::now() + limite;
                continue;
            }
            reintentos.push_back(t->tarea);
            t->parar();
        }

        std::vector<int> canales{despertar.fd()};
        std::vector<Trabajador*> vigilados;
        Reloj::time_point primero = Reloj::now() + std::chrono::hours(1);
        const unsigned activos = procesos - cuantos(Trabajador::Parado);
        for (Trabajador& t : trabajadores) {
            if (t.estado == Trabajador::Parado) continue;
            canales.push_back(t.hijo.canal());
            vigilados.push_back(&t);
            if (t.de_reserva(activos, reserva_pedida)) continue;
            primero = std::min(primero, t.estado == Trabajador::Libre ? t.libre_desde + reposo : t.plazo);
        }
        // While too many killed decoders wait to be reaped, the reserve is asked again in a second.
        if (reserva_pedida > activos && !en_espera) primero = std::min(primero, std::max(Reloj::now(), reserva_desde));
        if (en_espera) primero = std::min(primero, Reloj::now() + std::chrono::seconds(1));
        const auto espera = reintentos.empty() && !arranque_fallido
                                ? std::chrono::ceil<std::chrono::milliseconds>(primero - Reloj::now())
                                : std::chrono::milliseconds(0);
        // A wait that fails counts as one that timed out: the deadlines are checked all the same.
        auto espera_hecha = procesos::esperar_lectura(canales, espera);
        const std::vector<size_t> listos = espera_hecha ? std::move(*espera_hecha) : std::vector<size_t>{};

        // What came back; nothing here blocks (each channel read is ready).
        std::vector<std::pair<Trabajador*, Resultado<ImagenDecodificada>>> hechos;
        std::vector<std::pair<Trabajador*, std::string>> caidos;  // and the cause for its file
        std::vector<Trabajador*> sin_arrancar;
        for (size_t k : listos) {
            if (k == 0) {
                despertar.vaciar();
                continue;
            }
            Trabajador& t = *vigilados[k - 1];
            if (t.estado == Trabajador::Arrancando) {
                auto r = procesos::recibir(t.hijo.canal(), sizeof(pr::Respuesta));
                pr::Respuesta listo;
                if (r && !r->fin && r->datos.size() == sizeof listo && !r->fd.abierto())
                    std::memcpy(&listo, r->datos.data(), sizeof listo);
                else
                    listo.marca = 0;
                if (listo.marca == pr::MARCA_LISTO) {
                    t.estado = Trabajador::Libre;
                    t.libre_desde = Reloj::now();
                } else {
                    t.parar();
                    sin_arrancar.push_back(&t);
                }
            } else if (t.estado == Trabajador::Libre) {
                t.parar();  // it ended, or spoke out of turn: replaced when needed
            } else if (t.estado == Trabajador::Ocupado) {
                bool roto = false;
                Resultado<ImagenDecodificada> r = leer_respuesta(t, roto);
                hechos.emplace_back(&t, std::move(r));
                if (roto) {
                    t.hijo.matar();
                    t.estado = Trabajador::Parado;
                } else {
                    t.estado = Trabajador::Libre;
                    t.libre_desde = Reloj::now();
                }
            }
        }
        const auto ahora = Reloj::now();
        unsigned quedan = procesos - cuantos(Trabajador::Parado);
        for (Trabajador& t : trabajadores) {
            if (t.estado == Trabajador::Ocupado && t.plazo <= ahora)
                caidos.emplace_back(&t, "the decoder took more than " + segundos(limite) + " s");
            else if (t.estado == Trabajador::Arrancando && t.plazo <= ahora) {
                t.parar();
                sin_arrancar.push_back(nullptr);
            } else if (t.estado == Trabajador::Libre && t.libre_desde + reposo <= ahora &&
                       !t.de_reserva(quedan, reserva_pedida)) {
                t.parar();  // rested long enough
                --quedan;
            }
        }

        l.lock();
        for (auto& [t, r] : hechos) resolver(std::exchange(t->tarea, 0), std::move(r), avisos);
        for (auto& [t, causa] : caidos) {
            const uint64_t id = t->tarea;
            t->parar();
            const auto it = tareas.find(id);
            if (it != tareas.end()) resolver(id, Fallo{fallo_para(it->second.peticion.ruta, causa)}, avisos);
        }
        for (uint64_t id : reintentos) {
            const auto it = tareas.find(id);
            if (it == tareas.end()) continue;
            if (it->second.cancelada) {
                tareas.erase(it);
            } else if (it->second.intentos++ == 0) {
                it->second.entregada = false;
                cola.push_front(id);
            } else {
                resolver(id, Fallo{fallo_para(it->second.peticion.ruta, TERMINO_MAL)}, avisos);
            }
        }
        for (Trabajador* t : sin_arrancar)
            fallar_siguiente(t ? NO_ARRANCO : "the decoder did not start in time");
        // A decoder that ends before it is ready (a library gone after an
        // upgrade) would end again at once: the reserve waits as after a failed start.
        if (!sin_arrancar.empty()) reserva_desde = Reloj::now() + GrupoDecodificadores::REPOSO;
    }

    // The pool goes: its decoders with it, and what waits fails.
    for (Trabajador& t : trabajadores) t.parar();
    for (auto& [id, tarea] : tareas)
        if (!tarea.resultado) {
            tarea.resultado = Fallo{fallo_para(tarea.peticion.ruta, PARADOS)};
            if (tarea.aviso) avisos.push_back(std::move(tarea.aviso));
        }
    cola.clear();
    avisar(l);
}

}  // namespace grupo_decodificadores

using grupo_decodificadores::Nucleo;

Encargo::~Encargo() { soltar(); }

Encargo::Encargo(Encargo&& o) noexcept : n_(std::move(o.n_)), id_(std::exchange(o.id_, 0)) {}

Encargo& Encargo::operator=(Encargo&& o) noexcept {
    if (this != &o) {
        soltar();
        n_ = std::move(o.n_);
        id_ = std::exchange(o.id_, 0);
    }
    return *this;
}

void Encargo::soltar() {
    if (!n_ || !id_) return;
    {
        std::lock_guard<std::mutex> l(n_->m);
        const auto it = n_->tareas.find(id_);
        if (it != n_->tareas.end()) {
            if (!it->second.entregada || it->second.resultado) {
                if (!it->second.entregada) std::erase(n_->cola, id_);
                n_->tareas.erase(it);
            } else {
                it->second.cancelada = true;
            }
        }
    }
    n_.reset();
    id_ = 0;
}

bool Encargo::listo() const {
    if (!n_ || !id_) return false;
    std::lock_guard<std::mutex> l(n_->m);
    const auto it = n_->tareas.find(id_);
    return it != n_->tareas.end() && it->second.resultado.has_value();
}

std::optional<Resultado<ImagenDecodificada>> Encargo::recoger() {
    if (!n_ || !id_) return std::nullopt;
    std::optional<Resultado<ImagenDecodificada>> r;
    {
        std::lock_guard<std::mutex> l(n_->m);
        const auto it = n_->tareas.find(id_);
        if (it == n_->tareas.end() || !it->second.resultado) return std::nullopt;
        r = std::move(it->second.resultado);
        n_->tareas.erase(it);
    }
    n_.reset();
    id_ = 0;
    return r;
}

bool Encargo::esperar(std::chrono::milliseconds plazo) const {
    if (!n_ || !id_) return false;
    std::unique_lock<std::mutex> l(n_->m);
    return n_->hay_resultado.wait_for(l, plazo, [&] {
        const auto it = n_->tareas.find(id_);
        return it != n_->tareas.end() && it->second.resultado.has_value();
    });
}

unsigned GrupoDecodificadores::procesos_por_defecto() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

GrupoDecodificadores::GrupoDecodificadores(std::string ejecutable, unsigned procesos, std::chrono::milliseconds limite,
                                 std::chrono::milliseconds reposo)
    : n_(std::make_shared<Nucleo>()) {
    n_->ejecutable = std::move(ejecutable);
    n_->procesos = std::max(1u, procesos);
    n_->limite = limite;
    n_->reposo = reposo;
    auto aviso = procesos::Aviso::crear();
    if (!aviso) {
        // Without a wake-up the pool cannot work: every file fails at once.
        n_->fin = true;
        return;
    }
    n_->despertar = std::move(*aviso);
    try {
        n_->hilo = std::thread([n = n_.get()] { n->coordinar(); });
    } catch (const std::exception&) {
        n_->fin = true;  // no thread to be had: likewise
    }
}

GrupoDecodificadores::~GrupoDecodificadores() {
    {
        std::lock_guard<std::mutex> l(n_->m);
        n_->fin = true;
    }
    if (n_->hilo.joinable()) {
        n_->despertar.avisar();
        n_->hilo.join();
    }
}

Encargo GrupoDecodificadores::encargar(PeticionImagen peticion, std::function<void()> aviso) {
    std::unique_lock<std::mutex> l(n_->m);
    const uint64_t id = n_->siguiente++;
    grupo_decodificadores::Tarea& t = n_->tareas[id];
    t.peticion = std::move(peticion);
    std::optional<std::string> fallo;
    if (t.peticion.ruta.size() > pr::MAX_RUTA)
        fallo = fallo_para(t.peticion.ruta, std::strerror(ENAMETOOLONG));
    else if (n_->fin)
        fallo = fallo_para(t.peticion.ruta, PARADOS);
    if (fallo) {
        t.resultado = Fallo{std::move(*fallo)};
        l.unlock();
        if (aviso) aviso();
        return Encargo(n_, id);
    }
    t.aviso = std::move(aviso);
    n_->cola.push_back(id);
    l.unlock();
    n_->despertar.avisar();
    return Encargo(n_, id);
}

std::vector<Resultado<ImagenDecodificada>> GrupoDecodificadores::decodificar(std::span<const PeticionImagen> peticiones) {
    std::vector<Encargo> encargos;
    encargos.reserve(peticiones.size());
    for (const PeticionImagen& p : peticiones) encargos.push_back(encargar(p));
    std::vector<Resultado<ImagenDecodificada>> salida;
    salida.reserve(peticiones.size());
    for (Encargo& e : encargos) {
        while (!e.esperar(std::chrono::hours(1))) {
        }
        salida.push_back(std::move(*e.recoger()));
    }
    return salida;
}

Resultado<ImagenDecodificada> GrupoDecodificadores::decodificar(const PeticionImagen& peticion) {
    auto r = decodificar(std::span<const PeticionImagen>(&peticion, 1));
    return std::move(r.front());
}

void GrupoDecodificadores::preparar(unsigned cuantos) {
    {
        std::lock_guard<std::mutex> l(n_->m);
        n_->preparar = std::max(n_->preparar, cuantos);
    }
    n_->despertar.avisar();
}

void GrupoDecodificadores::mantener_listos(unsigned cuantos) {
    {
        std::lock_guard<std::mutex> l(n_->m);
        n_->en_reserva = cuantos;
    }
    n_->despertar.avisar();
}

unsigned GrupoDecodificadores::arrancados() const {
    std::lock_guard<std::mutex> l(n_->m);
    return n_->arrancados;
}

unsigned GrupoDecodificadores::vivos() const {
    std::lock_guard<std::mutex> l(n_->m);
    return n_->vivos;
}

namespace {

struct DelProceso {
    std::mutex m;
    std::string ejecutable;
    std::chrono::milliseconds limite = GrupoDecodificadores::LIMITE_POR_ARCHIVO;
    std::unique_ptr<GrupoDecodificadores> pool;
};

DelProceso& del_proceso_estado() {
    static DelProceso d;
    return d;
}

}  // namespace

void GrupoDecodificadores::fijar_ejecutable_del_proceso(std::string ejecutable, std::chrono::milliseconds limite) {
    DelProceso& d = del_proceso_estado();
    std::lock_guard<std::mutex> l(d.m);
    if (d.ejecutable == ejecutable && d.limite == limite) return;
    d.ejecutable = std::move(ejecutable);
    d.limite = limite;
    d.pool.reset();
}

GrupoDecodificadores& GrupoDecodificadores::del_proceso() {
    DelProceso& d = del_proceso_estado();
    std::lock_guard<std::mutex> l(d.m);
    if (!d.pool) {
        std::string ruta = d.ejecutable;
        if (ruta.empty()) {
            // Beside the running executable; where that cannot be read, in the working folder.
            const auto exe = ruta_ejecutable();
            const std::filesystem::path carpeta = exe ? std::filesystem::path(*exe).parent_path() : ".";
            ruta = (carpeta / "talmira_decodificador").string();
        }
        d.pool = std::make_unique<GrupoDecodificadores>(std::move(ruta), procesos_por_defecto(), d.limite);
    }
    return *d.pool;
}

}  // namespace talmira
