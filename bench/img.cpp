// Loading 1920x1080 pictures (JPEG, PNG, WebP), and the first rotation step
// over a set of ten of them: that step runs on the GUI thread, so the display
// freezes for as long as it takes.

#include <OpenImageIO/imageio.h>
#include <benchmark/benchmark.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/aplicacion.h"
#include "app/rotacion.h"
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

void BM_PrimerPasoDiezImagenes(benchmark::State& estado) {
    archivos();
    const std::string ext = EXTENSIONES[estado.range(0)];
    estado.SetLabel(ext);
    std::vector<talmira::InfoPic> lista;
    for (uint32_t i = 0; i < 10; ++i) lista.push_back({"fndback/", Archivos::nombre(ext, i), "", "h"});
    LienzoNulo lienzo;
    for (auto _ : estado) {
        estado.PauseTiming();
        talmira::Aplicacion app = talmira::Aplicacion::crear();  // empty cache: every picture loads
        *app.imagenes.bloquear() = lista;
        estado.ResumeTiming();
        talmira::avanzar_imagen(app, lienzo);
        if (app.texturas.bloquear()->size() != 10) estado.SkipWithError("a picture did not load");
    }
}

BENCHMARK(BM_CargarImagen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimerPasoDiezImagenes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
