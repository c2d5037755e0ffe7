#pragma once
// One budget for the memory that the till's requests hold at once, over all
// connections: the bytes received, the records read from them and the reply
// being built and sent. Each request counts into a reservation of its own,
// from its first byte until its reply is out. When the budget has no room, a
// request that knows its holder (its connection, its host) does not simply
// fail: the host that holds the most of the budget, by bytes and by how long
// it has held them, gives way, its heaviest request first, and the asking
// request waits for the memory to come back. Only when that host is the
// asking request's own, and the asking request is its heaviest, does the
// asking request fail (its connection is shut down, the others go on).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <span>

namespace talmira {

// Big enough for several of the largest messages (16 MiB each) with their
// records and replies at once; small enough that a flood of them cannot push
// a till's PC into swap.
inline constexpr size_t PRESUPUESTO_MEMORIA = size_t{256} << 20;
// How long a request waits for the memory that others were told to give back.
// They are shut down, so they give it back within milliseconds.
inline constexpr std::chrono::milliseconds PLAZO_CEDER{2000};

// Who holds a reservation: the host it comes from, and how to end its request
// when it must give way.
class TitularMemoria {
public:
    // Holdings of one group (one host) are weighed together.
    virtual uint64_t grupo() const = 0;
    // Ends the holder's request at once (its connection is shut down, its
    // memory comes back from its own thread); false when it cannot be ended
    // now. Called under the budget's lock: it gives nothing back itself.
    virtual bool ceder() = 0;
    // Whether its request was ended by other means: it stops waiting for room.
    virtual bool terminado() const = 0;

protected:
    ~TitularMemoria() = default;
};

// The steady clock in nanoseconds, as holdings and connections count their age.
int64_t ahora_ns();

// One holding as the budget weighs it when it has no room.
struct Tenencia {
    uint64_t grupo = 0;
    size_t bytes = 0;
    int64_t desde_ns = 0;     // steady clock: since when it holds memory
    bool descartada = false;  // cannot give way: it still weighs in its group
};

// Which holding gives way: of the group with the most byte-seconds, the
// holding with the most; NADIE_CEDE when every holding is descartada. Ties go
// to the larger holding, then to the first.
inline constexpr size_t NADIE_CEDE = static_cast<size_t>(-1);
size_t quien_cede(std::span<const Tenencia> tenencias, int64_t ahora_ns);

class ReservaMemoria;

class CupoMemoria {
public:
    explicit CupoMemoria(size_t limite, std::chrono::milliseconds plazo = PLAZO_CEDER)
        : limite_(limite), plazo_(plazo) {}
    CupoMemoria(const CupoMemoria&) = delete;
    CupoMemoria& operator=(const CupoMemoria&) = delete;

    // The process-wide budget of PRESUPUESTO_MEMORIA.
    static CupoMemoria& global();

    size_t en_uso() const { return en_uso_.load(std::memory_order_relaxed); }
    size_t limite() const { return limite_; }

    // Wakes the requests that wait for room, so that one whose holder was
    // ended meanwhile stops waiting.
    void despertar();

private:
    friend class ReservaMemoria;
    bool tomar(size_t bytes, ReservaMemoria& quien);
    bool tomar_si_cabe(size_t bytes);
    bool hacer_sitio(size_t bytes, ReservaMemoria& quien);
    bool hacer_ceder(size_t bytes, ReservaMemoria& quien);
    void devolver(size_t bytes);
    void alta(ReservaMemoria& r);
    void baja(ReservaMemoria& r);

    std::atomic<size_t> en_uso_{0};
    const size_t limite_;
    const std::chrono::milliseconds plazo_;
    // The reservations that have a holder, and the requests waiting for room.
    std::mutex m_;
    std::condition_variable devuelto_;
    std::atomic<int> esperando_{0};
    std::list<ReservaMemoria*> con_titular_;
};

// What one request holds of a CupoMemoria; given back by liberar() and on
// destruction. A connection keeps one for its life, one request after another.
class ReservaMemoria {
public:
    explicit ReservaMemoria(CupoMemoria& cupo = CupoMemoria::global(), TitularMemoria* titular = nullptr);
    ~ReservaMemoria();
    ReservaMemoria(const ReservaMemoria&) = delete;
    ReservaMemoria& operator=(const ReservaMemoria&) = delete;

    // Counts `bytes` more; false, and the reservation stays exhausted, when
    // no room can be had for them.
    bool sumar(size_t bytes);
    // Raises the reservation to at least `total` bytes.
    bool cubrir(size_t total) { return total <= reservado() || sumar(total - reservado()); }
    // Gives everything back; a reservation told to give way stays exhausted.
    void liberar();

    size_t reservado() const { return reservado_.load(std::memory_order_acquire); }
    // Some count did not fit, or the request was told to give way: it must
    // end without going on.
    bool agotada() const { return agotada_ || cedida_.load(std::memory_order_relaxed); }

private:
    friend class CupoMemoria;
    // Its memory is on its way back: told to give way, or its holder ended
    // (cut to make room for a connection, say), so it ends without going on.
    bool de_vuelta() const {
        return cedida_.load(std::memory_order_relaxed) || (titular_ != nullptr && titular_->terminado());
    }
    CupoMemoria* cupo_;
    TitularMemoria* titular_;
    // Written by the owner's thread, weighed by others under the budget's lock.
    std::atomic<size_t> reservado_{0};
    std::atomic<int64_t> desde_ns_{0};
    std::atomic<bool> cedida_{false};  // set under the budget's lock
    bool agotada_ = false;
    std::list<ReservaMemoria*>::iterator lugar_;
};

// While alive, what the current thread's readings build is counted into
// `reserva` (through contar_memoria); scopes nest.
class ContarMemoriaEn {
public:
    explicit ContarMemoriaEn(ReservaMemoria& reserva);
    ~ContarMemoriaEn();
    ContarMemoriaEn(const ContarMemoriaEn&) = delete;
    ContarMemoriaEn& operator=(const ContarMemoriaEn&) = delete;

private:
    ReservaMemoria* anterior_;
};

// Counts `bytes` into the current thread's reservation; true when they fit
// or nothing is being counted.
bool contar_memoria(size_t bytes);
// Whether the current thread's reservation is exhausted.
bool memoria_agotada();

}  // namespace talmira
