// Memory, threads and a till's service under hostile load, on loopback (the
// service in this process, its fixed limits). Each load by name, all by default:
//   respuestas    150 connections each send a 1 MiB body of 0x01 bytes (a
//                 6 MiB error reply) and never read it;
//   inundaciones  100 connections at once each send 64 MiB without a terminator;
//   config        8 connections send invalid 16 MiB "config" bodies in a loop
//                 while a till sends a valid "config" every 50 ms;
//   presupuesto   16 connections of one host each send "cuenta", TAB and
//                 8 MiB + 1 KiB without a terminator and then a byte every 2 s
//                 (within the receive time-out), while a till of another host
//                 sends 20 small bills and one of 15 MiB;
//   ranuras       520 connections of one host each send a byte every 0.5 s and
//                 reopen when cut, while three tills of other hosts send: a bill
//                 every 3 s on one connection, two 1.2 MiB bills in 64 KiB pieces
//                 a second apart, a bill a second on a new connection each;
//   hilos         the picture list held (a long rotation step) while one host
//                 opens 3000 connections that each send a "protector", and a
//                 till of another host sends 10 bills.
// Prints resident memory before, at the peak and after each load, and the
// tills' served fraction and reply times. The clients are plain sockets bound
// to addresses of 127.0.0.0/8, so that each host has its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/estado/aplicacion.h"
#include "app/servicio/servidor.h"
#include "cuentas_ejemplo.h"
#include "plataforma/sistema/red.h"
#include "plataforma/sistema/sistema.h"

namespace {

using namespace talmira;
using namespace std::chrono;
using namespace std::chrono_literals;

constexpr size_t MiB = size_t{1} << 20;

size_t rss_mib() { return memoria_residente() / MiB; }

template <class F>
size_t pico_mib(F carga) {
    std::atomic<bool> fin{false};
    std::atomic<size_t> pico{rss_mib()};
    std::thread muestreo([&] {
        while (!fin) {
            pico = std::max(pico.load(), rss_mib());
            std::this_thread::sleep_for(5ms);
        }
    });
    carga();
    fin = true;
    muestreo.join();
    return pico;
}

void enviar_todo(const Socket& s, std::string_view datos) {
    while (!datos.empty()) {
        auto n = s.enviar(datos.data(), datos.size());
        if (!n) return;
        datos.remove_prefix(n.valor());
    }
}

std::string trama(std::string_view cabecera, std::string_view cuerpo) {
    return std::string(cabecera) + "\t" + std::string(cuerpo) + "\x17";
}

// A host of the shop network: plain sockets bound to its own loopback address.
namespace host {

int conectar(const char* origen, uint16_t puerto, int espera_s = 10) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, origen, &local.sin_addr);
    sockaddr_in destino{};
    destino.sin_family = AF_INET;
    destino.sin_port = htons(puerto);
    destino.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) != 0) {
        ::close(s);
        return -1;
    }
    timeval espera{espera_s, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &espera, sizeof espera);
    return s;
}

bool enviar(int s, std::string_view datos) {
    while (!datos.empty()) {
        const ssize_t n = ::send(s, datos.data(), datos.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        datos.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The reply up to its terminator; empty when the display shut the connection
// (or nothing came within the receive time-out).
std::string respuesta(int s) {
    std::string r;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) return {};
        r.append(buf, static_cast<size_t>(n));
        if (r.back() == '\x17') return r;
    }
}

// Whether the display ended the connection, without waiting.
bool cortada(int s) {
    char c;
    const ssize_t n = ::recv(s, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace host

const std::string OK = "1\t\"Ok\"\x17";

// The tills' side of a load: how many requests got "Ok", and in how long.
struct Servicio {
    std::mutex m;
    int pedidas = 0;
    std::vector<double> ms;  // of the requests served

    void anotar(bool servida, steady_clock::time_point desde) {
        std::lock_guard<std::mutex> g(m);
        ++pedidas;
        if (servida) ms.push_back(duration<double, std::milli>(steady_clock::now() - desde).count());
    }
    void imprimir(const char* que) {
        std::lock_guard<std::mutex> g(m);
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) {
            std::printf("  %s: 0 de %d servidas\n", que, pedidas);
            return;
        }
        std::printf("  %s: %zu de %d servidas; respuesta mediana %.1f ms, maxima %.1f ms\n", que, ms.size(), pedidas,
                    ms[ms.size() / 2], ms.back());
    }
};

// One request on its own new connection.
void pedir_en_conexion_nueva(const char* origen, uint16_t puerto, const std::string& t, Servicio& servicio) {
    const auto t0 = steady_clock::now();
    const int s = host::conectar(origen, puerto);
    const bool ok = s >= 0 && host::enviar(s, t) && host::respuesta(s) == OK;
    servicio.anotar(ok, t0);
    if (s >= 0) ::close(s);
}

size_t contar_en(const char* carpeta) {
    size_t n = 0;
    std::error_code e;
    for (auto it = std::filesystem::directory_iterator(carpeta, e); !e && it != std::filesystem::directory_iterator();
         it.increment(e))
        ++n;
    return n;
}

void respuestas(uint16_t puerto) {
    const size_t antes = rss_mib();
    const std::string t = trama("cuenta", std::string(MiB, '\x01'));
    std::vector<Socket> tills;
    const size_t pico = pico_mib([&] {
        for (int i = 0; i < 150; ++i) {
            auto s = conectar_tcp("127.0.0.1", puerto);
            if (!s) break;
            enviar_todo(s.valor(), t);
            tills.push_back(std::move(s).valor());
        }
        std::this_thread::sleep_for(3s);
    });
    tills.clear();
    std::this_thread::sleep_for(7s);  // the stalled replies end by their 5 s send time-out
    std::printf("150 x 1 MiB de 0x01 sin leer la respuesta: RSS %zu -> pico %zu -> %zu MiB\n", antes, pico, rss_mib());
}

void inundaciones(uint16_t puerto) {
    const size_t antes = rss_mib();
    const std::string trozo(MiB, '{');
    const size_t pico = pico_mib([&] {
        std::vector<std::thread> hilos;
        for (int i = 0; i < 100; ++i) {
            hilos.emplace_back([&] {
                auto s = conectar_tcp("127.0.0.1", puerto);
                if (!s) return;
                for (size_t enviado = 0; enviado < 64 * MiB;) {
                    auto n = s->enviar(trozo.data(), trozo.size());
                    if (!n) break;
                    enviado += n.valor();
                }
            });
        }
        for (auto& h : hilos) h.join();
        std::this_thread::sleep_for(1s);
    });
    std::this_thread::sleep_for(1s);
    std::printf("100 inundaciones de 64 MiB sin terminador: RSS %zu -> pico %zu -> %zu MiB\n", antes, pico, rss_mib());
}

void config(uint16_t puerto) {
    const std::string malo = R"({"factor_zoom":")" + std::string(16 * MiB - 64, 'x') + R"(","tiempo_trans_seg":"x"})";
    std::atomic<bool> fin{false};
    std::vector<std::thread> malos;
    for (int i = 0; i < 8; ++i) {
        malos.emplace_back([&] {
            auto s = conectar_tcp("127.0.0.1", puerto);
            if (!s) return;
            std::vector<char> buf(1 << 16);
            while (!fin) {
                enviar_todo(s.valor(), trama("config", malo));
                for (;;) {
                    auto n = s->recibir(buf.data(), buf.size());
                    if (!n || n.valor() == 0) return;
                    if (buf[n.valor() - 1] == '\x17') break;
                }
            }
        });
    }
    std::this_thread::sleep_for(500ms);
    // The till of the same host as the bad bodies; it connects again when cut.
    Servicio till;
    int s = -1;
    for (int i = 0; i < 100; ++i) {
        const std::string t = trama("config", R"({"factor_zoom":1.5,"tiempo_trans_seg":)" + std::to_string(30 + i) + "}");
        if (s < 0) s = host::conectar("127.0.0.1", puerto);
        const auto t0 = steady_clock::now();
        const bool ok = s >= 0 && host::enviar(s, t) && host::respuesta(s) == OK;
        till.anotar(ok, t0);
        if (!ok && s >= 0) {
            ::close(s);
            s = -1;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (s >= 0) ::close(s);
    fin = true;
    for (auto& m : malos) m.join();
    std::printf("8 conexiones envian cuerpos \"config\" de 16 MiB no validos:\n");
    till.imprimir("\"config\" de un till del mismo host cada 50 ms");
}

void presupuesto(uint16_t puerto) {
    const size_t antes = rss_mib();
    std::vector<int> retienen;
    Servicio pequenas, grande;
    const size_t pico = pico_mib([&] {
        const std::string cabeza = "cuenta\t" + std::string(8 * MiB + 1024, 'x');
        for (int i = 0; i < 16; ++i) {
            const int s = host::conectar("127.0.0.3", puerto);
            if (s >= 0 && host::enviar(s, cabeza)) retienen.push_back(s);
        }
        std::atomic<bool> fin{false};
        std::thread goteo([&] {
            while (!fin) {
                for (int s : retienen) host::enviar(s, "x");
                for (int i = 0; i < 200 && !fin; ++i) std::this_thread::sleep_for(10ms);
            }
        });
        std::this_thread::sleep_for(1s);  // all of it read and held
        const std::string bill = trama("cuenta", cuenta_de_tamano(2000));
        for (int i = 0; i < 20; ++i) {
            pedir_en_conexion_nueva("127.0.0.2", puerto, bill, pequenas);
            std::this_thread::sleep_for(100ms);
        }
        pedir_en_conexion_nueva("127.0.0.2", puerto, trama("cuenta", cuenta_de_tamano(15 * MiB)), grande);
        fin = true;
        goteo.join();
    });
    size_t cortadas = 0;
    for (int s : retienen) cortadas += host::cortada(s);
    for (int s : retienen) ::close(s);
    std::this_thread::sleep_for(1s);
    std::printf("16 conexiones de un host retienen 8 MiB + 1 KiB sin terminador: RSS %zu -> pico %zu -> %zu MiB; "
                "%zu de %zu cortadas\n",
                antes, pico, rss_mib(), cortadas, retienen.size());
    pequenas.imprimir("cuenta de 2 KB de otro host, conexion nueva cada una");
    grande.imprimir("cuenta de 15 MiB de otro host");
}

void ranuras(uint16_t puerto) {
    std::atomic<bool> fin{false};
    std::atomic<int> reabiertas{0};
    std::thread atacante([&] {
        std::vector<int> s(520, -1);
        while (!fin) {
            const auto vuelta = steady_clock::now();
            for (int& c : s) {
                if (c >= 0 && (host::cortada(c) || !host::enviar(c, "c"))) {
                    ::close(c);
                    c = -1;
                    reabiertas.fetch_add(1);
                }
                if (c < 0 && (c = host::conectar("127.0.0.3", puerto)) >= 0) host::enviar(c, "c");
            }
            std::this_thread::sleep_until(vuelta + 500ms);
        }
        for (int c : s)
            if (c >= 0) ::close(c);
    });
    std::this_thread::sleep_for(2s);

    Servicio cada_3s, lentas, nuevas;
    const std::string bill = trama("cuenta", cuenta_de_tamano(2000));
    std::thread mantiene([&] {
        int s = -1;
        for (int i = 0; i < 10; ++i) {
            if (s < 0) s = host::conectar("127.0.0.2", puerto);
            const auto t0 = steady_clock::now();
            const bool ok = s >= 0 && host::enviar(s, bill) && host::respuesta(s) == OK;
            cada_3s.anotar(ok, t0);
            if (!ok && s >= 0) {
                ::close(s);
                s = -1;
            }
            std::this_thread::sleep_for(3s);
        }
        if (s >= 0) ::close(s);
    });
    std::thread lenta([&] {
        const std::string grande = trama("cuenta", cuenta_de_tamano(1200 * 1024));
        for (int i = 0; i < 2; ++i) {
            const int s = host::conectar("127.0.0.4", puerto);
            bool ok = s >= 0;
            size_t enviado = 0;
            auto t0 = steady_clock::now();
            while (ok && enviado < grande.size()) {
                const size_t n = std::min<size_t>(64 * 1024, grande.size() - enviado);
                if (enviado + n == grande.size()) t0 = steady_clock::now();
                ok = host::enviar(s, std::string_view(grande).substr(enviado, n));
                enviado += n;
                if (enviado < grande.size()) std::this_thread::sleep_for(1s);
            }
            ok = ok && host::respuesta(s) == OK;
            lentas.anotar(ok, t0);
            if (s >= 0) ::close(s);
        }
    });
    std::thread nueva([&] {
        for (int i = 0; i < 20; ++i) {
            pedir_en_conexion_nueva("127.0.0.5", puerto, bill, nuevas);
            std::this_thread::sleep_for(1s);
        }
    });
    mantiene.join();
    lenta.join();
    nueva.join();
    fin = true;
    atacante.join();
    std::printf("520 conexiones de un host con un byte cada 0.5 s (reabiertas %d veces):\n", reabiertas.load());
    cada_3s.imprimir("una cuenta cada 3 s en la misma conexion");
    lentas.imprimir("cuenta de 1.2 MiB en trozos de 64 KiB, uno por segundo (desde el ultimo trozo)");
    nuevas.imprimir("una cuenta por segundo, conexion nueva cada una");
}

void hilos(Aplicacion& app, uint16_t puerto) {
    std::this_thread::sleep_for(1s);  // the threads of earlier loads gone
    const size_t hilos_antes = hilos_del_proceso(), fds_antes = contar_en("/proc/self/fd"), antes = rss_mib();
    std::promise<void> soltar;
    std::promise<void> tomado;
    std::thread rotacion([&] {
        auto imagenes = app.imagenes.bloquear();
        tomado.set_value();
        soltar.get_future().wait();
    });
    tomado.get_future().wait();
    std::atomic<bool> fin{false};
    std::atomic<size_t> pico_hilos{0}, pico_fds{0}, pico_rss{antes};
    std::atomic<size_t> abiertas{0};  // this side's sockets, taken off the count of descriptors
    std::thread muestreo([&] {
        while (!fin) {
            pico_hilos = std::max(pico_hilos.load(), hilos_del_proceso());
            const size_t fds = contar_en("/proc/self/fd"), propias = abiertas.load();
            pico_fds = std::max(pico_fds.load(), fds > propias ? fds - propias : 0);
            pico_rss = std::max(pico_rss.load(), rss_mib());
            std::this_thread::sleep_for(10ms);
        }
    });
    std::vector<int> atacantes;
    const std::string protector = trama("protector", "[]");
    for (int i = 0; i < 3000; ++i) {
        const int s = host::conectar("127.0.0.3", puerto, 2);
        if (s < 0) continue;
        abiertas.fetch_add(1);
        atacantes.push_back(s);
        host::enviar(s, protector);
    }
    std::this_thread::sleep_for(1s);
    Servicio tills;
    const std::string bill = trama("cuenta", cuenta_de_tamano(2000));
    for (int i = 0; i < 10; ++i) {
        abiertas.fetch_add(1);
        pedir_en_conexion_nueva("127.0.0.2", puerto, bill, tills);
        abiertas.fetch_sub(1);
        std::this_thread::sleep_for(100ms);
    }
    size_t cortadas = 0;
    for (int s : atacantes) cortadas += host::cortada(s);
    const auto t0 = steady_clock::now();
    soltar.set_value();
    rotacion.join();
    for (int s : atacantes) ::close(s);
    abiertas = 0;
    while (hilos_del_proceso() > hilos_antes + 2 && steady_clock::now() - t0 < 60s) std::this_thread::sleep_for(10ms);
    const double calma_ms = duration<double, std::milli>(steady_clock::now() - t0).count();
    fin = true;
    muestreo.join();
    std::printf("3000 \"protector\" de un host mientras la lista de imagenes esta tomada: hilos +%zu, descriptores "
                "+%zu (los del servicio), RSS %zu -> pico %zu MiB; %zu cortadas; de vuelta a la calma en %.0f ms\n",
                pico_hilos - hilos_antes - 2, pico_fds > fds_antes ? pico_fds - fds_antes : 0, antes, pico_rss.load(),
                cortadas, calma_ms);
    tills.imprimir("cuenta de otro host, conexion nueva cada una");
}

}  // namespace

int main(int argc, char** argv) {
    fijar_bloques_grandes_aparte();  // as servidor_tcp does at start
    (void)elevar_limite_descriptores();
    Aplicacion app = Aplicacion::crear();
    auto listo = std::make_shared<std::promise<uint16_t>>();
    OpcionesServidor op;
    op.direccion = "127.0.0.1";
    op.puerto = 0;
    op.espera_red = 5s;
    op.al_escuchar = [listo](uint16_t p) { listo->set_value(p); };
    std::thread(servidor_tcp_con, app, op).detach();
    const uint16_t puerto = listo->get_future().get();

    std::set<std::string> cargas(argv + 1, argv + argc);
    const auto toca = [&](const char* nombre) { return cargas.empty() || cargas.count(nombre) > 0; };
    if (toca("respuestas")) respuestas(puerto);
    if (toca("inundaciones")) inundaciones(puerto);
    if (toca("config")) config(puerto);
    if (toca("presupuesto")) presupuesto(puerto);
    if (toca("ranuras")) ranuras(puerto);
    if (toca("hilos")) hilos(app, puerto);
    std::fflush(nullptr);
    std::_Exit(0);
}
