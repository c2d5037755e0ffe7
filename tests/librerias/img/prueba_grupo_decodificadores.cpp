// The decoder pool: files that crash, hang or blow up a decoder fail like
// undecodable files and the pool goes on; files that are not files fail at
// once; pictures come back fitted to their target; a batch runs side by side.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef TALMIRA_CON_BIBLIOTECAS
#include <OpenImageIO/imageio.h>
#endif

#include "librerias/img/grupo_decodificadores.h"
#include "plataforma/sistema/procesos.h"
#include "plataforma/sistema/sistema.h"

namespace talmira {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Bytes = std::vector<uint8_t>;

const std::string DECODIFICADOR = TALMIRA_DIR_BUILD "/talmira_decodificador";
const std::string DE_PRUEBA = TALMIRA_DIR_BUILD "/talmira_decodificador_prueba";
const std::string DECOD = "No se pudo decodificar el archivo de imagen, ";
const std::string SVG = "No se pudo cargar el archivo SVG, ";
constexpr Objetivo PANTALLA{1920, 1080, 16384};

void escribir(const fs::path& ruta, const Bytes& b) {
    std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
[[maybe_unused]] void escribir(const fs::path& ruta, const std::string& s) { escribir(ruta, Bytes(s.begin(), s.end())); }

void be32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }

struct Banda {
    int hasta;  // columns before this one
    uint8_t r, g, b;
};

// A QOI picture of vertical bands of colour, as runs: a few bytes per band
// and row, whatever the size.
Bytes qoi_bandas(uint32_t w, uint32_t h, const std::vector<Banda>& bandas) {
    Bytes b{'q', 'o', 'i', 'f'};
    be32(b, w);
    be32(b, h);
    b.push_back(4);
    b.push_back(0);
    for (uint32_t y = 0; y < h; ++y) {
        int x = 0;
        for (const Banda& banda : bandas) {
            int n = std::min<int>(banda.hasta, int(w)) - x;
            if (n <= 0) continue;
            b.insert(b.end(), {0xFF, banda.r, banda.g, banda.b, 255});
            x += n;
            for (--n; n > 0; n -= std::min(n, 62)) b.push_back(uint8_t(0xC0 | (std::min(n, 62) - 1)));
        }
    }
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return b;
}

Bytes farbfeld(uint32_t w, uint32_t h, uint8_t rojo) {
    Bytes b{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
    be32(b, w);
    be32(b, h);
    for (uint32_t i = 0; i < w * h; ++i)
        for (uint8_t c : {rojo, uint8_t(0), uint8_t(0), uint8_t(255)}) b.insert(b.end(), 2, c);
    return b;
}

// Starts every decoder of the pool before what is timed (files go to the
// first decoders ready, so a batch alone may leave some still starting); on a
// loaded machine (the sanitizer runs) a start may take its turn again.
void arrancar_todos(GrupoDecodificadores& pool, const std::string& ruta, unsigned n) {
    pool.preparar(n);
    for (int i = 0; i < 60000 && pool.vivos() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int intento = 0; intento < 5; ++intento) {
        bool todos = true;
        for (auto& r : pool.decodificar(std::vector<PeticionImagen>(n, PeticionImagen{ruta, PANTALLA})))
            todos = todos && r.ok();
        if (todos) return;
    }
    FAIL() << "the decoders did not start";
}

class Grupo : public ::testing::Test {
protected:
    void SetUp() override {
        char plantilla[] = "/tmp/prueba_grupo_decodificadores_XXXXXX";
        dir_ = mkdtemp(plantilla);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string ruta(const std::string& nombre) const { return (dir_ / nombre).string(); }

    // The pixel (x, y) of a decoded picture.
    static std::vector<int> pixel(const ImagenDecodificada& img, int x, int y) {
        const uint8_t* p = img.rgba() + (size_t(y) * size_t(img.geometria.ancho) + size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    fs::path dir_;
};

TEST_F(Grupo, UnDecodificadorQueSeRompeCuelgaOMienteSeSustituyeYElArchivoFalla) {
    escribir(dir_ / "bien.ff", farbfeld(2, 2, 40));
    GrupoDecodificadores pool(DE_PRUEBA, 8);
    struct Caso {
        std::string archivo;
        std::vector<std::string> errores;  // any of these
    };
    const std::vector<Caso> casos = {
        {"fallo_cuelga.png", {DECOD + "the decoder took more than 1.5 s"}},
        {"fallo_gira.jpg", {DECOD + "the decoder took more than 1.5 s"}},
        {"fallo_rompe.ico", {DECOD + "the decoder ended abnormally"}},
        {"fallo_rompe.svg", {SVG + "the decoder ended abnormally"}},
        // Where sanitizers forbid the memory limit, the decoder may not get there in time.
        {"fallo_memoria.png", {DECOD + "the decoder ended abnormally", DECOD + "the decoder took more than 1.5 s"}},
        {"fallo_basura.png", {DECOD + "the decoder sent a garbled reply"}},
        {"fallo_sin_sellar.png", {DECOD + "the picture memory is not sealed"}},
        {"bien.ff", {}},
    };
    std::vector<PeticionImagen> peticiones;
    for (const Caso& c : casos) peticiones.push_back({ruta(c.archivo), PANTALLA});
    ASSERT_NO_FATAL_FAILURE(arrancar_todos(pool, ruta("bien.ff"), 8));
    const unsigned arrancados = pool.arrancados();

    std::vector<Encargo> encargos;
    for (const PeticionImagen& p : peticiones) encargos.push_back(pool.encargar(p));
    // Side by side: the second hang reached its decoder while the first one
    // still had time, so the two cost one time limit, not two.
    const std::string segunda = ruta("fallo_gira.jpg.recibido");
    for (int i = 0; i < 120000 && !fs::exists(segunda); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(fs::exists(segunda));
    EXPECT_FALSE(encargos[0].listo()) << "the second hang waited for the first";
    std::vector<Resultado<ImagenDecodificada>> r;
    for (Encargo& e : encargos) {
        ASSERT_TRUE(e.esperar(120s));
        r.push_back(std::move(*e.recoger()));
    }
    ASSERT_EQ(r.size(), casos.size());
    for (size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].archivo);
        if (casos[i].errores.empty()) {
            ASSERT_TRUE(r[i].ok()) << r[i].error();
            EXPECT_EQ(pixel(*r[i], 1, 1), (std::vector<int>{40, 0, 0, 255}));
        } else {
            ASSERT_FALSE(r[i].ok());
            EXPECT_THAT(casos[i].errores, ::testing::Contains(r[i].error()));
        }
    }
    // Every broken decoder was replaced: the next batch decodes in fresh ones.
    ASSERT_NO_FATAL_FAILURE(arrancar_todos(pool, ruta("bien.ff"), 8));
    EXPECT_GE(pool.arrancados(), arrancados + 7u);
}

TEST_F(Grupo, LoQueNoEsUnArchivoFallaEnSeguidaPorTodosLosCaminos) {
    for (const char* n : {"tubo.ico", "tubo.png", "tubo.svg"}) ASSERT_EQ(mkfifo(ruta(n).c_str(), 0600), 0);
    fs::create_directory(dir_ / "carpeta.svg");
    fs::create_symlink("/dev/zero", dir_ / "cero.ff");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    const std::string ruta_socket = ruta("enchufe.qoi");
    ASSERT_LT(ruta_socket.size(), sizeof dir.sun_path);
    std::copy(ruta_socket.begin(), ruta_socket.end(), dir.sun_path);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);

    GrupoDecodificadores pool(DECODIFICADOR, 2);
    struct Caso {
        const char* archivo;
        std::string error;
    };
    const Caso casos[] = {
        {"tubo.ico", DECOD + "Not a regular file"},
        {"tubo.png", DECOD + "Not a regular file"},
        {"tubo.svg", "No se pudo leer el archivo local, Not a regular file"},
        {"carpeta.svg", "No se pudo leer el archivo local, Is a directory"},
        {"cero.ff", DECOD + "Not a regular file"},
        {"enchufe.qoi", "No se pudo abrir el archivo de imagen, No such device or address"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.archivo);
        auto r = pool.decodificar(PeticionImagen{ruta(c.archivo), PANTALLA});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(pool.arrancados(), 1u) << "no decoder had to be killed";
    ::close(s);
}

TEST_F(Grupo, UnPanoramaSeRecortaALoQueCubreYLaMemoriaVuelve) {
    // 17000 x 1000: red up to 8000, green to 9000, blue after. Covering
    // 1920 x 1080 it shows 1778 columns around the middle, 7611 .. 9389.
    escribir(dir_ / "panorama.qoi", qoi_bandas(17000, 1000, {{8000, 255, 0, 0}, {9000, 0, 255, 0}, {17000, 0, 0, 255}}));
    // Large pictures under the sanitizers need more than the display's limit.
    GrupoDecodificadores pool(DECODIFICADOR, 2, 20s);
    auto r = pool.decodificar(PeticionImagen{ruta("panorama.qoi"), PANTALLA});
    ASSERT_TRUE(r.ok()) << r.error();
    const Geometria& g = r->geometria;
    EXPECT_EQ(g.ancho_original, 17000);
    EXPECT_EQ(g.alto_original, 1000);
    EXPECT_EQ(g.recorte_x, 7611);
    EXPECT_EQ(g.recorte_ancho, 1778);
    EXPECT_EQ(g.ancho, 1778);
    EXPECT_EQ(g.alto, 1000);
    EXPECT_EQ(pixel(*r, 380, 500), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*r, 400, 500), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*r, 1380, 0), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*r, 1400, 999), (std::vector<int>{0, 0, 255, 255}));

    // A large picture decodes in the decoder (64 MB there); here only
    // the fitted pixels are mapped, and unmapped with the result.
    escribir(dir_ / "grande.qoi", qoi_bandas(4096, 4096, {{2048, 10, 20, 30}, {4096, 200, 100, 0}}));
    const uint64_t antes = memoria_residente();
    for (int i = 0; i < 3; ++i) {
        auto g8 = pool.decodificar(PeticionImagen{ruta("grande.qoi"), PANTALLA});
        ASSERT_TRUE(g8.ok()) << g8.error();
        EXPECT_EQ(g8->geometria.ancho, 1920);
        EXPECT_EQ(g8->geometria.alto, 1080);
        EXPECT_EQ(g8->pixeles.tamano(), size_t(1920) * 1080 * 4);
        EXPECT_EQ(pixel(*g8, 0, 0), (std::vector<int>{10, 20, 30, 255}));
    }
    EXPECT_LT(memoria_residente(), antes + (32u << 20)) << "pixels kept after their result went";
}

TEST_F(Grupo, DiezArchivosSeDecodificanALaVez) {
    // The test decoder decodes each of these only once eight of them have
    // reached decoders: one after the other, none would decode in time.
    std::vector<PeticionImagen> peticiones;
    for (int i = 0; i < 10; ++i) {
        const std::string nombre = "fallo_juntos8_" + std::to_string(i) + ".ff";
        escribir(dir_ / nombre, farbfeld(3, 2, uint8_t(i)));
        peticiones.push_back({ruta(nombre), PANTALLA});
    }
    GrupoDecodificadores pool(DE_PRUEBA, 8, 20s);
    escribir(dir_ / "arranque.ff", farbfeld(1, 1, 0));
    ASSERT_NO_FATAL_FAILURE(arrancar_todos(pool, ruta("arranque.ff"), 8));
    auto r = pool.decodificar(peticiones);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(r[size_t(i)].ok()) << r[size_t(i)].error();
        EXPECT_EQ(pixel(*r[size_t(i)], 0, 0)[0], i) << "results in the order asked";
    }
}

TEST_F(Grupo, SinDecodificadorElArchivoFallaYNadaSeCuelga) {
    escribir(dir_ / "a.ff", farbfeld(1, 1, 1));
    GrupoDecodificadores pool(ruta("no_existe"), 2);
    auto r = pool.decodificar(std::vector<PeticionImagen>(3, PeticionImagen{ruta("a.ff"), PANTALLA}));
    for (auto& x : r) {
        ASSERT_FALSE(x.ok());
        EXPECT_THAT(x.error(), ::testing::StartsWith(DECOD + "the decoder could not be started: "));
    }
}

TEST_F(Grupo, UnDecodificadorQueMuereAlArrancarNoSeRelanzaSinFin) {
    // Ends before it is ready, as one whose library went in an upgrade.
    escribir(dir_ / "muere", std::string("#!/bin/sh\nexit 127\n"));
    fs::permissions(dir_ / "muere", fs::perms::owner_all);
    escribir(dir_ / "a.ff", farbfeld(1, 1, 1));
    GrupoDecodificadores pool(ruta("muere"), 2);
    pool.mantener_listos(1);
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(pool.arrancados(), 2u) << "the reserve was started again and again";
    // A file asked of it fails with the one start it made.
    const unsigned antes = pool.arrancados();
    auto r = pool.decodificar(PeticionImagen{ruta("a.ff"), PANTALLA});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DECOD + "the decoder could not be started");
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(pool.arrancados(), antes + 1u);
}

TEST_F(Grupo, UnDecodificadorQueTardaEnMorirNoDetieneAlPool) {
    // While the reaper is held, a killed decoder stays unreaped, as one in
    // uninterruptible sleep would: nobody waits for it, the pool goes on.
    escribir(dir_ / "fallo_cuelga.ff", farbfeld(1, 1, 1));
    escribir(dir_ / "bien.ff", farbfeld(1, 1, 40));
    GrupoDecodificadores pool(DE_PRUEBA, 1, 300ms);
    procesos::retener_recogida(true);
    auto r = pool.decodificar(PeticionImagen{ruta("fallo_cuelga.ff"), PANTALLA});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DECOD + "the decoder took more than 0.3 s");
    EXPECT_GE(procesos::hijos_por_recoger(), 1u);
    r = pool.decodificar(PeticionImagen{ruta("bien.ff"), PANTALLA});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(pixel(*r, 0, 0), (std::vector<int>{40, 0, 0, 255}));
    procesos::retener_recogida(false);
    while (procesos::hijos_por_recoger() > 0) std::this_thread::sleep_for(5ms);
}

milliseconds cpu_del_proceso() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return duration_cast<milliseconds>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec));
}

TEST_F(Grupo, ConDemasiadosPorRecogerElPoolEsperaSinGastar) {
    // The killed decoders a hung file system would hold: no reserve starts,
    // and the pool's thread waits for them rather than asking in a loop.
    procesos::retener_recogida(true);
    for (size_t i = 0; i < GrupoDecodificadores::MAX_POR_RECOGER; ++i) ASSERT_TRUE(procesos::lanzar(DE_PRUEBA).ok());
    GrupoDecodificadores pool(DECODIFICADOR, 2);
    pool.mantener_listos(1);
    const milliseconds antes = cpu_del_proceso();
    std::this_thread::sleep_for(500ms);
    // A loop takes a whole core; waiting, hardly any of it.
    EXPECT_LT(cpu_del_proceso() - antes, 250ms);
    EXPECT_EQ(pool.arrancados(), 0u);
    procesos::retener_recogida(false);
    while (procesos::hijos_por_recoger() > 0) std::this_thread::sleep_for(5ms);
}

TEST_F(Grupo, UnEncargoSoltadoAntesDeSuTurnoNoLlegaANingunDecodificador) {
    escribir(dir_ / "fallo_cuelga.ff", farbfeld(1, 1, 1));
    escribir(dir_ / "fallo_rompe.ff", farbfeld(1, 1, 1));
    escribir(dir_ / "bien.ff", farbfeld(1, 1, 40));
    GrupoDecodificadores pool(DE_PRUEBA, 1, 300ms);
    Encargo colgado = pool.encargar(PeticionImagen{ruta("fallo_cuelga.ff"), PANTALLA});
    {
        // Behind the hung file in the one decoder's queue.
        Encargo detras = pool.encargar(PeticionImagen{ruta("fallo_rompe.ff"), PANTALLA});
        EXPECT_FALSE(detras.listo());
        EXPECT_FALSE(detras.recoger().has_value());
    }
    ASSERT_TRUE(colgado.esperar(120s));
    auto r = colgado.recoger();
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error(), DECOD + "the decoder took more than 0.3 s");
    ASSERT_TRUE(pool.decodificar(PeticionImagen{ruta("bien.ff"), PANTALLA}).ok());
    EXPECT_EQ(pool.arrancados(), 2u) << "the file let go never reached a decoder: it would have crashed one";
}

TEST_F(Grupo, LosDecodificadoresEnReposoTerminanYVuelvenAlHacerFalta) {
    escribir(dir_ / "a.ff", farbfeld(1, 1, 7));
    GrupoDecodificadores pool(DECODIFICADOR, 2, 20s, 200ms);
    pool.preparar(1);
    while (pool.vivos() < 1) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(pool.decodificar(PeticionImagen{ruta("a.ff"), PANTALLA}).ok());
    EXPECT_EQ(pool.arrancados(), 1u) << "the prepared decoder took the file";
    while (pool.vivos() > 0) std::this_thread::sleep_for(5ms);  // rested: none holds memory
    auto r = pool.decodificar(PeticionImagen{ruta("a.ff"), PANTALLA});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(pixel(*r, 0, 0), (std::vector<int>{7, 0, 0, 255}));
    EXPECT_EQ(pool.arrancados(), 2u);
}

TEST_F(Grupo, UnDecodificadorQueNuncaDecodificoQuedaListoEnReposo) {
    escribir(dir_ / "a.ff", farbfeld(1, 1, 7));
    GrupoDecodificadores pool(DECODIFICADOR, 2, 20s, 200ms);
    pool.mantener_listos(1);
    for (int i = 0; i < 24000 && pool.vivos() < 1; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(pool.decodificar(PeticionImagen{ruta("a.ff"), PANTALLA}).ok());
    EXPECT_EQ(pool.arrancados(), 1u) << "the ready decoder took the file";
    // Rested: the one that decoded ends and a fresh one takes its place.
    for (int i = 0; i < 24000 && !(pool.arrancados() == 2 && pool.vivos() == 1); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(pool.arrancados(), 2u);
    std::this_thread::sleep_for(1s);  // five rest times: the fresh one stays
    EXPECT_EQ(pool.vivos(), 1u);
    EXPECT_EQ(pool.arrancados(), 2u);
    ASSERT_TRUE(pool.decodificar(PeticionImagen{ruta("a.ff"), PANTALLA}).ok());
    EXPECT_EQ(pool.arrancados(), 2u) << "the next file waited for no start";
}

TEST_F(Grupo, LosPixelesLleganPremultiplicados) {
    // Straight red at half alpha and a transparent blue: the texture must not
    // hold the blue (or black) behind alpha 0 that filtering would smear.
    Bytes b{'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
    be32(b, 2);
    be32(b, 1);
    for (uint8_t c : {255, 0, 0, 128, 0, 0, 255, 0}) b.insert(b.end(), 2, c);
    escribir(dir_ / "medio.ff", b);
    GrupoDecodificadores pool(DECODIFICADOR, 1);
    auto r = pool.decodificar(PeticionImagen{ruta("medio.ff"), PANTALLA});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(pixel(*r, 0, 0), (std::vector<int>{128, 0, 0, 128}));
    EXPECT_EQ(pixel(*r, 1, 0), (std::vector<int>{0, 0, 0, 0}));
}

#ifdef TALMIRA_CON_BIBLIOTECAS

Bytes leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes png_rojo(const fs::path& temporal, int lado) {
    OIIO::ImageSpec spec(lado, lado, 4, OIIO::TypeDesc::UINT8);
    std::vector<uint8_t> px(size_t(lado) * lado * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 255, px[i + 3] = 255;
    auto out = OIIO::ImageOutput::create("png");
    EXPECT_TRUE(out && out->open(temporal.string(), spec) && out->write_image(OIIO::TypeDesc::UINT8, px.data()));
    out->close();
    return leer(temporal);
}

TEST_F(Grupo, ArchivosQueRompenLasBibliotecasNoRompenLaPantalla) {
    // An ICO whose one entry is a PNG, cut short between 30 and 62 bytes: the
    // library's ICO reader divides by zero on these.
    const Bytes png = png_rojo(dir_ / "rojo.png", 4);
    Bytes ico = {0, 0, 1, 0, 1, 0, 4, 4, 0, 0, 1, 0, 32, 0};
    for (uint32_t v : {uint32_t(png.size()), 22u})
        ico.insert(ico.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    ico.insert(ico.end(), png.begin(), png.end());
    std::vector<PeticionImagen> peticiones;
    for (size_t n : {30, 41, 49, 62}) {
        const std::string nombre = "corto" + std::to_string(n) + ".ico";
        escribir(dir_ / nombre, Bytes(ico.begin(), ico.begin() + long(std::min(n, ico.size()))));
        peticiones.push_back({ruta(nombre), PANTALLA});
    }
    // Text too large for the SVG renderer, which aborts on it.
    escribir(dir_ / "letra.svg", std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
                                             R"(<text font-size="5000000">x</text></svg>)"));
    peticiones.push_back({ruta("letra.svg"), PANTALLA});
    // A filter that would keep the renderer busy for a minute.
    escribir(dir_ / "lento.svg", std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4096" height="4096">)"
                                             R"(<filter id="f"><feTurbulence baseFrequency="0.01" numOctaves="1000"/>)"
                                             R"x(</filter><rect width="4096" height="4096" filter="url(#f)"/></svg>)x"));
    peticiones.push_back({ruta("lento.svg"), PANTALLA});
    escribir(dir_ / "entero.ico", ico);
    peticiones.push_back({ruta("entero.ico"), PANTALLA});

    GrupoDecodificadores pool(DECODIFICADOR, 4);
    auto r = pool.decodificar(peticiones);
    for (size_t i = 0; i + 3 < r.size(); ++i) {
        SCOPED_TRACE(peticiones[i].ruta);
        ASSERT_FALSE(r[i].ok());
        EXPECT_THAT(r[i].error(), ::testing::StartsWith(DECOD));
    }
    ASSERT_FALSE(r[r.size() - 3].ok());
    EXPECT_THAT(r[r.size() - 3].error(), ::testing::StartsWith(SVG));
    ASSERT_FALSE(r[r.size() - 2].ok());
    EXPECT_EQ(r[r.size() - 2].error(), SVG + "the decoder took more than 1.5 s");
    ASSERT_TRUE(r.back().ok()) << r.back().error();
    EXPECT_EQ(pixel(*r.back(), 1, 1), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(Grupo, UnSvgNoTraeNadaDeFuera) {
    png_rojo(dir_ / "verde_no.png", 4);
    const int escucha = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(escucha, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(escucha, 4), 0);
    socklen_t largo = sizeof a;
    ::getsockname(escucha, reinterpret_cast<sockaddr*>(&a), &largo);
    const std::string puerto = std::to_string(ntohs(a.sin_port));

    escribir(dir_ / "fuera.svg",
             R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="8" height="8">)"
             R"(<rect width="8" height="8" fill="#0000ff"/>)"
             R"(<image width="8" height="8" xlink:href="file://)" + ruta("verde_no.png") + R"("/>)"
             R"(<image width="8" height="8" href="http://127.0.0.1:)" + puerto + R"(/x.png"/>)"
             R"(<image width="8" height="8" href="verde_no.png"/></svg>)");
    GrupoDecodificadores pool(DECODIFICADOR, 1);
    auto r = pool.decodificar(PeticionImagen{ruta("fuera.svg"), PANTALLA});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(pixel(*r, 4, 4), (std::vector<int>{0, 0, 255, 255})) << "no referenced picture was drawn";
    pollfd p{escucha, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 300), 0) << "the renderer connected to the listener";
    ::close(escucha);
}

TEST_F(Grupo, UnSvgGrandeSeDibujaALaEscalaQueLoCubre) {
    // 4000 x 2000, red then blue: covering 1920 x 1080 needs it at 0.54, 2160 x 1080.
    escribir(dir_ / "grande.svg", std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="2000">)"
                                              R"(<rect width="2000" height="2000" fill="#ff0000"/>)"
                                              R"(<rect x="2000" width="2000" height="2000" fill="#0000ff"/></svg>)"));
    GrupoDecodificadores pool(DECODIFICADOR, 1);
    auto r = pool.decodificar(PeticionImagen{ruta("grande.svg"), PANTALLA});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->geometria.ancho_original, 2160);
    EXPECT_EQ(r->geometria.alto_original, 1080);
    EXPECT_EQ(r->geometria.recorte_x, 120);
    EXPECT_EQ(r->geometria.ancho, 1920);
    EXPECT_EQ(pixel(*r, 950, 500), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*r, 970, 500), (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(Grupo, UnaFotoSeEndereza) {
    // 40 x 20, left half red, right half blue, stored with orientation 6: it stands 20 x 40.
    std::vector<uint8_t> px;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) px.insert(px.end(), {uint8_t(x < 20 ? 255 : 0), 0, uint8_t(x < 20 ? 0 : 255)});
    OIIO::ImageSpec spec(40, 20, 3, OIIO::TypeDesc::UINT8);
    spec.attribute("Orientation", 6);
    auto out = OIIO::ImageOutput::create("jpeg");
    ASSERT_TRUE(out && out->open(ruta("foto.jpg"), spec) && out->write_image(OIIO::TypeDesc::UINT8, px.data()));
    out->close();
    GrupoDecodificadores pool(DECODIFICADOR, 1);
    auto r = pool.decodificar(PeticionImagen{ruta("foto.jpg"), Objetivo{200, 400, 16384}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->geometria.ancho_original, 20);
    EXPECT_EQ(r->geometria.alto_original, 40);
    const auto arriba = pixel(*r, 10, 5), abajo = pixel(*r, 10, 35);
    EXPECT_GT(arriba[0], 200);
    EXPECT_LT(arriba[2], 60);
    EXPECT_GT(abajo[2], 200);
    EXPECT_LT(abajo[0], 60);
}

#endif

}  // namespace
}  // namespace talmira
