#pragma once
// The live connections. Each holds a slot from its accept until its thread has
// ended (a cut one too, until it has ended), so that threads and descriptors
// never pass the bound. When the slots or the descriptors run out, the
// connection worth least gives way (quien_deja_sitio) and the listener waits
// for its thread to end. And the turns: a connection carrying its request
// out holds its turn and is not cut meanwhile; for a "protector" that is also
// the turn for the picture list, which a rotation step holds while it walks
// the list (a long list takes a while), so one connection at a time waits for
// that list and the others wait for their turn here, where a cut ends their
// wait at once (the other shared values are held for a frame at most).
// A turn is no lock of the table in aplicacion.h: it is awaited with no lock
// held, and the locks taken while it is held keep to that table. The locks of
// this file and of the budget are taken in this order, and never around a
// lock of that table: the list's, the budget's, the picture turn's, an entry's.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "comun/memoria.h"
#include "plataforma/sistema/red.h"

namespace talmira {

// How long the listener waits for a connection it cut to end before it cuts
// another: a cut connection ends within milliseconds.
inline constexpr std::chrono::milliseconds PLAZO_DEJAR_SITIO{500};

// A connection as it is weighed when one must give its slot up.
struct Ocupante {
    uint32_t origen = 0;      // the host
    bool atendida = false;    // has had a request answered
    uint64_t recibidos = 0;   // bytes over its life
    int64_t alta_ns = 0;      // steady clock: when it was accepted
    bool descartado = false;  // cannot give way now: it still counts for its host
};

// Which one gives its slot up: of the host that holds the most slots, one
// that has never had a request answered before one that has, then the one
// that has sent the fewest bytes per second of its life (a slow bill that
// keeps coming stays, one just accepted is given time to send), the
// first accepted on a tie. NADIE_CEDE when every one is descartado.
size_t quien_deja_sitio(std::span<const Ocupante> ocupantes, int64_t ahora_ns);

class ConexionesVivas;

// One accepted connection's entry: its host, what it has done, and its
// descriptor, which a cut reaches only while its owner has not closed it.
class EntradaConexion final : public TitularMemoria {
public:
    EntradaConexion(ConexionesVivas& conexiones, CupoMemoria& cupo, Socket::Descriptor d, uint32_t origen);

    const uint32_t origen;
    const int64_t alta_ns;
    std::atomic<uint64_t> recibidos{0};
    std::atomic<uint32_t> atendidas{0};

    // Shuts the connection down, unless it holds the turn; true when it is cut.
    bool cortar();
    bool cortada() const { return cortada_.load(std::memory_order_acquire); }

    uint64_t grupo() const override { return origen; }
    // The budget asks it, under its own lock: it is not woken from here.
    bool ceder() override { return apagar(); }
    bool terminado() const override { return cortada(); }

private:
    friend class ConexionesVivas;
    friend class ConexionTill;
    bool apagar();
    ConexionesVivas* conexiones_;
    CupoMemoria* cupo_;
    // The turn for the picture list is free, or it was cut (under that turn's lock).
    std::condition_variable turno_;
    std::mutex m_;  // the three below
    Socket::Descriptor descriptor_;
    bool en_turno_ = false;
    std::atomic<bool> cortada_{false};
};

// A connection's turn to change the shared values, held while its request is
// carried out: until it is let go the connection is not cut, so a request
// that has begun to change them is answered. For a "protector" it is also the
// turn for the picture list.
class Turno {
public:
    Turno(ConexionesVivas& conexiones, EntradaConexion& entrada, bool imagenes)
        : conexiones_(&conexiones), entrada_(&entrada), imagenes_(imagenes) {}
    ~Turno();
    Turno(Turno&& o) noexcept
        : conexiones_(std::exchange(o.conexiones_, nullptr)), entrada_(o.entrada_), imagenes_(o.imagenes_) {}
    Turno(const Turno&) = delete;
    Turno& operator=(const Turno&) = delete;
    Turno& operator=(Turno&&) = delete;

private:
    ConexionesVivas* conexiones_;
    EntradaConexion* entrada_;
    bool imagenes_;
};

// One accepted connection: its socket and its slot, both let go when it is
// destroyed (the socket first). Moved into the connection's thread.
class ConexionTill {
public:
    ConexionTill(std::shared_ptr<EntradaConexion> entrada, Socket socket)
        : entrada_(std::move(entrada)), socket_(std::move(socket)) {}
    ~ConexionTill();
    ConexionTill(ConexionTill&&) noexcept = default;
    ConexionTill& operator=(ConexionTill&&) = delete;
    ConexionTill(const ConexionTill&) = delete;
    ConexionTill& operator=(const ConexionTill&) = delete;

    const Socket& socket() const { return socket_; }
    EntradaConexion& entrada() const { return *entrada_; }
    // The budget its requests count into.
    CupoMemoria& cupo() const { return *entrada_->cupo_; }
    bool cortada() const { return entrada_->cortada(); }

    // Its turn to change the shared values, waiting first for the turn for
    // the picture list when `imagenes`; none when the connection is cut.
    std::optional<Turno> turno(bool imagenes) const;

private:
    std::shared_ptr<EntradaConexion> entrada_;
    Socket socket_;
};

class ConexionesVivas {
public:
    // The process's registry, shared by every listener.
    static ConexionesVivas& global();

    // A free slot for a connection from `origen` among at most `maximo`: when
    // all are held, those worth least give way, the newcomer counted among
    // them, and this waits until they have ended. False when the newcomer is
    // the one worth least (or no one can give way): it is to be closed.
    bool hacer_sitio(uint32_t origen, size_t maximo);
    // No descriptor was left for an accept: the connection worth least gives
    // way and this waits until it has ended. False when there is none.
    bool liberar_descriptor();

    // Enters a connection in the slot made for it.
    ConexionTill alta(Socket conexion, uint32_t origen, CupoMemoria& cupo);

    // Slots held, by connections that are cut and have not ended yet too.
    size_t vivas() const;

private:
    friend class ConexionTill;
    friend class EntradaConexion;
    friend class Turno;
    using Lista = std::list<std::shared_ptr<EntradaConexion>>;

    // Cuts the one worth least (not the newcomer) and waits for a slot to be
    // let go; false when the newcomer or no one is to give way.
    bool ceder_uno(std::unique_lock<std::mutex>& l, const uint32_t* nuevo);
    void baja(const EntradaConexion& e);
    std::optional<Turno> esperar_turno(EntradaConexion& e, bool imagenes);
    void soltar_turno(EntradaConexion& e, bool imagenes);
    void avisar_corte(EntradaConexion& e);

    mutable std::mutex m_;  // the list
    std::condition_variable bajas_;
    Lista vivas_;

    // Whether the turn for the picture list is held, and who waits for it:
    // the turn let go wakes the first in line, a cut only the one it cuts.
    std::mutex m_turno_;
    bool en_turno_ = false;
    std::deque<EntradaConexion*> esperan_;
};

}  // namespace talmira
