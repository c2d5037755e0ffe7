#pragma once
// A shared value behind its own lock, reached through counted handles: copying
// a Compartido copies the handle, and every copy reaches the same value.
//
// Every lock has an identity, and each thread remembers which of the
// program's locks it holds, so that a nesting outside the four allowed orders
// is caught (counted, and kept for the tests to read):
//   config -> config_aplicada, config -> mensajes,
//   ultimo_cambio -> config, imagenes -> texturas.
// CONTEXTO is always taken alone, and no thread holds more than two.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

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

const char* nombre_cerrojo(Cerrojo c);

namespace orden_cerrojos {
// Called around every lock of the program's; records a violation, never throws.
void al_tomar(Cerrojo c);
void al_soltar(Cerrojo c);
// Number of nestings seen outside the allowed orders, and the first of them.
uint64_t violaciones();
std::string primera_violacion();
void reiniciar();
}  // namespace orden_cerrojos

template <class T>
class Compartido {
    struct Celda {
        template <class... A>
        explicit Celda(Cerrojo i, A&&... a) : id(i), valor(std::forward<A>(a)...) {}
        Cerrojo id;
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

        T& operator*() const { return celda_->valor; }
        T* operator->() const { return &celda_->valor; }

    private:
        Celda* celda_;
        std::unique_lock<std::mutex> cerrojo_;
    };

    template <class... A>
    static Compartido crear(Cerrojo id, A&&... a) {
        Compartido c;
        c.celda_ = std::make_shared<Celda>(id, std::forward<A>(a)...);
        return c;
    }

    Compartido() = default;

    // Takes the lock; it is held for the Guardia's life.
    Guardia bloquear() const { return Guardia(*celda_); }

    // How many handles reach the value (for tests).
    long handles() const { return celda_.use_count(); }
    bool mismo_valor(const Compartido& o) const { return celda_ == o.celda_; }

private:
    std::shared_ptr<Celda> celda_;
};

}  // namespace talmira
