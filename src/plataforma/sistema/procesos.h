#pragma once
// Child processes that talk over a packet socket, and the shared memory that
// carries their pixels. The only file with these operating-system calls, so
// another platform needs only its own procesos.cpp. Failures carry the
// system's text after the call or the file it concerns ("mmap: Cannot
// allocate memory"); a check of our own says what did not hold.
//
// Ownership: Descriptor, Hijo and Mapeo each own what they hold and let it go
// when destroyed; an object is used by one thread at a time. The free
// functions may be called from any thread; killed children are reaped by one
// thread of the process's own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "comun/resultado.h"

namespace talmira::procesos {

// A descriptor closed when its owner lets it go. Movable, not copyable.
class Descriptor {
public:
    Descriptor() noexcept = default;
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Descriptor& operator=(Descriptor&& o) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }
    bool abierto() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A child started with one end of a socket pair on its descriptor 3.
class Hijo {
public:
    Hijo() = default;
    ~Hijo();  // killed; reaped by the reaper
    Hijo(Hijo&& o) noexcept;
    Hijo& operator=(Hijo&& o) noexcept;
    Hijo(const Hijo&) = delete;
    Hijo& operator=(const Hijo&) = delete;

    bool vivo() const { return pid_ > 0; }
    int canal() const { return canal_.fd(); }
    // SIGKILL; the channel is closed and the reaper waits for the end, so
    // that a child in uninterruptible sleep holds up no caller.
    void matar();

private:
    friend Resultado<Hijo> lanzar(const std::string& ejecutable);
    int pid_ = -1;
    Descriptor canal_;
};

// Killed children whose end the reaper has not seen yet (they may lie in
// uninterruptible sleep for as long as a hung file system keeps them). Asking
// starts the reaper where no thread could be had for it before.
size_t hijos_por_recoger();
// Tests only: while held, the reaper reaps nothing (a child slow to end).
void retener_recogida(bool retener);

// A wake-up that another thread's poll can wait on (an eventfd). Its owner
// keeps it alive for as long as other threads may call avisar.
class Aviso {
public:
    static Resultado<Aviso> crear();
    // From any thread. Cannot fail in use: a counter already full is a
    // wake-up already pending.
    void avisar() const;
    void vaciar() const;  // by the thread that waits on fd()
    int fd() const { return d_.fd(); }

private:
    Descriptor d_;
};

// Starts `ejecutable` with no arguments but its name, the environment of this
// process, and only descriptors 0, 1, 2 and 3 open. The Hijo owns the child:
// letting it go kills it.
Resultado<Hijo> lanzar(const std::string& ejecutable);

// One message, whole, with an optional descriptor; fails when the peer is gone.
Resultado<Nada> enviar(int canal, std::span<const uint8_t> datos, int fd_adjunto = -1);

struct Recibido {
    bool fin = false;  // the peer closed its end: no message
    std::vector<uint8_t> datos;
    bool truncado = false;  // longer than the buffer, or more descriptors than one
    Descriptor fd;          // the descriptor sent with it, if any
};
// Blocks until a message arrives or the peer closes; at most `maximo` bytes are kept.
Resultado<Recibido> recibir(int canal, size_t maximo);

// Which of `canales` can be read (data, end or error) within `plazo`; empty on time-out.
Resultado<std::vector<size_t>> esperar_lectura(std::span<const int> canales, std::chrono::milliseconds plazo);

// Shared memory for one picture: made writable by the child, sealed, then
// mapped read-only by the display.
Resultado<Descriptor> crear_memoria(size_t bytes);
Resultado<Nada> sellar(int fd);

// A mapping, unmapped with the object.
class Mapeo {
public:
    Mapeo() = default;
    Mapeo(void* p, size_t n) : p_(p), n_(n) {}
    ~Mapeo();
    Mapeo(Mapeo&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr, o.n_ = 0; }
    Mapeo& operator=(Mapeo&& o) noexcept;
    Mapeo(const Mapeo&) = delete;
    Mapeo& operator=(const Mapeo&) = delete;
    uint8_t* datos() const { return static_cast<uint8_t*>(p_); }
    size_t tamano() const { return n_; }

private:
    void* p_ = nullptr;
    size_t n_ = 0;
};

// Writable mapping of memory just made.
Resultado<Mapeo> mapear_escritura(int fd, size_t bytes);
// Read-only mapping of memory from another process: only when it is sealed
// against shrinking, growing and writing and holds exactly `bytes`, so that no
// access through it can fault.
Resultado<Mapeo> mapear_sellada(int fd, size_t bytes);
// Read-only mapping of a whole regular file of at most `maximo` bytes, faulted
// in at once by the calling thread ("File too large", "Not a regular file").
Resultado<Mapeo> mapear_archivo(int fd, uint64_t maximo);

// Limits the calling process sets on itself: data segment size and CPU time.
Resultado<Nada> limitar_memoria(uint64_t bytes);
// The CPU time left from now on, in seconds: used time plus `segundos`.
Resultado<Nada> limitar_cpu_desde_ahora(unsigned segundos);
// The child dies with its parent; a child whose parent is already gone ends here.
Resultado<Nada> morir_con_el_padre();
// Lets go of the library pages this process only read (code and read-only
// data whose pages all match their file): they come back from the file, most
// likely still cached, when next touched. Pages it wrote stay. A saving
// only: what cannot be read or let go is kept, and nothing is reported.
void soltar_paginas_de_archivo();

}  // namespace talmira::procesos
