// Loading 1920x1080 pictures (JPEG, PNG, WebP), and the first rotation step
// over a set of ten of them: that step runs on the GUI thread, so the display
// waits for as long as it takes. The step decodes in the decoder processes:
// one of them (one file after the other) against the whole pool (side by
// side), and the round trip to a decoder against decoding in this process.

#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/aplicacion.h"
#include "app/rotacion.h"
#include "librerias/img/decodificacion.h"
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
    void pintar(const talmira::Textura&, const talmira::Rect&) override {}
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

// The pool with `procesos` decoders, started before the timing.
talmira::Decodificadores& pool(unsigned procesos) {
    static std::map<unsigned, std::unique_ptr<talmira::Decodificadores>> pools;
    archivos();
    auto& p = pools[procesos];
    if (!p) {
        p = std::make_unique<talmira::Decodificadores>(DECODIFICADOR, procesos);
        const std::string una = Archivos::ruta("png", 0).string();
        p->decodificar(std::vector<talmira::PeticionImagen>(procesos, talmira::PeticionImagen{una, {}}));
    }
    return *p;
}

// The first step over `n` pictures of a format, decoded by `procesos`
// decoders (1: one after the other), fitted to a rectangle of ancho x 1080.
void primer_paso(benchmark::State& estado, int n, unsigned procesos, float ancho) {
    archivos();
    const std::string ext = EXTENSIONES[estado.range(0)];
    estado.SetLabel(ext + (procesos == 1 ? ", one after the other" : ", side by side (" + std::to_string(procesos) + ")"));
    std::vector<talmira::InfoPic> lista;
    for (uint32_t i = 0; i < uint32_t(n); ++i) lista.push_back({"fndback/", Archivos::nombre(ext, i), "", "h"});
    LienzoNulo lienzo;
    talmira::Decodificadores& p = pool(procesos);
    for (auto _ : estado) {
        estado.PauseTiming();
        talmira::Aplicacion app = talmira::Aplicacion::crear();  // empty cache: every picture loads
        *app.imagenes.bloquear() = lista;
        estado.ResumeTiming();
        talmira::avanzar_imagen(app, lienzo, talmira::Rect{0, 0, ancho, 1080}, &p);
        if (app.texturas.bloquear()->size() != size_t(n)) estado.SkipWithError("a picture did not load");
    }
}

void BM_PrimerPasoDiezImagenes(benchmark::State& estado) {
    primer_paso(estado, 10, estado.range(1) ? talmira::Decodificadores::procesos_por_defecto() : 1, 1920);
}

// A bill's set beside the bill (the left half): one picture against ten.
void BM_CuentaConImagenes(benchmark::State& estado) {
    primer_paso(estado, int(estado.range(1)), talmira::Decodificadores::procesos_por_defecto(), 960);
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
    talmira::Decodificadores& p = pool(1);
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
BENCHMARK(BM_CuentaConImagenes)->ArgsProduct({{0, 1}, {1, 10}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdaYVuelta)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
