// Memory and latency of the till service under hostile load, on loopback:
//   1. 150 connections each send a 1 MiB body of 0x01 bytes (a 6 MiB error
//      reply) and never read it;
//   2. 100 connections at once each send 64 MiB without a terminator;
//   3. 8 connections send invalid 16 MiB "config" bodies in a loop while a
//      till sends a valid "config" every 50 ms.
// Prints resident memory before, at the peak and after each load, and the
// till's slowest "config" reply in the third.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/aplicacion.h"
#include "app/servidor.h"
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

}  // namespace

int main() {
    fijar_bloques_grandes_aparte();  // as servidor_tcp does at start
    Aplicacion app = Aplicacion::crear();
    auto listo = std::make_shared<std::promise<uint16_t>>();
    OpcionesServidor op;
    op.direccion = "127.0.0.1";
    op.puerto = 0;
    op.espera_red = 5s;
    op.al_escuchar = [listo](uint16_t p) { listo->set_value(p); };
    std::thread(servidor_tcp_con, app, op).detach();
    const uint16_t puerto = listo->get_future().get();

    {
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
        std::printf("150 x 1 MiB de 0x01 sin leer la respuesta: RSS %zu -> pico %zu -> %zu MiB\n", antes, pico,
                    rss_mib());
    }
    {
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
        std::printf("100 inundaciones de 64 MiB sin terminador: RSS %zu -> pico %zu -> %zu MiB\n", antes, pico,
                    rss_mib());
    }
    {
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
        auto till = conectar_tcp("127.0.0.1", puerto);
        nanoseconds peor{0};
        for (int i = 0; i < 100 && till; ++i) {
            const std::string t = trama("config", R"({"factor_zoom":1.5,"tiempo_trans_seg":)" + std::to_string(30 + i) + "}");
            const auto t0 = steady_clock::now();
            enviar_todo(till.valor(), t);
            char buf[64];
            for (;;) {
                auto n = till->recibir(buf, sizeof buf);
                if (!n || n.valor() == 0 || buf[n.valor() - 1] == '\x17') break;
            }
            peor = std::max(peor, duration_cast<nanoseconds>(steady_clock::now() - t0));
            std::this_thread::sleep_for(50ms);
        }
        fin = true;
        for (auto& m : malos) m.join();
        std::printf("\"config\" de un till junto a 8 conexiones con cuerpos de 16 MiB no validos: la mas lenta %.1f ms\n",
                    duration<double, std::milli>(peor).count());
    }
    std::fflush(nullptr);
    std::_Exit(0);
}
