// Picture rotation over real files in data/p/ beside this test binary, with a
// fake canvas that records the textures made and the pictures painted.
// Every test of this binary shares that folder, so each holds a file lock on
// it while it runs (ctest starts them in parallel).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/estado/aplicacion.h"
#include "app/rotacion/carpeta_imagenes.h"
#include "app/rotacion/rotacion.h"
#include "app/estado/temporizador.h"
#include "comun/compartido.h"
#include "comun/sanitizadores.h"
#include "comun/instante.h"
#include "plataforma/sistema/reloj.h"
#include "plataforma/sistema/sistema.h"
#include "librerias/img/grupo_decodificadores.h"

namespace talmira {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Bytes of pixels held by the fake textures alive, as a GPU would hold them.
std::atomic<uint64_t> bytes_vivos{0};

class TexturaFalsa : public Textura {
public:
    TexturaFalsa(uint64_t id, int ancho, int alto, uint8_t rojo) : Textura(id, ancho, alto), rojo_(rojo) {}
    ~TexturaFalsa() override { bytes_vivos -= pixeles.size(); }
    uint8_t rojo() const { return rojo_; }
    void guardar(const uint8_t* rgba) {
        pixeles.assign(rgba, rgba + size_t(ancho()) * size_t(alto()) * 4);
        bytes_vivos += pixeles.size();
    }
    std::vector<uint8_t> pixeles;  // kept when the canvas stands for GPU memory

private:
    uint8_t rojo_;
};

// Each test picture is a flat colour whose red value names it.
class LienzoFalso : public LienzoImagenes {
public:
    struct Pintada {
        uint8_t rojo;
        Rect destino;
    };
    std::shared_ptr<Textura> crear_textura(const std::string& nombre, int ancho, int alto,
                                           const uint8_t* rgba) override {
        EXPECT_EQ(nombre, "Imagen");
        creadas.push_back(rgba[0]);
        auto t = std::make_shared<TexturaFalsa>(++ultimo_id_, ancho, alto, rgba[0]);
        if (guardar_pixeles) t->guardar(rgba);
        return t;
    }
    void pintar(const Textura& textura, const Rect& destino) override {
        pintadas.push_back({static_cast<const TexturaFalsa&>(textura).rojo(), destino});
    }
    std::vector<uint8_t> creadas;  // red value of each texture made, in order
    std::vector<Pintada> pintadas;
    bool guardar_pixeles = false;

private:
    uint64_t ultimo_id_ = 0;
};

Instante hora_falsa{};
Instante reloj_falso() { return hora_falsa; }

fs::path carpeta_del_ejecutable() { return fs::read_symlink("/proc/self/exe").parent_path(); }

class Rotacion : public ::testing::Test {
protected:
    void SetUp() override {
        // One test at a time in data/p/ beside the binary; the lock file lies outside it.
        const fs::path cerrojo = carpeta_del_ejecutable() / ".prueba_rotacion.lock";
        fd_cerrojo_ = ::open(cerrojo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd_cerrojo_, 0);
        ASSERT_EQ(::flock(fd_cerrojo_, LOCK_EX), 0);
        quitar_data();
        orden_cerrojos::reiniciar();
        // A generous time limit: under the sanitizers a large picture takes a while.
        GrupoDecodificadores::fijar_ejecutable_del_proceso(TALMIRA_DIR_BUILD "/talmira_decodificador", seconds(20));
        app = Aplicacion::crear();
        app.config.bloquear()->tiempo_trans_seg = 0;
    }
    void TearDown() override {
        fijar_reloj(nullptr);
        EXPECT_EQ(orden_cerrojos::violaciones(), 0u) << orden_cerrojos::primera_violacion();
        quitar_data();
        if (fd_cerrojo_ >= 0) ::close(fd_cerrojo_);
    }

    // A folder lookup of the rotation's, on a thread of its own, may be
    // creating the folder while it is removed: removed again until it goes.
    static void quitar_data() {
        const fs::path data = carpeta_del_ejecutable() / "data";
        for (int i = 0; i < 200; ++i) {
            std::error_code ec;
            fs::remove_all(data, ec);
            if (!ec) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "no se pudo quitar " << data;
    }

    static fs::path carpeta_p() { return carpeta_del_ejecutable() / "data" / "p"; }

    // A 4 x 2 farbfeld picture of one colour, at a path under data/p/.
    static void poner(const std::string& relativa, uint8_t rojo, int ancho = 4, int alto = 2) {
        const fs::path ruta = carpeta_p() / relativa;
        fs::create_directories(ruta.parent_path());
        std::string b = "farbfeld";
        for (uint32_t v : {uint32_t(ancho), uint32_t(alto)})
            for (int s = 24; s >= 0; s -= 8) b.push_back(char(v >> s));
        for (int i = 0; i < ancho * alto; ++i)
            for (uint8_t c : {rojo, uint8_t(0), uint8_t(0), uint8_t(255)}) b.append(2, char(c));
        std::ofstream(ruta, std::ios::binary) << b;
    }

    // A QOI picture of vertical bands, a few bytes a row whatever its size.
    struct Banda {
        int hasta;
        uint8_t rojo, verde;
    };
    static void poner_qoi(const std::string& relativa, uint32_t ancho, uint32_t alto, std::vector<Banda> bandas) {
        std::string b = "qoif";
        for (uint32_t v : {ancho, alto})
            for (int s = 24; s >= 0; s -= 8) b.push_back(char(v >> s));
        b += {char(4), char(0)};
        for (uint32_t y = 0; y < alto; ++y) {
            int x = 0;
            for (const Banda& banda : bandas) {
                int n = std::min<int>(banda.hasta, int(ancho)) - x;
                if (n <= 0) continue;
                b += {char(0xFF), char(banda.rojo), char(banda.verde), char(0), char(255)};
                x += n;
                for (--n; n > 0; n -= std::min(n, 62)) b.push_back(char(0xC0 | (std::min(n, 62) - 1)));
            }
        }
        b += std::string(7, '\0') + "\x01";
        const fs::path ruta = carpeta_p() / relativa;
        fs::create_directories(ruta.parent_path());
        std::ofstream(ruta, std::ios::binary) << b;
    }

    void lista(std::vector<InfoPic> imagenes) { *app.imagenes.bloquear() = std::move(imagenes); }

    size_t texturas_distintas() {
        std::set<const Textura*> t;
        for (const auto& [clave, entrada] : *app.texturas.bloquear()) t.insert(entrada.textura.get());
        return t.size();
    }

    // What the decoders were asked in a step comes back in later frames:
    // installed here as it comes.
    void esperar() { EXPECT_TRUE(esperar_imagenes(app, lienzo, seconds(120))) << "the decoders never answered"; }

    // Steps, each with what it asked installed, returning imagen_actual after each.
    std::vector<std::string> pasos(int n) {
        std::vector<std::string> vistos;
        for (int i = 0; i < n; ++i) {
            avanzar_imagen(app, lienzo);
            esperar();
            vistos.push_back(app.imagen_actual);
        }
        return vistos;
    }

    Aplicacion app;
    LienzoFalso lienzo;
    int fd_cerrojo_ = -1;
};

InfoPic pic(std::string carp, std::string nom, std::string hash = "h1") {
    return InfoPic{std::move(carp), std::move(nom), "", std::move(hash)};
}

TEST_F(Rotacion, ElRecorridoEligeLaSiguienteSegunLaClaveActual) {
    for (const char* n : {"x.ff", "y.ff", "z.ff"}) poner(std::string("fndback/") + n, 10);
    struct Caso {
        const char* nombre;
        std::vector<InfoPic> set;
        std::string actual;
        std::vector<std::string> esperado;
    };
    const std::string X = "fndback/x.ff", Y = "fndback/y.ff", Z = "fndback/z.ff";
    const std::vector<Caso> casos = {
        {"vacio", {}, "", {"", ""}},
        {"uno", {pic("fndback/", "x.ff")}, "", {X, X, X}},
        {"tres en orden y vuelta", {pic("fndback/", "x.ff"), pic("fndback/", "y.ff"), pic("fndback/", "z.ff")}, "",
         {X, Y, Z, X}},
        {"X X Y se queda en X", {pic("fndback/", "x.ff"), pic("fndback/", "x.ff"), pic("fndback/", "y.ff")}, X,
         {X, X, X}},
        {"X Y X Z alterna X e Y",
         {pic("fndback/", "x.ff"), pic("fndback/", "y.ff"), pic("fndback/", "x.ff"), pic("fndback/", "z.ff")},
         "",
         {X, Y, X, Y, X}},
        {"actual fuera del set: la primera", {pic("fndback/", "y.ff"), pic("fndback/", "z.ff")}, X, {Y, Z}},
        {"otras carpetas no cuentan",
         {pic("fndback", "x.ff"), pic("FNDBACK/", "x.ff"), pic("fndback2/", "y.ff"), pic("otra/", "z.ff"),
          pic("fndback/", "z.ff")},
         "",
         {Z, Z}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        app = Aplicacion::crear();
        lista(c.set);
        app.imagen_actual = c.actual;
        EXPECT_EQ(pasos(int(c.esperado.size())), c.esperado);
    }
}

TEST_F(Rotacion, CargaUnaVezPorHashRecargaSiCambiaYUnFalloGuardaLaAnterior) {
    poner("fndback/x.ff", 10);
    poner("fndback/y.ff", 20);
    lista({pic("fndback/", "x.ff"), pic("fndback/", "y.ff")});

    EXPECT_EQ(pasos(1), std::vector<std::string>{"fndback/x.ff"});
    EXPECT_EQ(lienzo.creadas, (std::vector<uint8_t>{10, 20}));  // the current one and the next, once
    pasos(3);
    EXPECT_EQ(lienzo.creadas.size(), 2u) << "unchanged hashes load nothing";

    // A new hash on y: reloaded at the next step that reaches it.
    poner("fndback/y.ff", 21);
    lista({pic("fndback/", "x.ff"), pic("fndback/", "y.ff", "h2")});
    EXPECT_EQ(app.imagen_actual, "fndback/y.ff");
    pasos(1);
    EXPECT_EQ(lienzo.creadas, (std::vector<uint8_t>{10, 20, 21}));
    EXPECT_EQ(app.texturas.bloquear()->at("fndback/y.ff").hash, "h2");

    // A reload that fails keeps the old texture and its hash, and is tried again.
    std::ofstream(carpeta_p() / "fndback/y.ff") << "roto";
    lista({pic("fndback/", "x.ff"), pic("fndback/", "y.ff", "h3")});
    app.imagen_actual = "fndback/x.ff";
    pasos(1);
    EXPECT_EQ(lienzo.creadas.size(), 3u);
    EXPECT_EQ(app.texturas.bloquear()->at("fndback/y.ff").hash, "h2");
    lienzo.pintadas.clear();
    pintar_imagen_actual(app, lienzo, Rect{0, 0, 400, 200});
    ASSERT_EQ(lienzo.pintadas.size(), 1u);
    EXPECT_EQ(lienzo.pintadas[0].rojo, 21) << "the older picture stays on show";

    poner("fndback/y.ff", 22);
    pasos(2);
    EXPECT_EQ(lienzo.creadas.back(), 22);
    EXPECT_EQ(app.texturas.bloquear()->at("fndback/y.ff").hash, "h3");
}

TEST_F(Rotacion, UnaImagenQueNoCargaConservaSuTurnoSinPintarNada) {
    poner("fndback/y.ff", 20);
    lista({pic("fndback/", "falta.ff"), pic("fndback/", "y.ff")});
    for (int i = 0; i < 2; ++i) {
        lienzo.pintadas.clear();
        pasos(1);
        pintar_imagen_actual(app, lienzo, Rect{0, 0, 400, 200});
        EXPECT_EQ(app.imagen_actual, i == 0 ? "fndback/falta.ff" : "fndback/y.ff");
        EXPECT_EQ(lienzo.pintadas.size(), i == 0 ? 0u : 1u);
    }
}

TEST_F(Rotacion, ElSetCambiaConLaCuentaYVuelve) {
    poner("fndback/a.ff", 10);
    poner("fndback2/b.ff", 20);
    lista({pic("fndback/", "a.ff"), pic("fndback2/", "b.ff")});
    EXPECT_EQ(pasos(1), std::vector<std::string>{"fndback/a.ff"});
    *app.cuenta.bloquear() = InfCuenta{};
    EXPECT_EQ(pasos(2), (std::vector<std::string>{"fndback2/b.ff", "fndback2/b.ff"}));
    app.cuenta.bloquear()->reset();
    EXPECT_EQ(pasos(1), std::vector<std::string>{"fndback/a.ff"});
}

TEST_F(Rotacion, LaRutaNoSaleDeLaCarpetaDeImagenes) {
    // A file wherever a key climbing above data/p/ could lead, whether its
    // ".." parts were followed (data/secreto.ff beside the folder, secreto.ff
    // beside the binary's data/) or dropped at the folder's top
    // (data/p/secreto.ff): none of them may be decoded or shown.
    poner("../secreto.ff", 30);
    poner("../../secreto.ff", 31);
    poner("secreto.ff", 32);
    poner("fndback2/a.ff", 40);
    poner("fndback/b/c.ff", 50);
    fs::create_directories(carpeta_p() / "fndback" / "a");  // so the climb would resolve
    lista({pic("fndback/", "../../secreto.ff"), pic("fndback/", "a/../../../secreto.ff"),
           pic("fndback/", "../../../secreto.ff"), pic("fndback/", "../fndback2/a.ff"),
           pic("fndback/", "./b/../b/c.ff")});
    std::set<int> mostradas;
    for (int i = 0; i < 5; ++i) {
        pasos(1);
        lienzo.pintadas.clear();
        pintar_imagen_actual(app, lienzo, Rect{0, 0, 400, 200});
        for (const auto& p : lienzo.pintadas) mostradas.insert(p.rojo);
    }
    EXPECT_EQ(lienzo.creadas, (std::vector<uint8_t>{40, 50}));
    EXPECT_EQ(mostradas, (std::set<int>{40, 50})) << "only the keys inside the folder, between its sets too";
    const auto cache = app.texturas.bloquear();
    EXPECT_EQ(cache->count("fndback/../fndback2/a.ff"), 1u);
    EXPECT_EQ(cache->count("fndback/../../secreto.ff"), 0u);
    fs::remove(carpeta_del_ejecutable() / "secreto.ff");
}

TEST_F(Rotacion, LaCarpetaBorradaSeCreaDeNuevo) {
    poner("fndback/a.ff", 10);
    lista({pic("fndback/", "a.ff")});
    pasos(1);
    fs::remove_all(carpeta_del_ejecutable() / "data");
    pasos(1);
    EXPECT_TRUE(fs::is_directory(carpeta_p()));
    EXPECT_EQ(app.imagen_actual, "fndback/a.ff");
    // Still cached from before: shown although its file is gone.
    pintar_imagen_actual(app, lienzo, Rect{0, 0, 10, 10});
    EXPECT_EQ(lienzo.pintadas.size(), 1u);
}

TEST_F(Rotacion, LaCarpetaEstaJuntoAlEjecutable) {
    fs::remove_all(carpeta_del_ejecutable() / "data");
    // Shared with the lookup's thread, which may outlive the folder object.
    auto hecha = std::make_shared<std::promise<void>>();
    CarpetaSinEspera carpeta("data/p/", [hecha] { hecha->set_value(); });
    auto r = carpeta.consultar();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.valor(), carpeta_p().string() + "/");
    hecha->get_future().wait();
    EXPECT_TRUE(fs::is_directory(carpeta_p()));
}

TEST_F(Rotacion, DibujarPasaSoloCuandoTocaYPintaCubriendo) {
    hora_falsa = Instante{sys_time<Microsegundos>{seconds{1'700'000'000}}, 3600};
    fijar_reloj(reloj_falso);
    app = Aplicacion::crear();  // ultimo_cambio: the fake now
    poner("fndback/x.ff", 10, 200, 1);
    poner("fndback/y.ff", 20, 100, 200);
    lista({pic("fndback/", "x.ff"), pic("fndback/", "y.ff")});
    const Rect r{100, 50, 500, 450};

    hora_falsa.utc += milliseconds{19'900};
    hora_falsa.monotono += milliseconds{19'900};
    dibujar_imagenes(app, lienzo, r);
    EXPECT_EQ(app.imagen_actual, "");
    EXPECT_TRUE(lienzo.creadas.empty());
    EXPECT_TRUE(lienzo.pintadas.empty()) << "nothing loaded: nothing painted";

    hora_falsa.utc += milliseconds{100};
    hora_falsa.monotono += milliseconds{100};
    dibujar_imagenes(app, lienzo, r);
    EXPECT_EQ(app.imagen_actual, "fndback/x.ff");
    esperar();
    EXPECT_TRUE(lienzo.pintadas.empty()) << "nothing shown before: nothing to keep while x decodes";

    dibujar_imagenes(app, lienzo, r);  // the period counts from the step
    EXPECT_EQ(app.imagen_actual, "fndback/x.ff");
    ASSERT_EQ(lienzo.pintadas.size(), 1u);
    EXPECT_EQ(lienzo.pintadas[0].rojo, 10);
    // Covering, the picture would span -39700 .. 40300; only its centre pixel
    // can show in the rectangle, so that is the texture, painted where it lies.
    EXPECT_EQ(lienzo.pintadas[0].destino, (Rect{-100, 50, 300, 450}));

    // y was asked for with x: shown in the frame of its step.
    reiniciar_temporizador(app.ultimo_cambio);
    dibujar_imagenes(app, lienzo, r);
    EXPECT_EQ(app.imagen_actual, "fndback/y.ff");
    ASSERT_EQ(lienzo.pintadas.size(), 2u);
    EXPECT_EQ(lienzo.pintadas.back().rojo, 20);
    EXPECT_EQ(lienzo.pintadas.back().destino, (Rect{100, 50, 500, 450})) << "the rows 50 .. 150 of -150 .. 650";
}

TEST(RectCubriente, CubreCentradoYDesbordaEnUnEje) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Caso {
        Rect r;
        float ancho, alto;
        Rect esperado;
    };
    const Caso casos[] = {
        {{0, 0, 400, 400}, 2000, 1000, {-200, 0, 600, 400}},
        {{0, 0, 400, 400}, 1000, 2000, {0, -200, 400, 600}},
        {{100, 50, 500, 250}, 800, 400, {100, 50, 500, 250}},
        {{10, 20, 410, 320}, 2000, 1000, {-90, 20, 510, 320}},
        {{0, 0, 400, 400}, 0, 0, {0, 0, 400, 400}},
        {{0, 0, 400, 400}, nan, 10, {0, 0, 400, 400}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.ancho << "x" << c.alto);
        const Rect r = rect_cubriente(c.r, c.ancho, c.alto);
        EXPECT_FLOAT_EQ(r.izq, c.esperado.izq);
        EXPECT_FLOAT_EQ(r.arriba, c.esperado.arriba);
        EXPECT_FLOAT_EQ(r.der, c.esperado.der);
        EXPECT_FLOAT_EQ(r.abajo, c.esperado.abajo);
    }
}

TEST(CarpetaSinEspera, UnaBusquedaColgadaNoDetieneANadieYSuFalloLlegaDespues) {
    // The lookup of a folder on a share whose server hangs, released by the test.
    struct Puerta {
        std::mutex m;
        std::condition_variable cv;
        bool abierta = false;
        int llamadas = 0;
    };
    auto puerta = std::make_shared<Puerta>();
    CarpetaSinEspera carpeta("data/p/", {}, [puerta](const std::string&, std::string_view) -> Resultado<std::string> {
        std::unique_lock<std::mutex> l(puerta->m);
        ++puerta->llamadas;
        puerta->cv.wait(l, [&] { return puerta->abierta; });
        return Fallo{"No se pudo crear la carpeta \"data/p/\", Input/output error"};
    });
    auto r = carpeta.consultar();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.valor(), (carpeta_del_ejecutable() / "data" / "p").string() + "/") << "where it lies needs no lookup";
    EXPECT_TRUE(carpeta.buscando());
    EXPECT_TRUE(carpeta.consultar().ok());
    {
        std::lock_guard<std::mutex> l(puerta->m);
        EXPECT_LE(puerta->llamadas, 1) << "no second lookup while one hangs";
        puerta->abierta = true;
    }
    puerta->cv.notify_all();
    while (carpeta.buscando()) std::this_thread::sleep_for(milliseconds(1));
    r = carpeta.consultar();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No se pudo crear la carpeta \"data/p/\", Input/output error");
}

class CarpetaJuntoA : public ::testing::Test {
protected:
    void SetUp() override {
        char plantilla[] = "/tmp/prueba_carpeta_XXXXXX";
        raiz = mkdtemp(plantilla);
        exe = (raiz / "bin" / "talmira").string();
        fs::create_directories(raiz / "bin");
    }
    void TearDown() override { fs::remove_all(raiz); }
    fs::path raiz;
    std::string exe;
};

TEST_F(CarpetaJuntoA, CreaLaCarpetaConSusPadresYLaDevuelveConSeparadorFinal) {
    const std::string esperada = (raiz / "bin" / "data" / "p").string() + "/";
    auto r = carpeta_junto_a(exe, "data/p/");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.valor(), esperada);
    EXPECT_TRUE(fs::is_directory(esperada));
    std::ofstream(raiz / "bin" / "data" / "p" / "guardado");
    r = carpeta_junto_a(exe, "data/p/");  // exists: returned, nothing touched
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.valor(), esperada);
    EXPECT_TRUE(fs::exists(raiz / "bin" / "data" / "p" / "guardado"));
}

TEST_F(CarpetaJuntoA, UnArchivoEnSuLugarSeDevuelveYUnPadreArchivoEsError) {
    fs::create_directories(raiz / "bin" / "data");
    std::ofstream(raiz / "bin" / "data" / "p");
    auto r = carpeta_junto_a(exe, "data/p/");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.valor(), (raiz / "bin" / "data" / "p").string() + "/");
    EXPECT_TRUE(fs::is_regular_file(raiz / "bin" / "data" / "p"));

    fs::remove_all(raiz / "bin" / "data");
    std::ofstream(raiz / "bin" / "data");
    r = carpeta_junto_a(exe, "data/p/");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No se pudo crear la carpeta \"data/p/\", Not a directory");
}

// A "protector" replacing the list and resetting the timer while frames run:
// the walk sees whole lists only, and every lock keeps its order.
TEST_F(Rotacion, UnProtectorDuranteLosPasosNoRompeNada) {
    poner("fndback/a.ff", 10);
    poner("fndback/b.ff", 20);
    lista({pic("fndback/", "a.ff")});
    Aplicacion copia = app;
    std::atomic<bool> fin{false};
    std::thread protector([&] {
        for (int i = 0; i < 2000 && !fin.load(); ++i) {
            std::vector<InfoPic> nueva = {pic("fndback/", "a.ff")};
            if (i % 2) nueva.push_back(pic("fndback/", "b.ff", "h" + std::to_string(i % 3)));
            *copia.imagenes.bloquear() = std::move(nueva);
            reiniciar_temporizador(copia.ultimo_cambio);
        }
    });
    for (int i = 0; i < 300; ++i) dibujar_imagenes(app, lienzo, Rect{0, 0, 100, 100});
    fin = true;
    protector.join();
    EXPECT_TRUE(app.imagen_actual == "fndback/a.ff" || app.imagen_actual == "fndback/b.ff") << app.imagen_actual;
}

constexpr Rect PANTALLA{0, 0, 1920, 1080};

TEST_F(Rotacion, UnArchivoSeCargaUnaVezSeEscribaComoSeEscriba) {
    poner("fndback/a.ff", 10);
    poner("fndback/b.ff", 20);
    std::vector<InfoPic> grafias = {pic("fndback/", "a.ff"), pic("fndback/", "./a.ff"), pic("fndback/", "//a.ff"),
                                    pic("fndback/", "x/../a.ff"), pic("fndback/", "../fndback/a.ff")};
    for (int i = 2; i <= 301; ++i) {  // "./a.ff" is listed already: a key listed twice ends the walk's round
        std::string nom;
        for (int k = 0; k < i; ++k) nom += k % 2 ? "/" : "./";
        grafias.push_back(pic("fndback/", nom + "a.ff"));
    }
    grafias.push_back(pic("fndback/", "b.ff"));
    grafias.push_back(pic("fndback/", "./b.ff", "otro hash"));
    lista(grafias);
    // Once round the list: each entry's step finds its file's texture.
    for (size_t i = 0; i < grafias.size(); ++i) {
        avanzar_imagen(app, lienzo, PANTALLA);
        esperar();
    }
    EXPECT_EQ(lienzo.creadas, (std::vector<uint8_t>{10, 20, 20})) << "one load per file and hash";
    std::set<std::string> claves;
    for (const InfoPic& g : grafias) claves.insert(g.carp + g.nom);
    EXPECT_EQ(app.texturas.bloquear()->size(), claves.size());
    EXPECT_EQ(texturas_distintas(), 3u);

    // A later step keeps them; an empty list lets every one go.
    avanzar_imagen(app, lienzo, PANTALLA);
    esperar();
    EXPECT_EQ(lienzo.creadas.size(), 3u);
    lista({});
    avanzar_imagen(app, lienzo, PANTALLA);
    EXPECT_TRUE(app.texturas.bloquear()->empty());
    EXPECT_EQ(app.imagen_actual, "");
}

TEST_F(Rotacion, LaCacheGuardaSoloLoQueLaListaNombraYLaMemoriaVuelve) {
    // 15 lists of 10 different pictures, the texture pixels kept as a GPU
    // would keep them: only the list's pictures (and the one on show) stay.
    // Quarter-HD pictures keep the test quick under the sanitizers.
    lienzo.guardar_pixeles = true;
    for (int i = 0; i < 150; ++i)
        poner_qoi("fndback/f" + std::to_string(i) + ".qoi", 960, 540, {{960, uint8_t(i), 0}});
    const uint64_t antes = memoria_residente();
    uint64_t mayor = 0, mas_texturas = 0;
    for (int l = 0; l < 15; ++l) {
        std::vector<InfoPic> diez;
        for (int i = 0; i < 10; ++i) diez.push_back(pic("fndback/", "f" + std::to_string(l * 10 + i) + ".qoi"));
        lista(diez);
        pasos(10);
        EXPECT_LE(app.texturas.bloquear()->size(), 10u);
        mayor = std::max(mayor, memoria_residente());
        mas_texturas = std::max(mas_texturas, bytes_vivos.load());
    }
    EXPECT_EQ(lienzo.creadas.size(), 150u);
    // Ten textures of 2 MB each at most, plus the one on show (all 150 would be 300 MB).
    EXPECT_LE(mas_texturas, 11u * 960 * 540 * 4);
    // The sanitizers' allocators keep what was freed; elsewhere it goes back.
    if (!SANITIZADO) {
        EXPECT_LT(mayor, antes + (64u << 20)) << "grew by " << (mayor - antes) / (1 << 20) << " MB";
    }
    lista({});
    pasos(1);
    EXPECT_TRUE(app.texturas.bloquear()->empty());
    EXPECT_EQ(bytes_vivos.load(), 0u);
}

TEST_F(Rotacion, PasadoElPresupuestoSeVanLasMasViejasYTodasSalenPorTurno) {
    // Twelve 4 x 2 pictures (32 bytes of texture each) and room for three:
    // each is shown in its turn, round after round, decoded again when it
    // comes back, and the textures alive stay within the budget plus the
    // picture on show.
    lienzo.guardar_pixeles = true;
    const uint64_t una = 4 * 2 * 4;
    fijar_presupuesto_texturas(app, 3 * una);
    std::vector<InfoPic> doce;
    for (int i = 0; i < 12; ++i) {
        poner("fndback/g" + std::to_string(i) + ".ff", uint8_t(10 + i));
        doce.push_back(pic("fndback/", "g" + std::to_string(i) + ".ff"));
    }
    lista(doce);
    for (int vuelta = 0; vuelta < 2; ++vuelta)
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(testing::Message() << "round " << vuelta << ", picture " << i);
            pasos(1);
            lienzo.pintadas.clear();
            pintar_imagen_actual(app, lienzo, PANTALLA);
            ASSERT_EQ(lienzo.pintadas.size(), 1u);
            EXPECT_EQ(lienzo.pintadas[0].rojo, 10 + i);
            EXPECT_LE(bytes_vivos.load(), 4 * una);
        }
    // The first step asks for two; every later one for the picture after it.
    EXPECT_EQ(lienzo.creadas.size(), 25u);
}

TEST_F(Rotacion, UnPasoPideLaActualYLaSiguienteNadaMas) {
    for (int i = 0; i < 3; ++i) poner("fndback/p" + std::to_string(i) + ".ff", uint8_t(10 * (i + 1)));
    lista({pic("fndback/", "p0.ff"), pic("fndback/", "p1.ff"), pic("fndback/", "p2.ff")});
    avanzar_imagen(app, lienzo, PANTALLA);
    EXPECT_LE(imagenes_pendientes(app), 2u);
    esperar();
    EXPECT_EQ(app.imagen_actual, "fndback/p0.ff");
    EXPECT_EQ(lienzo.creadas, (std::vector<uint8_t>{10, 20})) << "the third waits for its turn";
}

TEST_F(Rotacion, UnArchivoQueNoVuelveNoDetieneLosCuadros) {
    // A read that never returns (a hung share): its decoder has a minute.
    GrupoDecodificadores pool(TALMIRA_DIR_BUILD "/talmira_decodificador_prueba", 2, seconds(60));
    app.config.bloquear()->tiempo_trans_seg = 1000;  // steps only where the test makes them
    poner("fndback/a.ff", 10);
    poner("fndback/fallo_cuelga.ff", 1);
    poner("fndback/b.ff", 20);
    lista({pic("fndback/", "a.ff"), pic("fndback/", "fallo_cuelga.ff"), pic("fndback/", "b.ff")});
    avanzar_imagen(app, lienzo, PANTALLA, &pool);
    ASSERT_TRUE(esperar_imagenes(app, lienzo, seconds(120), "fndback/a.ff"));
    dibujar_imagenes(app, lienzo, PANTALLA);  // a on screen

    avanzar_imagen(app, lienzo, PANTALLA, &pool);
    EXPECT_EQ(app.imagen_actual, "fndback/fallo_cuelga.ff");
    EXPECT_GE(imagenes_pendientes(app), 1u) << "the step returned while the decoder hangs";
    // Frames go on, the picture shown until then stays, and the list can change.
    for (int i = 0; i < 3; ++i) {
        lienzo.pintadas.clear();
        dibujar_imagenes(app, lienzo, PANTALLA);
        ASSERT_EQ(lienzo.pintadas.size(), 1u);
        EXPECT_EQ(lienzo.pintadas[0].rojo, 10);
    }
    Aplicacion copia = app;
    std::thread([&] { copia.imagenes.bloquear()->push_back(pic("fndback/", "a.ff", "otro")); }).join();

    // The next picture decoded beside the hung one: the rotation moves on.
    avanzar_imagen(app, lienzo, PANTALLA, &pool);
    ASSERT_TRUE(esperar_imagenes(app, lienzo, seconds(120), "fndback/b.ff"));
    lienzo.pintadas.clear();
    dibujar_imagenes(app, lienzo, PANTALLA);
    ASSERT_EQ(lienzo.pintadas.size(), 1u);
    EXPECT_EQ(lienzo.pintadas[0].rojo, 20);
}

TEST_F(Rotacion, MuchasGrafiasDeUnArchivoLentoNoAcumulanTrabajo) {
    // 64 spellings of a file that hangs its decoder, each with its own hash,
    // a step every frame: only the current picture and the next are asked
    // for, whatever was asked before is let go.
    GrupoDecodificadores pool(TALMIRA_DIR_BUILD "/talmira_decodificador_prueba", 2, seconds(60));
    poner("fndback/fallo_cuelga.ff", 1);
    std::vector<InfoPic> grafias;
    std::string nom = "fallo_cuelga.ff";
    for (int i = 0; i < 64; ++i, nom = "./" + nom) grafias.push_back(pic("fndback/", nom, "h" + std::to_string(i)));
    lista(grafias);
    for (int i = 0; i < 200; ++i) {
        avanzar_imagen(app, lienzo, PANTALLA, &pool);
        instalar_imagenes(app, lienzo);
        ASSERT_LE(imagenes_pendientes(app), 2u);
    }
    EXPECT_LE(pool.arrancados(), 2u) << "the hung decoders were not replaced over and over";
}

TEST_F(Rotacion, UnaImagenQueFallaSeIntentaUnaVezPorVuelta) {
    // Asked as the next one, it failed: its own step shows the failure
    // without a second decode (a hung file would cost two time limits).
    GrupoDecodificadores pool(TALMIRA_DIR_BUILD "/talmira_decodificador_prueba", 2, seconds(20));
    poner("fndback/bien.ff", 10);
    poner("fndback/fallo_rompe.ff", 1);
    poner("fndback/otra.ff", 20);
    lista({pic("fndback/", "bien.ff"), pic("fndback/", "fallo_rompe.ff"), pic("fndback/", "otra.ff")});
    const fs::path recibido = carpeta_p() / "fndback/fallo_rompe.ff.recibido";
    int decodificada = 0;
    for (int i = 0; i < 9; ++i) {
        avanzar_imagen(app, lienzo, PANTALLA, &pool);
        esperar();
        decodificada += fs::remove(recibido);
        lienzo.pintadas.clear();
        pintar_imagen_actual(app, lienzo, PANTALLA);
        EXPECT_EQ(lienzo.pintadas.empty(), app.imagen_actual == "fndback/fallo_rompe.ff") << app.imagen_actual;
    }
    EXPECT_EQ(decodificada, 3) << "three rounds";
    EXPECT_EQ(lienzo.creadas, (std::vector<uint8_t>{10, 20}));

    // Failed as the next one, then a new hash from the till: its step tries it.
    avanzar_imagen(app, lienzo, PANTALLA, &pool);
    esperar();
    EXPECT_TRUE(fs::remove(recibido));
    lista({pic("fndback/", "bien.ff"), pic("fndback/", "fallo_rompe.ff", "h2"), pic("fndback/", "otra.ff")});
    avanzar_imagen(app, lienzo, PANTALLA, &pool);
    esperar();
    EXPECT_TRUE(fs::remove(recibido));
}

TEST_F(Rotacion, UnPanoramaCubreLaVentanaYOtroTamanoLoRecarga) {
    // 17000 x 1000: red up to 8000, green to 9000, blue after.
    poner_qoi("fndback/panorama.qoi", 17000, 1000, {{8000, 255, 0}, {9000, 0, 255}, {17000, 0, 0}});
    lista({pic("fndback/", "panorama.qoi")});
    dibujar_imagenes(app, lienzo, PANTALLA);
    esperar();
    dibujar_imagenes(app, lienzo, PANTALLA);
    ASSERT_EQ(lienzo.pintadas.size(), 1u);
    const Rect d = lienzo.pintadas[0].destino;
    EXPECT_LE(d.izq, 0.0f);
    EXPECT_GE(d.der, 1920.0f);
    EXPECT_LE(d.arriba, 0.0f);
    EXPECT_GE(d.abajo, 1080.0f);
    EXPECT_LT(d.der - d.izq, 1920.0f + 2.0f) << "only what shows was made a texture";
    {
        auto cache = app.texturas.bloquear();
        const auto& e = cache->at("fndback/panorama.qoi");
        EXPECT_EQ(e.textura->ancho(), 1778);
        EXPECT_EQ(e.textura->alto(), 1000);
        EXPECT_EQ(e.geometria.ancho_original, 17000);
    }

    // Beside a bill the rectangle is half as wide: fitted again.
    reiniciar_temporizador(app.ultimo_cambio);
    dibujar_imagenes(app, lienzo, Rect{0, 0, 960, 1080});
    esperar();
    EXPECT_EQ(lienzo.creadas.size(), 2u);
    EXPECT_EQ(app.texturas.bloquear()->at("fndback/panorama.qoi").textura->ancho(), 889);
    reiniciar_temporizador(app.ultimo_cambio);
    dibujar_imagenes(app, lienzo, Rect{0, 0, 960, 1080});
    EXPECT_EQ(lienzo.creadas.size(), 2u) << "same target: nothing reloads";
}

TEST_F(Rotacion, UnDecodificadorQueSeRompeOSeCuelgaNoParaLaRotacion) {
    // A short time limit keeps the test short; the hang meets it at every step.
    GrupoDecodificadores pool(TALMIRA_DIR_BUILD "/talmira_decodificador_prueba", 4, milliseconds(300));
    poner("fndback/bien.ff", 30);
    for (const char* n : {"fallo_rompe.ff", "fallo_cuelga.ff", "fallo_memoria.ff"}) poner(std::string("fndback/") + n, 1);
    lista({pic("fndback/", "fallo_rompe.ff"), pic("fndback/", "fallo_cuelga.ff"), pic("fndback/", "fallo_memoria.ff"),
           pic("fndback/", "bien.ff")});
    for (int i = 0; i < 4; ++i) {
        lienzo.pintadas.clear();
        avanzar_imagen(app, lienzo, PANTALLA, &pool);
        esperar();
        pintar_imagen_actual(app, lienzo, PANTALLA);
        EXPECT_EQ(lienzo.pintadas.size(), i == 3 ? 1u : 0u) << app.imagen_actual;
    }
    EXPECT_EQ(app.imagen_actual, "fndback/bien.ff");
    EXPECT_EQ(lienzo.creadas, std::vector<uint8_t>{30});
}

}  // namespace
}  // namespace talmira
