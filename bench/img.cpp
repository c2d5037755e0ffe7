// Loading 1920x1080 pictures (JPEG, PNG, WebP) and what the GUI thread sees
// of them: the first rotation step's own time, a list's first picture on
// screen, the longest gap between frames while decoders hang or take long,
// ten pictures side by side against one, and the round trip to a decoder
// against decoding in this process. Written against what the rotation and
// the pool offered before their decoding became asynchronous too, so that
// the same file measures both.

#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/estado/aplicacion.h"
#include "app/rotacion/rotacion.h"
#include "app/estado/temporizador.h"
#include "librerias/img/grupo_decodificadores.h"
#include "librerias/img/img.h"

namespace {

namespace fs = std::filesystem;

constexpr int ANCHO = 1920, ALTO = 1080;
const char* const EXTENSIONES[] = {"jpg", "png", "webp"};

// Something like a photo: smooth gradients with fine noise, so the encoders
// work about as hard as on real pictures.
std::vector<uint8_t> foto(uint32_t semilla) {
    std::vector<uint8_t> rgb(size_t(ANCHO) * ALTO * 3);
    uint32_t x32 = semilla * 2654435761u + 1;
    for (int y = 0; y < ALTO; ++y)
        for (int x = 0; x < ANCHO; ++x) {
            x32 ^= x32 << 13;
            x32 ^= x32 >> 17;
            x32 ^= x32 << 5;
            const int ruido = int(x32 & 15) - 8;
            uint8_t* p = &rgb[(size_t(y) * ANCHO + x) * 3];
            const double s = std::sin((x + semilla * 97) * 0.004) * std::cos(y * 0.006);
            p[0] = uint8_t(std::clamp(int(128 + 100 * s) + ruido, 0, 255));
            p[1] = uint8_t(std::clamp(x * 255 / ANCHO + ruido, 0, 255));
            p[2] = uint8_t(std::clamp(y * 255 / ALTO + ruido, 0, 255));
        }
    return rgb;
}

void escribir(const fs::path& ruta, const std::string& ext, const std::vector<uint8_t>& rgb) {
    if (ext == "webp") {
        uint8_t* salida = nullptr;
        const size_t n = WebPEncodeRGB(rgb.data(), ANCHO, ALTO, ANCHO * 3, 80, &salida);
        std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(salida), std::streamsize(n));
        WebPFree(salida);
        return;
    }
    OIIO::ImageSpec spec(ANCHO, ALTO, 3, OIIO::TypeDesc::UINT8);
    if (ext == "jpg") spec.attribute("CompressionQuality", 90);
    auto out = OIIO::ImageOutput::create(ext == "jpg" ? "jpeg" : "png");
    if (!out || !out->open(ruta.string(), spec) || !out->write_image(OIIO::TypeDesc::UINT8, rgb.data())) {
        std::fprintf(stderr, "could not write %s\n", ruta.c_str());
        std::exit(1);
    }
    out->close();
}

fs::path carpeta_ejecutable() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Ten pictures of each format in data/p/fndback/ beside the binary, removed at exit.
struct Archivos {
    Archivos() {
        fs::remove_all(carpeta_ejecutable() / "data");
        fs::create_directories(carpeta_ejecutable() / "data" / "p" / "fndback");
        for (uint32_t i = 0; i < 10; ++i) {
            const auto rgb = foto(i);
            for (const char* ext : EXTENSIONES) escribir(ruta(ext, i), ext, rgb);
        }
    }
    ~Archivos() { fs::remove_all(carpeta_ejecutable() / "data"); }
    static std::string nombre(const std::string& ext, uint32_t i) { return "foto" + std::to_string(i) + "." + ext; }
    static fs::path ruta(const std::string& ext, uint32_t i) {
        return carpeta_ejecutable() / "data" / "p" / "fndback" / nombre(ext, i);
    }
};

const Archivos& archivos() {
    static Archivos a;
    return a;
}

class TexturaNula : public talmira::Textura {
public:
    TexturaNula(int w, int h) : Textura(1, w, h) {}
};

// Stands for the window: makes no GPU texture, so only reading and decoding count.
class LienzoNulo : public talmira::LienzoImagenes {
public:
    std::shared_ptr<talmira::Textura> crear_textura(const std::string&, int ancho, int alto,
                                                    const uint8_t* rgba) override {
        benchmark::DoNotOptimize(rgba[0]);
        return std::make_shared<TexturaNula>(ancho, alto);
    }
    void pintar(const talmira::Textura&, const talmira::Rect&) override { ++pintadas; }
    uint64_t pintadas = 0;
};

void BM_CargarImagen(benchmark::State& estado) {
    archivos();
    const std::string ext = EXTENSIONES[estado.range(0)];
    const std::string ruta = Archivos::ruta(ext, 0).string();
    estado.SetLabel(ext + ", " + std::to_string(fs::file_size(ruta) / 1024) + " KiB");
    for (auto _ : estado) {
        auto r = talmira::cargar_imagen(ruta);
        if (!r.ok()) estado.SkipWithError(r.error().c_str());
        benchmark::DoNotOptimize(r);
    }
}

const std::string DECODIFICADOR = TALMIRA_DIR_BUILD "/talmira_decodificador";
const std::string DE_PRUEBA = TALMIRA_DIR_BUILD "/talmira_decodificador_prueba";

// The pool with `procesos` decoders, all started before the timing (again
// if they rested long enough to end).
talmira::GrupoDecodificadores& pool(unsigned procesos) {
    static std::map<unsigned, std::unique_ptr<talmira::GrupoDecodificadores>> pools;
    archivos();
    auto& p = pools[procesos];
    if (!p) p = std::make_unique<talmira::GrupoDecodificadores>(DECODIFICADOR, procesos);
    const std::string una = Archivos::ruta("png", 0).string();
    p->decodificar(std::vector<talmira::PeticionImagen>(procesos, talmira::PeticionImagen{una, {}}));
    return *p;
}

using Reloj = std::chrono::steady_clock;

double ms_desde(Reloj::time_point t) { return std::chrono::duration<double, std::milli>(Reloj::now() - t).count(); }

// A list of `n` keys over the ten pictures of a format, each key with its own
// spelling and hash, so that every one is a picture of its own to load. The
// bill's set reaches the same files through "..".
std::vector<talmira::InfoPic> lista_de(const std::string& ext, int n, const std::string& carpeta = "fndback/") {
    std::vector<talmira::InfoPic> lista;
    for (int i = 0; i < n; ++i) {
        std::string prefijo = carpeta == "fndback/" ? "" : "../fndback/";
        for (int k = 0; k < i / 10; ++k) prefijo += "./";
        lista.push_back({carpeta, prefijo + Archivos::nombre(ext, uint32_t(i % 10)), "", "h" + std::to_string(i)});
    }
    return lista;
}

// Frames as the window runs them (the due test, the step when due, the
// paint) until the canvas paints a picture, a frame at least every 1 ms.
void cuadros_hasta_pintar(talmira::Aplicacion& app, LienzoNulo& lienzo, const talmira::Rect& r) {
    const uint64_t antes = lienzo.pintadas;
    while (lienzo.pintadas == antes) {
        talmira::dibujar_imagenes(app, lienzo, r);
        if (lienzo.pintadas == antes) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The GUI thread's share of the first step over ten pictures of a format:
// the step itself, which until now loaded the whole set.
void BM_PrimerPasoDiezImagenes(benchmark::State& estado) {
    archivos();
    const std::string ext = EXTENSIONES[estado.range(0)];
    const unsigned procesos = estado.range(1) ? talmira::GrupoDecodificadores::procesos_por_defecto() : 1;
    estado.SetLabel(ext + (procesos == 1 ? ", one decoder" : ", " + std::to_string(procesos) + " decoders"));
    const auto lista = lista_de(ext, 10);
    LienzoNulo lienzo;
    talmira::GrupoDecodificadores& p = pool(procesos);
    for (auto _ : estado) {
        estado.PauseTiming();
        talmira::Aplicacion app = talmira::Aplicacion::crear();  // empty cache
        *app.imagenes.bloquear() = lista;
        estado.ResumeTiming();
        talmira::avanzar_imagen(app, lienzo, talmira::Rect{0, 0, 1920, 1080}, &p);
    }
}

// From a list to its first picture on screen, through the process's pool as
// the display runs it (decoders started): lists of 1, 10 and 1000 keys, the
// whole window or the left half beside a bill.
void BM_PrimeraImagen(benchmark::State& estado) {
    archivos();
    const int n = int(estado.range(0));
    const float ancho = estado.range(1) ? 960.0f : 1920.0f;
    estado.SetLabel(std::to_string(n) + " keys, jpg" + (estado.range(1) ? ", beside a bill" : ""));
    talmira::GrupoDecodificadores::fijar_ejecutable_del_proceso(DECODIFICADOR);
    talmira::GrupoDecodificadores::del_proceso().decodificar(std::vector<talmira::PeticionImagen>(
        talmira::GrupoDecodificadores::procesos_por_defecto(), talmira::PeticionImagen{Archivos::ruta("jpg", 0).string(), {}}));
    const auto lista = lista_de("jpg", n, estado.range(1) ? "fndback2/" : "fndback/");
    for (auto _ : estado) {
        estado.PauseTiming();
        LienzoNulo lienzo;
        talmira::Aplicacion app = talmira::Aplicacion::crear();
        if (estado.range(1)) *app.cuenta.bloquear() = talmira::InfCuenta{};
        *app.imagenes.bloquear() = lista;
        estado.ResumeTiming();
        talmira::reiniciar_temporizador(app.ultimo_cambio);
        cuadros_hasta_pintar(app, lienzo, talmira::Rect{0, 0, ancho, 1080});
        estado.PauseTiming();
        app = talmira::Aplicacion();  // its loads let go before the next
        estado.ResumeTiming();
    }
}

// Ten pictures side by side against one, through a pool of
// procesos_por_defecto() decoders: already started, or from rest (a new
// pool, whose decoders start for the batch).
void BM_DiezALaVez(benchmark::State& estado) {
    archivos();
    const int n = int(estado.range(0));
    const bool en_reposo = estado.range(1) != 0;
    estado.SetLabel(std::to_string(n) + " jpg" + (en_reposo ? ", decoders from rest" : ", decoders started"));
    std::vector<talmira::PeticionImagen> peticiones;
    for (int i = 0; i < n; ++i)
        peticiones.push_back({Archivos::ruta("jpg", uint32_t(i)).string(), talmira::Objetivo{1920, 1080, 16384}});
    const unsigned procesos = talmira::GrupoDecodificadores::procesos_por_defecto();
    talmira::GrupoDecodificadores& iniciado = pool(procesos);
    for (auto _ : estado) {
        std::unique_ptr<talmira::GrupoDecodificadores> nuevo;
        talmira::GrupoDecodificadores* p = &iniciado;
        if (en_reposo) {
            estado.PauseTiming();
            nuevo = std::make_unique<talmira::GrupoDecodificadores>(DECODIFICADOR, procesos);
            p = nuevo.get();
            estado.ResumeTiming();
        }
        for (auto& r : p->decodificar(peticiones))
            if (!r.ok()) estado.SkipWithError(r.error().c_str());
        estado.PauseTiming();
        nuevo.reset();
        estado.ResumeTiming();
    }
}

// What the GUI thread sees of pictures that do not come back: frames run as
// fast as the window may (a frame at least every 2 ms) for eight seconds; the
// longest time between two calls of dibujar_imagenes, and the longest a
// "protector" beside it waited for the picture list.
//   0: a read that hangs (the test decoder's file that never answers) beside
//      a photo, a step every second;
//   1: an SVG that takes half a minute to render, listed under 64 spellings
//      each with its own hash, a step every second;
//   2: 64 spellings of a photo with fresh hashes five times a second, as a
//      hostile host sends them, each list a step.
void BM_HuecoEntreCuadros(benchmark::State& estado) {
    archivos();
    const int caso = int(estado.range(0));
    const char* const nombres[] = {"a read that hangs", "slow SVG under 64 spellings", "64 fresh hashes 5 times a second"};
    estado.SetLabel(nombres[caso]);
    const fs::path carpeta = carpeta_ejecutable() / "data" / "p" / "fndback";
    std::ofstream(carpeta / "fallo_cuelga.ff", std::ios::binary) << std::string("farbfeld\0\0\0\1\0\0\0\1", 16) << std::string(8, '\xff');
    std::ofstream(carpeta / "lento.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="1920" height="1080"><filter id="f">)"
        << R"(<feTurbulence baseFrequency="0.01" numOctaves="1000"/></filter>)"
        << R"x(<rect width="1920" height="1080" filter="url(#f)"/></svg>)x";
    talmira::GrupoDecodificadores::fijar_ejecutable_del_proceso(caso == 0 ? DE_PRUEBA : DECODIFICADOR);
    auto grafias = [&](const std::string& nom, int ronda) {
        std::vector<talmira::InfoPic> l;
        std::string prefijo;
        for (int i = 0; i < 64; ++i, prefijo += "./")
            l.push_back({"fndback/", prefijo + nom, "", "r" + std::to_string(ronda) + "h" + std::to_string(i)});
        return l;
    };
    for (auto _ : estado) {
        LienzoNulo lienzo;
        talmira::Aplicacion app = talmira::Aplicacion::crear();
        app.config.bloquear()->tiempo_trans_seg = 1;
        if (caso == 0)
            *app.imagenes.bloquear() = {{"fndback/", "fallo_cuelga.ff", "", "1"}, {"fndback/", Archivos::nombre("jpg", 0), "", "1"}};
        else
            *app.imagenes.bloquear() = grafias(caso == 1 ? "lento.svg" : Archivos::nombre("jpg", 0), 0);
        talmira::reiniciar_temporizador(app.ultimo_cambio);
        std::atomic<bool> fin{false};
        double espera_lista = 0;
        std::thread protector;
        if (caso == 2)
            protector = std::thread([&, copia = app] {
                for (int ronda = 1; !fin.load(); ++ronda) {
                    auto nueva = grafias(Archivos::nombre("jpg", 0), ronda);
                    const auto t = Reloj::now();
                    *copia.imagenes.bloquear() = std::move(nueva);
                    espera_lista = std::max(espera_lista, ms_desde(t));
                    talmira::reiniciar_temporizador(copia.ultimo_cambio);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
        double hueco = 0;
        uint64_t cuadros = 0;
        const auto inicio = Reloj::now();
        auto anterior = inicio;
        while (ms_desde(inicio) < 8000) {
            talmira::dibujar_imagenes(app, lienzo, talmira::Rect{0, 0, 1920, 1080});
            ++cuadros;
            const auto ahora = Reloj::now();
            hueco = std::max(hueco, std::chrono::duration<double, std::milli>(ahora - anterior).count());
            anterior = ahora;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        fin = true;
        if (protector.joinable()) protector.join();
        estado.counters["longest_gap_ms"] = hueco;
        estado.counters["frames"] = double(cuadros);
        estado.counters["protector_wait_ms"] = espera_lista;
        estado.counters["painted"] = double(lienzo.pintadas);
    }
    talmira::GrupoDecodificadores::fijar_ejecutable_del_proceso(DECODIFICADOR);
}

// The cost of the round trip: a 16 x 16 farbfeld picture decoded here and in
// a decoder (request, decode, shared memory, reply, mapping).
void BM_IdaYVuelta(benchmark::State& estado) {
    const fs::path ruta = carpeta_ejecutable() / "ida_y_vuelta.ff";
    {
        std::string b = "farbfeld";
        for (int k = 0; k < 2; ++k) b += std::string("\0\0\0\x10", 4);
        b += std::string(16 * 16 * 8, '\x7f');
        std::ofstream(ruta, std::ios::binary) << b;
    }
    const bool en_proceso = estado.range(0) == 0;
    estado.SetLabel(en_proceso ? "cargar_imagen here" : "through a decoder");
    talmira::GrupoDecodificadores& p = pool(1);
    for (auto _ : estado) {
        if (en_proceso) {
            auto r = talmira::cargar_imagen(ruta.string());
            if (!r.ok()) estado.SkipWithError(r.error().c_str());
            benchmark::DoNotOptimize(r);
        } else {
            auto r = p.decodificar(talmira::PeticionImagen{ruta.string(), {}});
            if (!r.ok()) estado.SkipWithError(r.error().c_str());
            benchmark::DoNotOptimize(r);
        }
    }
    fs::remove(ruta);
}

BENCHMARK(BM_CargarImagen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimerPasoDiezImagenes)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrimeraImagen)->Args({1, 0})->Args({10, 0})->Args({1000, 0})->Args({1, 1})->Args({10, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiezALaVez)->ArgsProduct({{1, 10}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HuecoEntreCuadros)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdaYVuelta)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
