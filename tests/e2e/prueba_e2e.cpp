// The real build/talmira under Xvfb at 1920x1080: bills, picture lists and
// settings sent over TCP, then the screen read back with xwd.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint16_t PUERTO = 10379;
constexpr int ANCHO = 1920, ALTO = 1080;

// A child process, killed and reaped when it goes out of scope.
class Proceso {
public:
    Proceso() = default;
    Proceso(const std::vector<std::string>& args, const std::vector<std::string>& entorno,
            const std::string& salida, int fd_extra = -1) {
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&acciones, 1, 2);
        if (fd_extra >= 0) posix_spawn_file_actions_adddup2(&acciones, fd_extra, 3);
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : entorno) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &acciones, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&acciones);
    }
    ~Proceso() { matar(); }
    Proceso(Proceso&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
    Proceso& operator=(Proceso&& o) noexcept {
        matar();
        pid_ = std::exchange(o.pid_, -1);
        return *this;
    }

    bool vivo() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    // The exit status within `plazo`; nullopt if it is still running.
    std::optional<int> esperar(std::chrono::milliseconds plazo) {
        const auto fin = std::chrono::steady_clock::now() + plazo;
        while (pid_ > 0) {
            int estado = 0;
            const pid_t r = waitpid(pid_, &estado, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
            }
            if (std::chrono::steady_clock::now() > fin) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    void matar() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

std::vector<std::string> entorno_sin_pantalla() {
    std::vector<std::string> e;
    for (char** v = environ; *v; ++v) {
        const std::string s(*v);
        if (s.starts_with("DISPLAY=") || s.starts_with("WAYLAND_DISPLAY=") || s.starts_with("XAUTHORITY=")) continue;
        e.push_back(s);
    }
    return e;
}

int conectar(uint16_t puerto) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(puerto);
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) {
        close(s);
        return -1;
    }
    timeval t{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    return s;
}

bool puerto_libre(uint16_t puerto) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const int uno = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(puerto);
    d.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool libre = bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0;
    close(s);
    return libre;
}

// One request as the till frames it; the whole reply.
std::string pedir(const std::string& metodo, const std::string& cuerpo) {
    const int s = conectar(PUERTO);
    if (s < 0) return "sin conexión";
    const std::string m = metodo + "\t" + cuerpo + "\x17";
    if (send(s, m.data(), m.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m.size())) {
        close(s);
        return "envío fallido";
    }
    std::string r;
    char b[256];
    while (r.empty() || r.back() != '\x17') {
        const ssize_t n = recv(s, b, sizeof b, 0);
        if (n <= 0) break;
        r.append(b, static_cast<size_t>(n));
    }
    close(s);
    return r;
}

struct Captura {
    int ancho = 0, alto = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* px(int x, int y) const { return &rgb[(static_cast<size_t>(y) * ancho + x) * 3]; }
    bool es(int x, int y, int r, int g, int b) const {
        const uint8_t* p = px(x, y);
        return p[0] == r && p[1] == g && p[2] == b;
    }
    // Within a few steps per channel: the GL path may round a scaled texel.
    bool cerca(int x, int y, int r, int g, int b, int tolerancia = 6) const {
        const uint8_t* p = px(x, y);
        return std::abs(p[0] - r) <= tolerancia && std::abs(p[1] - g) <= tolerancia && std::abs(p[2] - b) <= tolerancia;
    }
    // Pixels of exactly this colour in a rectangle.
    int contar(int x0, int y0, int x1, int y1, int r, int g, int b) const {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) n += es(x, y, r, g, b);
        }
        return n;
    }
};

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// An X window dump: big-endian header, colour map, then 32-bit ZPixmap rows.
std::optional<Captura> leer_xwd(const std::vector<uint8_t>& d) {
    if (d.size() < 100) return std::nullopt;
    uint32_t h[25];
    for (int i = 0; i < 25; ++i) h[i] = be32(&d[static_cast<size_t>(i) * 4]);
    const uint32_t tam_cabecera = h[0], formato = h[2], ancho = h[4], alto = h[5], orden = h[7];
    const uint32_t bpp = h[11], bpl = h[12], rojo = h[14], verde = h[15], azul = h[16], ncolores = h[19];
    if (formato != 2 || bpp != 32 || ancho == 0 || alto == 0) return std::nullopt;
    const size_t inicio = tam_cabecera + static_cast<size_t>(ncolores) * 12;
    if (d.size() < inicio + static_cast<size_t>(bpl) * alto) return std::nullopt;
    auto desplazamiento = [](uint32_t m) { return m ? __builtin_ctz(m) : 0; };
    Captura c;
    c.ancho = static_cast<int>(ancho);
    c.alto = static_cast<int>(alto);
    c.rgb.resize(static_cast<size_t>(ancho) * alto * 3);
    for (uint32_t y = 0; y < alto; ++y) {
        for (uint32_t x = 0; x < ancho; ++x) {
            const uint8_t* p = &d[inicio + static_cast<size_t>(y) * bpl + x * 4];
            const uint32_t v = orden == 0 ? (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0])
                                          : be32(p);
            uint8_t* o = &c.rgb[(static_cast<size_t>(y) * ancho + x) * 3];
            o[0] = static_cast<uint8_t>((v & rojo) >> desplazamiento(rojo));
            o[1] = static_cast<uint8_t>((v & verde) >> desplazamiento(verde));
            o[2] = static_cast<uint8_t>((v & azul) >> desplazamiento(azul));
        }
    }
    return c;
}

std::vector<uint8_t> leer_archivo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void escribir_ppm(const fs::path& p, int ancho, int alto, const uint8_t* rgb) {
    std::ofstream f(p, std::ios::binary);
    f << "P6\n" << ancho << " " << alto << "\n255\n";
    f.write(reinterpret_cast<const char*>(rgb), static_cast<std::streamsize>(ancho) * alto * 3);
}

// For a person to look at, beside the build: e.g. build/e2e_captura.ppm.
void guardar_captura(const Captura& c, const std::string& nombre) {
    if (c.ancho > 0) escribir_ppm(fs::path(TALMIRA_DIR_BUILD) / nombre, c.ancho, c.alto, c.rgb.data());
}

using Color = std::array<uint8_t, 3>;

// A 160x90 picture (16:9, as the screen): its left half in one colour, its
// right half in another.
void escribir_imagen(const fs::path& p, Color izquierda, Color derecha) {
    constexpr int ANCHO_IMG = 160, ALTO_IMG = 90;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < ALTO_IMG; ++y) {
        for (int x = 0; x < ANCHO_IMG; ++x) {
            const Color& c = x < ANCHO_IMG / 2 ? izquierda : derecha;
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    }
    escribir_ppm(p, ANCHO_IMG, ALTO_IMG, rgb.data());
}

// Black text in the bill's lines and in its totals, on the right half.
void comprobar_texto_negro(const Captura& c) {
    int negro_lineas = 0, negro_totales = 0;
    for (int y = 0; y < ALTO; ++y) {
        for (int x = ANCHO / 2; x < ANCHO; ++x) {
            const uint8_t* p = c.px(x, y);
            if (p[0] < 40 && p[1] < 40 && p[2] < 40) (y < ALTO - 200 ? negro_lineas : negro_totales)++;
        }
    }
    EXPECT_GT(negro_lineas, 300);
    EXPECT_GT(negro_totales, 300);
}

class Pantalla : public ::testing::Test {
protected:
    void SetUp() override {
        char plantilla[] = "/tmp/talmira-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(plantilla), nullptr);
        dir_ = plantilla;
    }
    void TearDown() override {
        talmira_.matar();
        xvfb_.matar();
        std::error_code e;
        fs::remove_all(dir_, e);
    }

    // Xvfb picks a free display itself and writes its number to the pipe.
    void arrancar_xvfb() {
        int tubo[2];
        ASSERT_EQ(pipe(tubo), 0);
        xvfb_ = Proceso({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-br", "-nolisten", "tcp",
                         "-noreset"},
                        entorno_sin_pantalla(), (dir_ / "xvfb.log").string(), tubo[1]);
        close(tubo[1]);
        std::string numero;
        char c;
        fcntl(tubo[0], F_SETFL, O_NONBLOCK);
        const auto fin = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < fin) {
            const ssize_t n = read(tubo[0], &c, 1);
            if (n == 1) {
                if (c == '\n') break;
                numero.push_back(c);
            } else if (n == 0) {
                break;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        close(tubo[0]);
        ASSERT_FALSE(numero.empty()) << "Xvfb no arrancó";
        pantalla_ = ":" + numero;
    }

    // A copy of the built binaries in the test's own folder, so that the
    // picture folder beside it goes away with that folder.
    void arrancar_pantalla() {
        ASSERT_TRUE(puerto_libre(PUERTO)) << "el puerto 10379 está ocupado en esta máquina: la prueba "
                                             "necesita el puerto fijo de la pantalla";
        const fs::path binario = fs::path(TALMIRA_DIR_BUILD) / "talmira";
        ASSERT_TRUE(fs::exists(binario)) << binario;
        fs::copy_file(binario, dir_ / "talmira");
        // The picture decoders run from beside the executable.
        fs::copy_file(fs::path(TALMIRA_DIR_BUILD) / "talmira_decodificador", dir_ / "talmira_decodificador");
        ASSERT_NO_FATAL_FAILURE(arrancar_xvfb());
        std::vector<std::string> e = entorno_sin_pantalla();
        e.push_back("DISPLAY=" + pantalla_);
        talmira_ = Proceso({(dir_ / "talmira").string()}, e, (dir_ / "talmira.log").string());

        // Listening means "Servicio iniciado" is on the list.
        for (auto fin = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < fin;) {
            const int s = conectar(PUERTO);
            if (s >= 0) {
                close(s);
                return;
            }
            ASSERT_TRUE(talmira_.vivo()) << "la pantalla terminó antes de escuchar";
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "la pantalla no escucha en el puerto 10379";
    }

    // Screenshots until `listo` holds or the time is up; the last one taken.
    Captura esperar_captura(const std::function<bool(const Captura&)>& listo, std::chrono::milliseconds plazo = 10s) {
        const auto fin = std::chrono::steady_clock::now() + plazo;
        for (;;) {
            Captura c = capturar();
            const bool completa = c.ancho == ANCHO && c.alto == ALTO;
            if ((completa && listo(c)) || std::chrono::steady_clock::now() > fin) return c;
            std::this_thread::sleep_for(100ms);
        }
    }

    Captura capturar() {
        const fs::path archivo = dir_ / "captura.xwd";
        std::vector<std::string> e = entorno_sin_pantalla();
        e.push_back("DISPLAY=" + pantalla_);
        Proceso xwd({"sh", "-c", "xwd -root -silent > '" + archivo.string() + "'"}, e, (dir_ / "xwd.log").string());
        EXPECT_EQ(xwd.esperar(30s), 0);
        std::optional<Captura> c = leer_xwd(leer_archivo(archivo));
        EXPECT_TRUE(c.has_value());
        return c.value_or(Captura{});
    }

    fs::path dir_;
    std::string pantalla_;
    Proceso xvfb_, talmira_;
};

const char* const CUENTA = R"({"nom":"Mesa 4","cerrado":false,"partidas":[
 {"cant":2,"nom":"Café con leche","pu":1.5,"subtotal":3,
  "notas":[{"tipo":"Manual","id_gn":"","texto":"Sin azúcar"}],
  "descuentos":[{"nom":"Promo mañana","monto":0.5}],
  "sup_parts":[{"cant":-1,"nom":"Leche","pu":0,"subtotal":0,"notas":[],"descuentos":[],
                "sup_parts":[{"cant":1,"nom":"Canela","pu":0.25,"subtotal":0.25,"notas":[],"descuentos":[],"sup_parts":[]}]}]},
 {"cant":1,"nom":"Tostada con tomate y aceite de oliva","pu":4.2,"subtotal":4.2,"notas":[],"descuentos":[],"sup_parts":[]},
 {"cant":3,"nom":"Zumo de naranja natural","pu":2.75,"subtotal":8.25,"notas":[],"descuentos":[],"sup_parts":[]}],
 "descuentos":[{"nom":"Cliente frecuente","monto":15}],
 "desc_glob":15,"srvex":5,"total":90,"cambio":0})";

TEST_F(Pantalla, MuestraLaCuentaALaDerechaConSusTotalesYElMensaje) {
    ASSERT_NO_FATAL_FAILURE(arrancar_pantalla());

    EXPECT_EQ(pedir("cuenta", CUENTA), "1\t\"Ok\"\x17");
    EXPECT_EQ(pedir("config", R"({"factor_zoom":1.25,"tiempo_trans_seg":20})"), "1\t\"Ok\"\x17");
    std::this_thread::sleep_for(1500ms);  // the green message has faded in
    const Captura c = capturar();
    ASSERT_EQ(c.ancho, ANCHO);
    ASSERT_EQ(c.alto, ALTO);
    guardar_captura(c, "e2e_captura.ppm");

    // Full screen: the corners are the window's, not the black root.
    EXPECT_TRUE(c.es(2, 2, 255, 255, 255));
    EXPECT_TRUE(c.es(2, ALTO - 3, 255, 255, 255));
    EXPECT_TRUE(c.es(ANCHO - 3, ALTO - 3, 240, 240, 240));
    // The picture half and the right half below the lines are white.
    EXPECT_EQ(c.contar(0, 300, ANCHO / 2, 900, 255, 255, 255), (ANCHO / 2) * 600);
    const int derecha = c.contar(ANCHO / 2, 300, ANCHO - 60, 800, 255, 255, 255);
    EXPECT_EQ(derecha, (ANCHO / 2 - 60) * 500);
    // The grey totals panel spans the right half at the foot.
    EXPECT_TRUE(c.es(ANCHO / 2 + 2, ALTO - 3, 240, 240, 240));
    EXPECT_GT(c.contar(ANCHO / 2, ALTO - 180, ANCHO, ALTO, 240, 240, 240), (ANCHO / 2) * 120);
    EXPECT_TRUE(c.es(ANCHO / 2 - 2, ALTO - 3, 255, 255, 255));  // and stops at the middle
    // Black text in the lines and in the totals.
    comprobar_texto_negro(c);
    // The green message box near the top centre, over both halves.
    EXPECT_GT(c.contar(ANCHO / 2 - 300, 30, ANCHO / 2 + 300, 160, 86, 200, 74), 5000);
    EXPECT_TRUE(c.es(ANCHO / 2, 75, 86, 200, 74) || c.es(ANCHO / 2, 90, 86, 200, 74));
    EXPECT_TRUE(talmira_.vivo());
}

// The till's picture list: one idle picture, one beside the bill.
std::string lista_imagenes(const std::string& hash_reposo) {
    return R"([{"carp":"fndback/","nom":"reposo.ppm","url":"","hash":")" + hash_reposo +
           R"("},{"carp":"fndback2/","nom":"cuenta.ppm","url":"","hash":"1"}])";
}

// Every fourth pixel of the rectangle near the colour.
bool todo_cerca(const Captura& c, int x0, int y0, int x1, int y1, Color color) {
    for (int y = y0; y < y1; y += 4) {
        for (int x = x0; x < x1; x += 4) {
            if (!c.cerca(x, y, color[0], color[1], color[2])) return false;
        }
    }
    return true;
}

constexpr Color ROJO{255, 0, 0}, AMARILLO{255, 255, 0}, VERDE{0, 255, 0}, AZUL{0, 0, 255};

// Below the on-screen messages, which sit near the top.
constexpr int BAJO_MENSAJES = 300;

TEST_F(Pantalla, MuestraLasImagenesEnTodaLaVentanaYJuntoALaCuenta) {
    const fs::path carpeta = dir_ / "data" / "p";
    fs::create_directories(carpeta / "fndback");
    fs::create_directories(carpeta / "fndback2");
    escribir_imagen(carpeta / "fndback" / "reposo.ppm", ROJO, ROJO);
    escribir_imagen(carpeta / "fndback2" / "cuenta.ppm", AMARILLO, VERDE);
    ASSERT_NO_FATAL_FAILURE(arrancar_pantalla());

    // A short period, then the list: its length changes, so the next frame steps.
    EXPECT_EQ(pedir("config", R"({"factor_zoom":1.5,"tiempo_trans_seg":1})"), "1\t\"Ok\"\x17");
    EXPECT_EQ(pedir("protector", lista_imagenes("1")), "1\t\"Ok\"\x17");
    auto reposo_en_toda_la_ventana = [](Color color) {
        return [color](const Captura& k) { return todo_cerca(k, 0, BAJO_MENSAJES, ANCHO, ALTO, color); };
    };
    Captura c = esperar_captura(reposo_en_toda_la_ventana(ROJO));
    guardar_captura(c, "e2e_reposo.ppm");
    ASSERT_EQ(c.ancho, ANCHO);
    EXPECT_TRUE(todo_cerca(c, 0, BAJO_MENSAJES, ANCHO, ALTO, ROJO));
    EXPECT_TRUE(c.cerca(100, 300, 255, 0, 0));
    EXPECT_TRUE(c.cerca(ANCHO / 2, ALTO / 2, 255, 0, 0));
    EXPECT_TRUE(c.cerca(1800, 1000, 255, 0, 0));
    EXPECT_TRUE(c.cerca(100, 1000, 255, 0, 0));

    // A bill: the left half's 960x1080 is covered by the 16:9 picture at
    // 1920x1080 from x = -480, so yellow ends at 480 and green runs under the
    // bill half from 960 on.
    EXPECT_EQ(pedir("cuenta", CUENTA), "1\t\"Ok\"\x17");
    // The totals panel starts low on the bill's first frame and takes its
    // contents' height on the next ones.
    auto imagen_junto_a_la_cuenta = [](const Captura& k) {
        return todo_cerca(k, 0, BAJO_MENSAJES, 460, ALTO, AMARILLO) &&
               todo_cerca(k, 500, BAJO_MENSAJES, ANCHO / 2, ALTO, VERDE) && k.es(1200, 540, 255, 255, 255) &&
               k.contar(ANCHO / 2, ALTO - 180, ANCHO, ALTO, 240, 240, 240) > (ANCHO / 2) * 120;
    };
    c = esperar_captura(imagen_junto_a_la_cuenta);
    guardar_captura(c, "e2e_cuenta.ppm");
    ASSERT_EQ(c.ancho, ANCHO);
    EXPECT_TRUE(imagen_junto_a_la_cuenta(c));
    EXPECT_TRUE(c.cerca(240, 540, 255, 255, 0));
    EXPECT_TRUE(c.cerca(720, 540, 0, 255, 0));
    EXPECT_TRUE(c.cerca(ANCHO / 2 - 2, ALTO - 3, 0, 255, 0));  // up to the middle
    // The picture's overflow lies under the bill's white, the totals' grey at its foot.
    EXPECT_TRUE(c.es(1200, 540, 255, 255, 255));
    EXPECT_TRUE(c.es(ANCHO / 2 + 2, ALTO - 3, 240, 240, 240));
    EXPECT_EQ(c.contar(ANCHO / 2, BAJO_MENSAJES, ANCHO, ALTO, 0, 255, 0), 0);
    // Black text in the lines and in the totals.
    comprobar_texto_negro(c);

    // The same list again removes the bill: the idle picture is back everywhere.
    EXPECT_EQ(pedir("protector", lista_imagenes("1")), "1\t\"Ok\"\x17");
    c = esperar_captura(reposo_en_toda_la_ventana(ROJO));
    guardar_captura(c, "e2e_reposo_de_nuevo.ppm");
    ASSERT_EQ(c.ancho, ANCHO);
    EXPECT_TRUE(todo_cerca(c, 0, BAJO_MENSAJES, ANCHO, ALTO, ROJO));
    EXPECT_TRUE(c.cerca(1500, 540, 255, 0, 0));

    // A new file under a new hash is read again within a period or so, with
    // neither the list's length nor the bill changing.
    escribir_imagen(carpeta / "fndback" / "reposo.ppm", AZUL, AZUL);
    EXPECT_EQ(pedir("protector", lista_imagenes("2")), "1\t\"Ok\"\x17");
    c = esperar_captura(reposo_en_toda_la_ventana(AZUL));
    guardar_captura(c, "e2e_reposo_nuevo.ppm");
    ASSERT_EQ(c.ancho, ANCHO);
    EXPECT_TRUE(todo_cerca(c, 0, BAJO_MENSAJES, ANCHO, ALTO, AZUL));
    EXPECT_TRUE(talmira_.vivo());
}

// A 32 x 18 farbfeld picture: an opaque red disc of radius 6 on transparent black.
void escribir_disco(const fs::path& p) {
    std::string b = "farbfeld";
    for (uint32_t v : {32u, 18u})
        for (int s = 24; s >= 0; s -= 8) b.push_back(char(v >> s));
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool dentro = (x - 16) * (x - 16) + (y - 9) * (y - 9) <= 36;
            for (int c : {dentro ? 255 : 0, 0, 0, dentro ? 255 : 0}) b.append(2, char(c));
        }
    std::ofstream(p, std::ios::binary) << b;
}

// Scaled up 60 times on the white idle screen, the disc's edge blends red
// into white: a texture filtered with black behind its transparent pixels
// would darken it.
TEST_F(Pantalla, UnaImagenTransparenteAmpliadaNoTieneBordeOscuro) {
    const fs::path carpeta = dir_ / "data" / "p" / "fndback";
    fs::create_directories(carpeta);
    escribir_disco(carpeta / "disco.ff");
    ASSERT_NO_FATAL_FAILURE(arrancar_pantalla());
    EXPECT_EQ(pedir("config", R"({"factor_zoom":1.5,"tiempo_trans_seg":1000})"), "1\t\"Ok\"\x17");
    EXPECT_EQ(pedir("protector", R"([{"carp":"fndback/","nom":"disco.ff","url":"","hash":"1"}])"),
              "1\t\"Ok\"\x17");
    Captura c = esperar_captura([](const Captura& k) { return k.cerca(ANCHO / 2, ALTO / 2, 255, 0, 0); });
    guardar_captura(c, "e2e_disco.ppm");
    ASSERT_EQ(c.ancho, ANCHO);
    ASSERT_TRUE(c.cerca(ANCHO / 2, ALTO / 2, 255, 0, 0));
    ASSERT_TRUE(c.es(ANCHO / 2 + 500, ALTO / 2, 255, 255, 255));
    int menor = 255;
    for (int x = ANCHO / 2; x < ANCHO / 2 + 500; ++x) menor = std::min<int>(menor, c.px(x, ALTO / 2)[0]);
    std::printf("rojo mínimo a través del borde: %d\n", menor);
    EXPECT_GE(menor, 245);
}

// One line of a bill in JSON, with a note and a discount of the same name.
std::string linea_json(const std::string& nom) {
    return R"({"cant":1,"nom":")" + nom + R"(","pu":1,"subtotal":1,"notas":[{"tipo":"Manual","id_gn":"","texto":")" +
           nom + R"("}],"descuentos":[{"nom":")" + nom + R"(","monto":0.5}],"sup_parts":[]})";
}

// Names in several scripts, then a name of 17,000 characters without a break,
// which once ended the process on its first frame.
TEST_F(Pantalla, VariasEscriturasYUnNombreDe17000CaracteresNoTerminanLaPantalla) {
    ASSERT_NO_FATAL_FAILURE(arrancar_pantalla());
    const std::vector<std::string> nombres = {"Brânză și țuică", "Σαλάτα χωριάτικη", "Борщ с пампушками",
                                              "חומוס עם פיתה", "ผัดไทย กุ้งสด", "宫保鸡丁 ラーメン 김치",
                                              "Pastel \xF0\x9F\x8E\x82 y caf\xC3\xA9 \xE2\x98\x95"};
    std::string partidas;
    for (const std::string& n : nombres) partidas += (partidas.empty() ? "" : ",") + linea_json(n);
    const std::string escrituras = R"({"nom":"Mesa 9","cerrado":false,"partidas":[)" + partidas +
                                   R"(],"descuentos":[],"desc_glob":0,"srvex":0,"total":7,"cambio":0})";
    EXPECT_EQ(pedir("cuenta", escrituras), "1\t\"Ok\"\x17");
    std::this_thread::sleep_for(1500ms);
    Captura c = capturar();
    guardar_captura(c, "e2e_escrituras.ppm");
    ASSERT_EQ(c.ancho, ANCHO);
    comprobar_texto_negro(c);
    EXPECT_TRUE(talmira_.vivo());

    const std::string largo(17000, 'W');
    const std::string cuenta_larga = R"({"nom":"Mesa 9","cerrado":false,"partidas":[)" + linea_json(largo) + "," +
                                     linea_json(nombres[5]) + R"(],"descuentos":[{"nom":")" + largo +
                                     R"(","monto":1}],"desc_glob":1,"srvex":0,"total":2,"cambio":0})";
    EXPECT_EQ(pedir("cuenta", cuenta_larga), "1\t\"Ok\"\x17");
    std::this_thread::sleep_for(1500ms);
    c = capturar();
    guardar_captura(c, "e2e_nombre_largo.ppm");
    ASSERT_EQ(c.ancho, ANCHO);
    EXPECT_TRUE(talmira_.vivo());
    // The wrapped name fills the lines' area with text.
    int negro = 0;
    for (int y = 100; y < 600; ++y) {
        for (int x = ANCHO / 2 + 40; x < ANCHO - 80; ++x) negro += c.px(x, y)[0] < 60;
    }
    EXPECT_GT(negro, 20000);
    // Still answering, and still drawing.
    // Zoom 6 as sent: the green box of "Configuración aplicada" six times the size.
    const auto antes_zoom = std::chrono::steady_clock::now();
    EXPECT_EQ(pedir("config", R"({"factor_zoom":6,"tiempo_trans_seg":20})"), "1\t\"Ok\"\x17");
    auto caja_grande = [](const Captura& k) { return k.contar(0, 0, ANCHO, 500, 86, 200, 74) > 150000; };
    c = esperar_captura(caja_grande, 30s);
    std::printf("zoom 6 en pantalla tras %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - antes_zoom).count());
    guardar_captura(c, "e2e_zoom_6.ppm");
    ASSERT_EQ(c.ancho, ANCHO);
    EXPECT_TRUE(caja_grande(c));
    EXPECT_TRUE(talmira_.vivo());
}

TEST_F(Pantalla, SinPantallaTerminaConEstadoCero) {
    const fs::path binario = fs::path(TALMIRA_DIR_BUILD) / "talmira";
    ASSERT_TRUE(fs::exists(binario));
    Proceso p({binario.string()}, entorno_sin_pantalla(), (dir_ / "talmira.log").string());
    EXPECT_EQ(p.esperar(30s), 0);
}

}  // namespace
