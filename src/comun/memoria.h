#pragma once
// One budget for the memory that the till's requests hold at once, over all
// connections: the bytes received, the records read from them and the reply
// being built and sent. Each request counts into a reservation of its own,
// from its first byte until its reply is out; past the budget the request
// fails and its connection is shut down, the others go on.

#include <atomic>
#include <cstddef>

namespace talmira {

// Big enough for several of the largest messages (16 MiB each) with their
// records and replies at once; small enough that a flood of them cannot push
// a till's PC into swap.
inline constexpr size_t PRESUPUESTO_MEMORIA = size_t{256} << 20;

class CupoMemoria {
public:
    explicit CupoMemoria(size_t limite) : limite_(limite) {}
    CupoMemoria(const CupoMemoria&) = delete;
    CupoMemoria& operator=(const CupoMemoria&) = delete;

    // The process-wide budget of PRESUPUESTO_MEMORIA.
    static CupoMemoria& global();

    size_t en_uso() const { return en_uso_.load(std::memory_order_relaxed); }
    size_t limite() const { return limite_; }

private:
    friend class ReservaMemoria;
    bool tomar(size_t bytes);
    void devolver(size_t bytes) { en_uso_.fetch_sub(bytes, std::memory_order_relaxed); }

    std::atomic<size_t> en_uso_{0};
    const size_t limite_;
};

// What one request holds of a CupoMemoria; given back on destruction.
class ReservaMemoria {
public:
    explicit ReservaMemoria(CupoMemoria& cupo = CupoMemoria::global()) : cupo_(&cupo) {}
    ~ReservaMemoria() { liberar(); }
    ReservaMemoria(const ReservaMemoria&) = delete;
    ReservaMemoria& operator=(const ReservaMemoria&) = delete;

    // Counts `bytes` more; false, and the reservation stays exhausted, when
    // the budget has no room for them.
    bool sumar(size_t bytes);
    // Raises the reservation to at least `total` bytes.
    bool cubrir(size_t total) { return total <= reservado_ || sumar(total - reservado_); }
    void liberar();

    size_t reservado() const { return reservado_; }
    // Some count did not fit: the request must end without going on.
    bool agotada() const { return agotada_; }

private:
    CupoMemoria* cupo_;
    size_t reservado_ = 0;
    bool agotada_ = false;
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
