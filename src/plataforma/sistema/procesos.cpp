/*
 * Wraps the Linux calls behind child processes and their picture memory. lanzar spawns a child
 * holding one end of a SOCK_SEQPACKET pair on descriptor 3; enviar and recibir move one packet
 * with at most one descriptor, and esperar_lectura polls several channels. A picture travels as
 * memfd memory that is mapped writable, sealed, sent, and mapped by the receiver only after
 * mapear_sellada checks its seals and size. Hijo::matar sends SIGKILL and hands the pid to one
 * detached reaper thread shared by the whole process, which polls waitpid without blocking.
 */
#include "plataforma/sistema/procesos.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace talmira::procesos {
namespace {

// The failed call's name and the system's text of errno.
Fallo fallo_de(const char* llamada) { return Fallo{std::string(llamada) + ": " + std::strerror(errno)}; }

// One thread for the whole process waits for killed children to end. It asks
// each without blocking, so one that never ends delays none of the others.
struct Segador {
    std::mutex m;
    std::condition_variable cv;
    std::vector<pid_t> pendientes;
    bool llegados = false;  // pids added since the last pass
    // Set by retener_recogida; while true the reaper's wait predicate stays false and it reaps
    // nothing.
    bool retenido = false;
    // Set only once a thread has started; never cleared, since segar never returns.
    bool en_marcha = false;
};

Segador& segador() {
    static Segador* s = new Segador;  // the detached thread outlives static destruction
    return *s;
}

void segar() {
    Segador& s = segador();
    std::unique_lock<std::mutex> l(s.m);
    auto pausa = std::chrono::milliseconds(10);
    for (;;) {
        s.cv.wait(l, [&] { return !s.pendientes.empty() && !s.retenido; });
        // The list is copied so waitpid runs unlocked and recoger_despues can add pids meanwhile;
        // a notify sent during this pass goes unheard, which is why llegados exists.
        std::vector<pid_t> pids = s.pendientes;
        l.unlock();
        std::vector<pid_t> acabados;
        for (pid_t pid : pids) {
            int estado = 0;
            const pid_t r = ::waitpid(pid, &estado, WNOHANG);
            // ECHILD means the pid is no longer our child, so it is dropped rather than asked
            // about forever.
            if (r == pid || (r < 0 && errno == ECHILD)) acabados.push_back(pid);
        }
        l.lock();
        // Only pids seen finished are removed; any added during the pass stay pending.
        std::erase_if(s.pendientes, [&](pid_t p) { return std::find(acabados.begin(), acabados.end(), p) != acabados.end(); });
        // Most end within a few milliseconds; one in uninterruptible sleep is
        // asked less often, but not at the cost of those killed after it.
        pausa = acabados.empty() && !s.llegados ? std::min(pausa * 2, std::chrono::milliseconds(1000))
                                                : std::chrono::milliseconds(10);
        s.llegados = false;
        // With one stuck child the pauses run 10, 20, 40 and so on up to 640, then stay at 1000
        // ms; a new pid's notify ends the wait early. An empty list goes back to the wait at the
        // top.
        if (!s.pendientes.empty()) s.cv.wait_for(l, pausa);
    }
}

// Under s.m: the reaper starts on first need. Where no thread can be had, the
// pids stay pending and the next call tries again: nothing here may throw.
void arrancar_segador(Segador& s) {
    // No thread is made until some pid needs reaping.
    if (s.en_marcha || s.pendientes.empty()) return;
    try {
        // Thread creation may throw std::system_error; en_marcha is set only after it succeeds.
        std::thread(segar).detach();
        s.en_marcha = true;
    } catch (const std::exception&) {
    }
}

void recoger_despues(pid_t pid) {
    Segador& s = segador();
    std::lock_guard<std::mutex> l(s.m);
    s.pendientes.push_back(pid);
    s.llegados = true;
    arrancar_segador(s);
    s.cv.notify_one();
}

}  // namespace

size_t hijos_por_recoger() {
    Segador& s = segador();
    std::lock_guard<std::mutex> l(s.m);
    arrancar_segador(s);
    return s.pendientes.size();
}

// The notify lets a reaper that was held resume at once.
void retener_recogida(bool retener) {
    Segador& s = segador();
    std::lock_guard<std::mutex> l(s.m);
    s.retenido = retener;
    s.cv.notify_one();
}

Resultado<Aviso> Aviso::crear() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return fallo_de("eventfd");
    Aviso a;
    a.d_ = Descriptor(fd);
    return a;
}

// Each write adds one to the counter; the loop repeats only on EINTR, so any other error, such as
// EAGAIN on a full counter, ends it silently.
void Aviso::avisar() const {
    const uint64_t uno = 1;
    while (::write(d_.fd(), &uno, sizeof uno) < 0 && errno == EINTR) {
    }
}

// One read returns the whole count and resets it to zero; on a zero counter the non-blocking read
// fails at once.
void Aviso::vaciar() const {
    uint64_t n;
    while (::read(d_.fd(), &n, sizeof n) < 0 && errno == EINTR) {
    }
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

Hijo::~Hijo() { matar(); }

// The source's pid becomes -1, so its destructor kills nothing.
Hijo::Hijo(Hijo&& o) noexcept : pid_(o.pid_), canal_(std::move(o.canal_)) { o.pid_ = -1; }

Hijo& Hijo::operator=(Hijo&& o) noexcept {
    if (this != &o) {
        // The child held before is killed before another is taken over.
        matar();
        pid_ = o.pid_;
        canal_ = std::move(o.canal_);
        o.pid_ = -1;
    }
    return *this;
}

void Hijo::matar() {
    // The channel is closed even when there is no child; pid_ is set to -1 afterwards, so a second
    // call does nothing more.
    canal_ = Descriptor();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    recoger_despues(pid_);
    pid_ = -1;
}

Resultado<Hijo> lanzar(const std::string& ejecutable) {
    int par[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, par) != 0)
        return fallo_de("socketpair");
    // Both ends are owned here, so every return closes them; the parent's copy of the child's end
    // closes when lanzar returns, and once the child exits, reading our end reports the end.
    Descriptor nuestro(par[0]), suyo(par[1]);

    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    // dup2 onto 3 gives the child a copy without close-on-exec, while both original ends carry
    // SOCK_CLOEXEC.
    posix_spawn_file_actions_adddup2(&acciones, suyo.fd(), 3);
    // Closes every descriptor from 4 upwards in the child.
    posix_spawn_file_actions_addclosefrom_np(&acciones, 4);
    posix_spawnattr_t atributos;
    posix_spawnattr_init(&atributos);
    // The child starts with default signal handling and no blocked signals.
    sigset_t vacio, todas;
    sigemptyset(&vacio);
    sigfillset(&todas);
    posix_spawnattr_setsigmask(&atributos, &vacio);
    posix_spawnattr_setsigdefault(&atributos, &todas);
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string nombre = ejecutable;
    // argv needs non-const char*, so a copy of the path serves as argv[0].
    char* argv[] = {nombre.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence strerror(e) below.
    const int e = ::posix_spawn(&pid, ejecutable.c_str(), &acciones, &atributos, argv, environ);
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&atributos);
    if (e != 0) return Fallo{ejecutable + ": " + std::strerror(e)};

    Hijo h;
    h.pid_ = pid;
    h.canal_ = std::move(nuestro);
    return h;
}

Resultado<Nada> enviar(int canal, std::span<const uint8_t> datos, int fd_adjunto) {
    // sendmsg only reads the buffer; iovec simply has no const pointer.
    iovec iov{const_cast<uint8_t*>(datos.data()), datos.size()};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd_adjunto >= 0) {
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd_adjunto, sizeof(int));
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that would end this
        // process.
        n = ::sendmsg(canal, &m, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fallo_de("sendmsg");
    // A packet goes whole or not at all; anything else is no message of ours.
    if (n != ssize_t(datos.size())) return Fallo{"sendmsg: the message was cut short"};
    return Nada{};
}

Resultado<Recibido> recibir(int canal, size_t maximo) {
    Recibido r;
    r.datos.resize(maximo);
    iovec iov{r.datos.data(), r.datos.size()};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    // Room for several descriptors: any beyond the first are closed and count as garbling.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)] = {};
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // Received descriptors get close-on-exec, so they are not inherited across exec.
        n = ::recvmsg(canal, &m, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fallo_de("recvmsg");
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // A cmsg_len of CMSG_LEN(8) gives two descriptors.
        const size_t cuantos = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < cuantos; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (!r.fd.abierto())
                r.fd = Descriptor(fd);
            else {
                ::close(fd);
                r.truncado = true;
            }
        }
    }
    // MSG_TRUNC: the packet was longer than maximo; MSG_CTRUNC: its descriptors did not fit the
    // control buffer.
    if (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) r.truncado = true;
    r.fin = n == 0;
    // The buffer shrinks to the bytes actually received.
    r.datos.resize(size_t(n));
    return r;
}

Resultado<std::vector<size_t>> esperar_lectura(std::span<const int> canales, std::chrono::milliseconds plazo) {
    std::vector<pollfd> p;
    for (int fd : canales) p.push_back(pollfd{fd, POLLIN, 0});
    // A negative plazo becomes 0, so poll returns at once instead of waiting without end as it
    // does with -1.
    const int ms = int(std::max<int64_t>(0, plazo.count()));
    int n;
    do {
        n = ::poll(p.data(), p.size(), ms);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fallo_de("poll");
    std::vector<size_t> listos;
    for (size_t i = 0; n > 0 && i < p.size(); ++i)
        if (p[i].revents) listos.push_back(i);
    return listos;
}

Resultado<Descriptor> crear_memoria(size_t bytes) {
    // MFD_ALLOW_SEALING is what lets sellar add seals later.
    const int fd = ::memfd_create("talmira_imagen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return fallo_de("memfd_create");
    Descriptor d(fd);
    // fallo_de reads errno before d is destroyed, so its close cannot overwrite the error.
    if (::ftruncate(fd, off_t(bytes)) != 0) return fallo_de("ftruncate");
    return d;
}

Resultado<Nada> sellar(int fd) {
    // F_SEAL_WRITE fails while a writable shared mapping exists, so the writer's Mapeo must be
    // gone first; F_SEAL_SEAL forbids any later seal change.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return fallo_de("fcntl");
    return Nada{};
}

Mapeo::~Mapeo() {
    if (p_) ::munmap(p_, n_);
}

Mapeo& Mapeo::operator=(Mapeo&& o) noexcept {
    if (this != &o) {
        if (p_) ::munmap(p_, n_);
        p_ = o.p_;
        n_ = o.n_;
        o.p_ = nullptr;
        o.n_ = 0;
    }
    return *this;
}

Resultado<Mapeo> mapear_escritura(int fd, size_t bytes) {
    // mmap refuses a length of zero, so an empty Mapeo stands for it.
    if (bytes == 0) return Mapeo();
    // Faulted in at once: page by page, a full-HD picture's 2,000 faults cost
    // a third of its decoding on a virtual machine.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return fallo_de("mmap");
    return Mapeo(p, bytes);
}

Resultado<Mapeo> mapear_sellada(int fd, size_t bytes) {
    const int sellos = ::fcntl(fd, F_GET_SEALS);
    constexpr int necesarios = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    if (sellos < 0 || (sellos & necesarios) != necesarios) return Fallo{"the picture memory is not sealed"};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != bytes)
        return Fallo{"the picture memory has the wrong size"};
    // Only reached after the checks, so even empty memory must be sealed and the right size.
    if (bytes == 0) return Mapeo();
    // Mapped in on the pool's thread, not page by page where the GUI thread
    // uploads the texture.
    void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return fallo_de("mmap");
    return Mapeo(p, bytes);
}

Resultado<Mapeo> mapear_archivo(int fd, uint64_t maximo) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fallo_de("fstat");
    if (!S_ISREG(st.st_mode)) return Fallo{"Not a regular file"};
    if (uint64_t(st.st_size) > maximo) return Fallo{std::strerror(EFBIG)};
    if (st.st_size == 0) return Mapeo();
    const size_t bytes = size_t(st.st_size);
    void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return fallo_de("mmap");
    return Mapeo(p, bytes);
}

Resultado<Nada> limitar_memoria(uint64_t bytes) {
    // Soft and hard limits are both set, so the process cannot raise them again later without
    // privilege.
    rlimit l{rlim_t(bytes), rlim_t(bytes)};
    if (::setrlimit(RLIMIT_DATA, &l) != 0) return fallo_de("setrlimit");
    return Nada{};
}

Resultado<Nada> limitar_cpu_desde_ahora(unsigned segundos) {
    rusage u{};
    if (::getrusage(RUSAGE_SELF, &u) != 0) return fallo_de("getrusage");
    // With 2.7 s user and 0.4 s system time this is 2 + 0 + 1 = 3; with segundos 10 the soft limit
    // becomes 13 s, past which SIGXCPU is sent.
    const rlim_t usado = rlim_t(u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1);
    rlimit l{};
    if (::getrlimit(RLIMIT_CPU, &l) != 0) return fallo_de("getrlimit");
    l.rlim_cur = usado + segundos;
    // setrlimit refuses a soft limit above the hard one, so it is capped there.
    if (l.rlim_max != RLIM_INFINITY && l.rlim_cur > l.rlim_max) l.rlim_cur = l.rlim_max;
    if (::setrlimit(RLIMIT_CPU, &l) != 0) return fallo_de("setrlimit");
    return Nada{};
}

Resultado<Nada> morir_con_el_padre() {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return fallo_de("prctl");
    // Checked after prctl: a parent that dies before the call has already left this child to init,
    // and no signal would come.
    if (::getppid() == 1) ::_exit(0);
    return Nada{};
}

void soltar_paginas_de_archivo() {
    // If the file cannot be opened, getline fails at once and nothing is released.
    std::ifstream f("/proc/self/smaps");
    std::string linea;
    uintptr_t inicio = 0, fin = 0;
    bool candidata = false;
    // Each mapping's header line comes first, its "Anonymous:" count later.
    while (std::getline(f, linea)) {
        unsigned long a = 0, b = 0, inodo = 0;
        char permisos[5] = {};
        // Only a mapping's header line ("start-end perms offset dev inode path") fills all four
        // fields; the two %*s skip offset and device, and a line like "Rss: 12 kB" matches
        // nothing.
        if (std::sscanf(linea.c_str(), "%lx-%lx %4s %*s %*s %lu", &a, &b, permisos, &inodo) == 4) {
            inicio = a;
            fin = b;
            // File-backed and never writable: nothing in it can differ from the file.
            candidata = inodo != 0 && permisos[1] != 'w' && permisos[3] == 'p';
            continue;
        }
        unsigned long anonimas = 0;
        if (candidata && std::sscanf(linea.c_str(), "Anonymous: %lu", &anonimas) == 1) {
            // A read-only page written before (relocations, then made read-only) is anonymous: keep those.
            if (anonimas == 0) ::madvise(reinterpret_cast<void*>(inicio), fin - inicio, MADV_DONTNEED);
            candidata = false;
        }
    }
}

}  // namespace talmira::procesos
