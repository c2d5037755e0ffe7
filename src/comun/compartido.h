#pragma once
// A shared value behind its own lock, reached through counted handles: copying
// a Compartido copies the handle, and every copy reaches the same value.
//
// Every lock has an identity in a table that its user writes (the locks'
// names and the nestings allowed among them), and each thread remembers
// which locks it holds, so that a nesting outside the table is caught
// (counted, and kept for the tests to read). This file knows no lock of its
// own: a user names its locks with an enum and gives, beside it, a function
// `id_cerrojo(enum)` that ADL finds.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace talmira {

struct TablaCerrojos {
    const char* const* nombres;  // by index
    size_t cuantos;
    // True when `dentro` may be taken while `fuera` is held.
    bool (*permitido)(uint8_t fuera, uint8_t dentro);
    size_t max_a_la_vez;  // locks one thread may hold at once
};

// One lock's identity: its table and its index there.
struct IdCerrojo {
    const TablaCerrojos* tabla = nullptr;
    uint8_t indice = 0;
    friend bool operator==(const IdCerrojo&, const IdCerrojo&) = default;
};

namespace orden_cerrojos {
// Called around every lock taken through a Compartido; records a violation, never throws.
void al_tomar(IdCerrojo c);
void al_soltar(IdCerrojo c);
// Number of nestings seen outside the allowed orders, and the first of them.
uint64_t violaciones();
std::string primera_violacion();
void reiniciar();
}  // namespace orden_cerrojos

template <class T>
class Compartido {
    struct Celda {
        template <class... A>
        explicit Celda(IdCerrojo i, A&&... a) : id(i), valor(std::forward<A>(a)...) {}
        IdCerrojo id;
        std::mutex m;
        T valor;
    };

public:
    class Guardia {
    public:
        explicit Guardia(Celda& c) : celda_(&c), cerrojo_(c.m) { orden_cerrojos::al_tomar(c.id); }
        ~Guardia() {
            if (celda_) orden_cerrojos::al_soltar(celda_->id);
        }
        Guardia(Guardia&& o) noexcept
            : celda_(std::exchange(o.celda_, nullptr)), cerrojo_(std::move(o.cerrojo_)) {}
        Guardia(const Guardia&) = delete;
        Guardia& operator=(const Guardia&) = delete;
        Guardia& operator=(Guardia&&) = delete;

        T& operator*() const {
            assert(celda_ && "guard used after it was moved from");
            return celda_->valor;
        }
        T* operator->() const {
            assert(celda_ && "guard used after it was moved from");
            return &celda_->valor;
        }

    private:
        Celda* celda_;
        std::unique_lock<std::mutex> cerrojo_;
    };

    // `id` is the user's enum value; its id_cerrojo names the table.
    template <class Id, class... A>
    static Compartido crear(Id id, A&&... a) {
        const IdCerrojo i = id_cerrojo(id);
        assert(i.tabla && i.indice < i.tabla->cuantos && "lock outside its table");
        Compartido c;
        c.celda_ = std::make_shared<Celda>(i, std::forward<A>(a)...);
        return c;
    }

    // Empty: reaches nothing until a crear() is assigned to it.
    Compartido() = default;

    // Takes the lock; it is held for the Guardia's life.
    Guardia bloquear() const {
        assert(celda_ && "Compartido used before crear()");
        return Guardia(*celda_);
    }

    // How many handles reach the value (for tests).
    long handles() const { return celda_.use_count(); }
    bool mismo_valor(const Compartido& o) const { return celda_ == o.celda_; }

private:
    std::shared_ptr<Celda> celda_;
};

}  // namespace talmira
