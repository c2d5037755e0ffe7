#include "comun/memoria.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace talmira {

namespace {

thread_local ReservaMemoria* reserva_actual = nullptr;

// Bytes times milliseconds held, at least one: a request that has only just
// begun weighs by its bytes too.
double peso(const Tenencia& t, int64_t ahora) {
    const double ms = static_cast<double>(std::max<int64_t>(ahora - t.desde_ns, 1'000'000)) / 1e6;
    return static_cast<double>(t.bytes) * ms;
}

}  // namespace

int64_t ahora_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

size_t quien_cede(std::span<const Tenencia> tenencias, int64_t ahora_ns) {
    std::unordered_map<uint64_t, double> por_grupo;
    for (const Tenencia& t : tenencias) por_grupo[t.grupo] += peso(t, ahora_ns);
    // The heaviest group that has a holding able to give way, and its heaviest such holding.
    size_t elegida = NADIE_CEDE;
    for (size_t i = 0; i < tenencias.size(); ++i) {
        const Tenencia& t = tenencias[i];
        if (t.descartada) continue;
        if (elegida == NADIE_CEDE) {
            elegida = i;
            continue;
        }
        const Tenencia& e = tenencias[elegida];
        const double g = por_grupo[t.grupo], ge = por_grupo[e.grupo];
        if (g != ge) {
            if (g > ge) elegida = i;
            continue;
        }
        if (t.grupo != e.grupo) continue;  // equal groups: the first keeps it
        const double p = peso(t, ahora_ns), pe = peso(e, ahora_ns);
        if (p > pe || (p == pe && t.bytes > e.bytes)) elegida = i;
    }
    return elegida;
}

CupoMemoria& CupoMemoria::global() {
    // Never destroyed: detached connection threads may still use it at exit.
    static auto* cupo = new CupoMemoria(PRESUPUESTO_MEMORIA);
    return *cupo;
}

bool CupoMemoria::tomar_si_cabe(size_t bytes) {
    size_t actual = en_uso_.load(std::memory_order_seq_cst);
    do {
        if (bytes > limite_ || actual > limite_ - bytes) return false;
    } while (!en_uso_.compare_exchange_weak(actual, actual + bytes, std::memory_order_seq_cst));
    return true;
}

bool CupoMemoria::tomar(size_t bytes, ReservaMemoria& quien) {
    if (tomar_si_cabe(bytes)) return true;
    // Without a holder there is nobody to weigh it against: it fails as it is.
    if (quien.titular_ == nullptr || bytes > limite_) return false;
    return hacer_sitio(bytes, quien);
}

bool CupoMemoria::hacer_sitio(size_t bytes, ReservaMemoria& quien) {
    std::unique_lock<std::mutex> l(m_);
    // Counted before the budget is looked at again, so that a holding given
    // back meanwhile wakes this request (see devolver).
    esperando_.fetch_add(1, std::memory_order_seq_cst);
    const auto hasta = std::chrono::steady_clock::now() + plazo_;
    bool hay = false;
    for (;;) {
        if (quien.cedida_.load(std::memory_order_relaxed) || quien.titular_->terminado()) break;
        if (tomar_si_cabe(bytes)) {
            hay = true;
            break;
        }
        // What the holdings told to give way, or ended otherwise, will bring back.
        size_t vuelven = 0;
        for (const ReservaMemoria* r : con_titular_)
            if (r != &quien && r->de_vuelta()) vuelven += r->reservado();
        const size_t quedan = en_uso() - std::min(vuelven, en_uso());
        if (quedan > limite_ - bytes) {
            if (!hacer_ceder(bytes, quien)) break;  // this request is the one to give way
            continue;
        }
        if (devuelto_.wait_until(l, hasta) == std::cv_status::timeout) {
            hay = tomar_si_cabe(bytes);
            break;
        }
    }
    esperando_.fetch_sub(1, std::memory_order_relaxed);
    return hay;
}

bool CupoMemoria::hacer_ceder(size_t bytes, ReservaMemoria& quien) {
    const int64_t ahora = ahora_ns();
    std::vector<Tenencia> tenencias;
    std::vector<ReservaMemoria*> reservas;
    tenencias.reserve(con_titular_.size());
    reservas.reserve(con_titular_.size());
    for (ReservaMemoria* r : con_titular_) {
        if (r != &quien && r->de_vuelta()) continue;
        const size_t propios = r->reservado();
        if (r != &quien && propios == 0) continue;
        Tenencia t{r->titular_->grupo(), propios, r->desde_ns_.load(std::memory_order_relaxed)};
        if (r == &quien) {
            t.bytes += bytes;  // what it would hold
            if (propios == 0) t.desde_ns = ahora;
        }
        tenencias.push_back(t);
        reservas.push_back(r);
    }
    for (;;) {
        const size_t i = quien_cede(tenencias, ahora);
        if (i == NADIE_CEDE || reservas[i] == &quien) return false;
        if (reservas[i]->titular_->ceder()) {
            reservas[i]->cedida_.store(true, std::memory_order_relaxed);
            devuelto_.notify_all();  // a holding that waits for room itself stops waiting
            return true;
        }
        tenencias[i].descartada = true;
    }
}

void CupoMemoria::devolver(size_t bytes) {
    en_uso_.fetch_sub(bytes, std::memory_order_seq_cst);
    if (esperando_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard<std::mutex> g(m_);
        devuelto_.notify_all();
    }
}

void CupoMemoria::despertar() {
    std::lock_guard<std::mutex> g(m_);
    devuelto_.notify_all();
}

void CupoMemoria::alta(ReservaMemoria& r) {
    std::lock_guard<std::mutex> g(m_);
    r.lugar_ = con_titular_.insert(con_titular_.end(), &r);
}

void CupoMemoria::baja(ReservaMemoria& r) {
    std::lock_guard<std::mutex> g(m_);
    con_titular_.erase(r.lugar_);
}

ReservaMemoria::ReservaMemoria(CupoMemoria& cupo, TitularMemoria* titular) : cupo_(&cupo), titular_(titular) {
    if (titular_) cupo_->alta(*this);
}

ReservaMemoria::~ReservaMemoria() {
    liberar();
    if (titular_) cupo_->baja(*this);
}

bool ReservaMemoria::sumar(size_t bytes) {
    if (agotada()) return false;
    if (!cupo_->tomar(bytes, *this)) {
        agotada_ = true;
        return false;
    }
    const size_t antes = reservado_.load(std::memory_order_relaxed);
    if (antes == 0) desde_ns_.store(ahora_ns(), std::memory_order_relaxed);
    reservado_.store(antes + bytes, std::memory_order_release);
    return true;
}

void ReservaMemoria::liberar() {
    const size_t antes = reservado_.exchange(0, std::memory_order_acq_rel);
    if (antes > 0) cupo_->devolver(antes);
    agotada_ = false;
}

ContarMemoriaEn::ContarMemoriaEn(ReservaMemoria& reserva) : anterior_(reserva_actual) {
    reserva_actual = &reserva;
}

ContarMemoriaEn::~ContarMemoriaEn() { reserva_actual = anterior_; }

bool contar_memoria(size_t bytes) { return reserva_actual == nullptr || reserva_actual->sumar(bytes); }

bool memoria_agotada() { return reserva_actual != nullptr && reserva_actual->agotada(); }

}  // namespace talmira
