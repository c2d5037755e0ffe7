// Reply latency of the till service on loopback: a "cuenta" of a 50-line bill
// and a "config", from 1 till and from 64 tills at once. Every request is timed
// on its own; median and 99th percentile are reported as counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/estado/aplicacion.h"
#include "app/servicio/servidor.h"
#include "plataforma/sistema/red.h"

namespace talmira {
namespace {

using Reloj = std::chrono::steady_clock;

// Measures the till service's reply times over loopback TCP. The first call to servicio() starts
// one listener in a detached thread and blocks until it reports its port; every benchmark after
// that shares it. For each iteration, medir opens one Till connection per simulated till with the
// timer paused, then runs one thread per till, each sending PETICIONES_POR_TILL requests and
// timing each one. The threads merge their timings and failure counts under a mutex, and after the
// run the pooled timings are sorted and reported as counters.
struct Servicio {
    Aplicacion app = Aplicacion::crear();
    uint16_t puerto = 0;
};

// One listener for the whole run, on a free loopback port.
Servicio& servicio() {
    // Built once, even if several benchmarks race to the first call; the Servicio is never freed,
    // so it outlives the detached listener.
    static Servicio* s = [] {
        auto* nuevo = new Servicio;
        auto listo = std::make_shared<std::promise<uint16_t>>();
        OpcionesServidor op;
        op.direccion = "127.0.0.1";
        op.puerto = 0;
        // Port 0 lets the system pick a free port; get() below waits for this callback, so no Till
        // connects before the listener is bound.
        op.al_escuchar = [listo](uint16_t p) { listo->set_value(p); };
        std::thread(servidor_tcp_con, nuevo->app, op).detach();
        nuevo->puerto = listo->get_future().get();
        return nuevo;
    }();
    return *s;
}

std::string cuenta_de_50_lineas() {
    std::string c = R"({"nom":"Mesa 12","cerrado":false,"partidas":[)";
    for (int i = 0; i < 50; ++i) {
        if (i) c += ",";
        c += R"({"cant":2,"nom":"Producto )" + std::to_string(i) +
             R"(","pu":"12.50","subtotal":"25.00","notas":[],"descuentos":[],"sup_parts":[]})";
    }
    c += R"(],"descuentos":[],"desc_glob":0,"srvex":0,"total":"1250.00","cambio":0})";
    return c;
}

// A constructor that cannot connect throws, which ends the benchmark run instead of timing a dead
// connection.
class Till {
public:
    explicit Till(uint16_t puerto) {
        auto s = conectar_tcp("127.0.0.1", puerto);
        if (!s) throw std::runtime_error(s.error());
        s_ = std::move(s).valor();
    }
    // Sends one framed request and waits for the whole reply.
    bool peticion(const std::string& trama) {
        for (std::string_view resto = trama; !resto.empty();) {
            auto n = s_.enviar(resto.data(), resto.size());
            if (!n) return false;
            resto.remove_prefix(n.valor());
        }
        char buf[256];
        for (;;) {
            auto n = s_.recibir(buf, sizeof buf);
            if (!n || n.valor() == 0) return false;
            // A reply counts as complete when the chunk just read ends in 0x17, and as a success
            // when that chunk starts with '1'.
            if (buf[n.valor() - 1] == '\x17') return buf[0] == '1';
        }
    }

private:
    Socket s_;
};

constexpr int PETICIONES_POR_TILL = 100;

void medir(benchmark::State& state, const std::vector<std::string>& tramas) {
    Servicio& s = servicio();
    const int tills = static_cast<int>(state.range(0));
    std::vector<double> latencias;
    std::mutex cerrojo;
    int64_t fallos = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.app.mensajes.bloquear()->clear();  // no GUI here to expire them
        std::vector<Till> conexiones;
        // Connecting happens with the timer paused, so it is left out of the timings; the
        // connections close when the vector leaves scope at the end of the iteration.
        for (int k = 0; k < tills; ++k) conexiones.emplace_back(s.puerto);
        state.ResumeTiming();

        std::vector<std::thread> hilos;
        for (int k = 0; k < tills; ++k) {
            hilos.emplace_back([&, k] {
                std::vector<double> propias;
                propias.reserve(PETICIONES_POR_TILL);
                int64_t mal = 0;
                for (int i = 0; i < PETICIONES_POR_TILL; ++i) {
                    const auto t0 = Reloj::now();
                    // Each till cycles through the frames: with the two config frames, even
                    // requests send 1.5 and odd ones send 2.0.
                    const bool ok = conexiones[k].peticion(tramas[static_cast<size_t>(i) % tramas.size()]);
                    const auto t1 = Reloj::now();
                    // A failed request still adds its time, so the percentiles include failures.
                    mal += !ok;
                    propias.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                }
                std::lock_guard<std::mutex> g(cerrojo);
                latencias.insert(latencias.end(), propias.begin(), propias.end());
                fallos += mal;
            });
        }
        for (auto& h : hilos) h.join();
    }
    std::sort(latencias.begin(), latencias.end());
    const auto percentil = [&](double p) {
        // The index is p·(n−1), truncated: with 100 timings, p = 0.99 gives 98.01, so index 98,
        // and p = 0.5 gives index 49.
        return latencias.empty() ? 0.0 : latencias[static_cast<size_t>(p * static_cast<double>(latencias.size() - 1))];
    };
    state.counters["mediana_us"] = percentil(0.5);
    state.counters["p99_us"] = percentil(0.99);
    // The timings pile up across every iteration, and kIsRate divides their count by the elapsed
    // time, which is wall time because of UseRealTime.
    state.counters["respuestas_por_s"] =
        benchmark::Counter(static_cast<double>(latencias.size()), benchmark::Counter::kIsRate);
    state.counters["fallos"] = static_cast<double>(fallos);
}

void BM_cuenta_50_lineas(benchmark::State& state) {
    static const std::vector<std::string> tramas{"cuenta\t" + cuenta_de_50_lineas() + "\x17"};
    medir(state, tramas);
}

void BM_config(benchmark::State& state) {
    // Alternating values: every request is a change (store, flag, message).
    static const std::vector<std::string> tramas{"config\t[1.5,20]\x17", "config\t[2.0,20]\x17"};
    medir(state, tramas);
}

// Wall time is used because the work runs in the per-till threads, not in the benchmark's own
// thread.
BENCHMARK(BM_cuenta_50_lineas)->ArgName("tills")->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_config)->ArgName("tills")->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talmira

BENCHMARK_MAIN();
