// Reading a bill body into typed records with exact decimals, against
// RapidJSON building its DOM from the same bytes.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "cuentas_ejemplo.h"
#include "modelo/cuerpo.h"
#include "modelo/metodos.h"

namespace {

using talmira::cuenta_de_tamano;

void BM_LeerCuenta(benchmark::State& estado) {
    const std::string cuerpo = cuenta_de_tamano(static_cast<size_t>(estado.range(0)));
    for (auto _ : estado) {
        auto r = talmira::json_a_cuerpo<talmira::InfCuenta>(cuerpo);
        if (!r.ok()) estado.SkipWithError("the body did not read");
        benchmark::DoNotOptimize(r);
    }
    estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations() * cuerpo.size()));
}

void BM_RapidJsonDom(benchmark::State& estado) {
    const std::string cuerpo = cuenta_de_tamano(static_cast<size_t>(estado.range(0)));
    for (auto _ : estado) {
        rapidjson::Document d;
        d.Parse(cuerpo.data(), cuerpo.size());
        if (d.HasParseError()) estado.SkipWithError("RapidJSON refused the body");
        benchmark::DoNotOptimize(d);
    }
    estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations() * cuerpo.size()));
}

// The whole path of `leer_cuerpo --lote` for one request: the message as read
// from its input (method, TAB, body copied in), split, read and answered.
// Beside BM_LeerCuenta it shows what the frame adds to the reading.
void BM_LoteCompleto(benchmark::State& estado) {
    const std::string cuerpo = cuenta_de_tamano(static_cast<size_t>(estado.range(0)));
    for (auto _ : estado) {
        std::string mensaje;
        mensaje.reserve(7 + cuerpo.size());
        mensaje.append("cuenta\t");
        mensaje.append(cuerpo);
        std::string r = talmira::responder_sin_efectos(std::move(mensaje));
        if (r[0] != '1') estado.SkipWithError("the body did not read");
        benchmark::DoNotOptimize(r);
    }
    estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations() * cuerpo.size()));
}

BENCHMARK(BM_LeerCuenta)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJsonDom)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoteCompleto)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
