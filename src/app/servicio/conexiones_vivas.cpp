#include "app/servicio/conexiones_vivas.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace talmira {

namespace {

// Bytes a second since its accept, as if it had sent a small request's worth
// (32 bytes) in the second before: one just accepted, which has had no time
// to send, is not the first to go, and one that keeps quiet is worth less the
// longer it does.
constexpr double CREDITO_BYTES = 32;

double ritmo(const Ocupante& o, int64_t ahora) {
    const double segundos = static_cast<double>(std::max<int64_t>(ahora - o.alta_ns, 0)) / 1e9 + 1;
    return (static_cast<double>(o.recibidos) + CREDITO_BYTES) / segundos;
}

}  // namespace

size_t quien_deja_sitio(std::span<const Ocupante> ocupantes, int64_t ahora) {
    std::unordered_map<uint32_t, size_t> por_host;
    for (const Ocupante& o : ocupantes) ++por_host[o.origen];
    // Greater is worth less: more slots held by its host, no request answered,
    // fewer bytes a second, accepted earlier.
    const auto valor = [&](const Ocupante& o) {
        return std::make_tuple(por_host[o.origen], !o.atendida, -ritmo(o, ahora), -o.alta_ns);
    };
    size_t elegido = NADIE_CEDE;
    for (size_t i = 0; i < ocupantes.size(); ++i) {
        if (ocupantes[i].descartado) continue;
        if (elegido == NADIE_CEDE || valor(ocupantes[i]) > valor(ocupantes[elegido])) elegido = i;
    }
    return elegido;
}

EntradaConexion::EntradaConexion(ConexionesVivas& conexiones, CupoMemoria& cupo, Socket::Descriptor d,
                                 uint32_t origen_)
    : origen(origen_), alta_ns(ahora_ns()), conexiones_(&conexiones), cupo_(&cupo), descriptor_(d) {}

bool EntradaConexion::apagar() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (en_turno_) return false;
        if (cortada_.exchange(true, std::memory_order_acq_rel)) return true;
        if (descriptor_ != Socket::NINGUNO) apagar_descriptor(descriptor_);
    }
    conexiones_->avisar_corte(*this);
    return true;
}

bool EntradaConexion::cortar() {
    if (!apagar()) return false;
    cupo_->despertar();  // in case it waits for room
    return true;
}

Turno::~Turno() {
    if (conexiones_) conexiones_->soltar_turno(*entrada_, imagenes_);
}

ConexionTill::~ConexionTill() {
    if (!entrada_) return;
    {
        // Closed under the entry's lock, so that a cut never reaches a
        // descriptor number already given to another connection.
        std::lock_guard<std::mutex> g(entrada_->m_);
        socket_.cerrar();
        entrada_->descriptor_ = Socket::NINGUNO;
    }
    entrada_->conexiones_->baja(*entrada_);
}

std::optional<Turno> ConexionTill::turno(bool imagenes) const {
    return entrada_->conexiones_->esperar_turno(*entrada_, imagenes);
}

ConexionesVivas& ConexionesVivas::global() {
    // Never destroyed: detached connection threads leave it at exit.
    static auto* r = new ConexionesVivas;
    return *r;
}

ConexionTill ConexionesVivas::alta(Socket conexion, uint32_t origen, CupoMemoria& cupo) {
    auto e = std::make_shared<EntradaConexion>(*this, cupo, conexion.descriptor(), origen);
    {
        std::lock_guard<std::mutex> g(m_);
        vivas_.push_back(e);
    }
    return ConexionTill(std::move(e), std::move(conexion));
}

void ConexionesVivas::baja(const EntradaConexion& e) {
    {
        std::lock_guard<std::mutex> g(m_);
        vivas_.remove_if([&](const auto& p) { return p.get() == &e; });
    }
    bajas_.notify_all();
}

size_t ConexionesVivas::vivas() const {
    std::lock_guard<std::mutex> g(m_);
    return vivas_.size();
}

bool ConexionesVivas::hacer_sitio(uint32_t origen, size_t maximo) {
    std::unique_lock<std::mutex> l(m_);
    while (vivas_.size() >= maximo) {
        if (!ceder_uno(l, &origen)) return false;
    }
    return true;
}

bool ConexionesVivas::liberar_descriptor() {
    std::unique_lock<std::mutex> l(m_);
    return ceder_uno(l, nullptr);
}

bool ConexionesVivas::ceder_uno(std::unique_lock<std::mutex>& l, const uint32_t* nuevo) {
    const int64_t ahora = ahora_ns();
    std::vector<Ocupante> ocupantes;
    std::vector<EntradaConexion*> entradas;
    ocupantes.reserve(vivas_.size() + 1);
    entradas.reserve(vivas_.size() + 1);
    for (const auto& e : vivas_) {
        // One already cut is on its way out: it holds its slot until it has
        // ended, and still counts for its host.
        ocupantes.push_back(Ocupante{e->origen, e->atendidas.load(std::memory_order_relaxed) > 0,
                                     e->recibidos.load(std::memory_order_relaxed), e->alta_ns, e->cortada()});
        entradas.push_back(e.get());
    }
    if (nuevo) {
        ocupantes.push_back(Ocupante{*nuevo, false, 0, ahora, false});
        entradas.push_back(nullptr);
    }
    for (;;) {
        const size_t i = quien_deja_sitio(ocupantes, ahora);
        if (i == NADIE_CEDE || entradas[i] == nullptr) return false;
        if (entradas[i]->cortar()) break;
        ocupantes[i].descartado = true;  // it holds a turn
    }
    const size_t antes = vivas_.size();
    bajas_.wait_for(l, PLAZO_DEJAR_SITIO, [&] { return vivas_.size() < antes; });
    return true;
}

std::optional<Turno> ConexionesVivas::esperar_turno(EntradaConexion& e, bool imagenes) {
    if (!imagenes) {
        std::lock_guard<std::mutex> g(e.m_);
        if (e.cortada()) return std::nullopt;
        e.en_turno_ = true;
        return Turno(*this, e, false);
    }
    std::unique_lock<std::mutex> l(m_turno_);
    // A free turn is taken at once, as a lock is: handing it to the first in
    // line would leave it idle until that one is running again.
    if (en_turno_ || e.cortada()) {
        esperan_.push_back(&e);
        e.turno_.wait(l, [&] { return !en_turno_ || e.cortada(); });
        esperan_.erase(std::find(esperan_.begin(), esperan_.end(), &e));
    }
    bool tomado = false;
    if (!e.cortada()) {
        std::lock_guard<std::mutex> g(e.m_);
        // Cut in between: the cut saw it outside its turn.
        tomado = !e.cortada();
        e.en_turno_ = tomado;
    }
    if (tomado) {
        en_turno_ = true;
        return Turno(*this, e, true);
    }
    // Cut when woken for a free turn: the next one must not wait for it.
    if (!en_turno_ && !esperan_.empty()) esperan_.front()->turno_.notify_one();
    return std::nullopt;
}

void ConexionesVivas::soltar_turno(EntradaConexion& e, bool imagenes) {
    {
        std::lock_guard<std::mutex> g(e.m_);
        e.en_turno_ = false;
    }
    if (!imagenes) return;
    std::lock_guard<std::mutex> g(m_turno_);
    en_turno_ = false;
    if (!esperan_.empty()) esperan_.front()->turno_.notify_one();
}

void ConexionesVivas::avisar_corte(EntradaConexion& e) {
    // Under the turn's lock, so that one about to wait for the turn either
    // sees the cut or is already waiting when it is told.
    std::lock_guard<std::mutex> g(m_turno_);
    e.turno_.notify_all();
}

}  // namespace talmira
