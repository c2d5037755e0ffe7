// From the till's "Ok" to the customer's pixels: the real display under Xvfb
// at 1920x1080 is sent bills of about 1 KB, 1,000 lines and 10,000 lines,
// two versions of each in turn, and the top of the bill's half is read back
// with XGetImage until it shows the version just stored. Each version's look
// is learnt first, once the display has settled on it.
//
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_pantalla [-n N] [BINARY...]'
//
// The display takes the fixed port 10379: run it in a network namespace of
// its own. Each BINARY (build/talmira by default) is copied with its picture
// decoder into a folder of its own and measured in turn, so that two builds
// can be compared in one run.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uint16_t PUERTO = 10379;
// What is read back: the bill half's top, where its first lines stand, right
// of the on-screen messages' box.
constexpr int X0 = 1300, Y0 = 0, ANCHO = 600, ALTO = 300;

std::vector<std::string> entorno(const std::string& pantalla) {
    std::vector<std::string> e;
    for (char** v = environ; *v; ++v) {
        const std::string s(*v);
        if (s.starts_with("DISPLAY=") || s.starts_with("WAYLAND_DISPLAY=") || s.starts_with("XAUTHORITY=")) continue;
        e.push_back(s);
    }
    if (!pantalla.empty()) e.push_back("DISPLAY=" + pantalla);
    return e;
}

pid_t lanzar(const std::vector<std::string>& args, const std::vector<std::string>& env, int fd_extra = -1) {
    posix_spawn_file_actions_t acc;
    posix_spawn_file_actions_init(&acc);
    posix_spawn_file_actions_addopen(&acc, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acc, 2, "/dev/null", O_WRONLY, 0);
    if (fd_extra >= 0) posix_spawn_file_actions_adddup2(&acc, fd_extra, 3);
    std::vector<char*> a, e;
    for (const auto& s : args) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, a[0], &acc, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&acc);
    return pid;
}

void parar(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Xvfb picks a free display itself and writes its number to the pipe.
std::optional<std::pair<pid_t, std::string>> arrancar_xvfb() {
    int tubo[2];
    if (pipe(tubo) != 0) return std::nullopt;
    const pid_t pid = lanzar({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                             entorno(""), tubo[1]);
    close(tubo[1]);
    std::string numero;
    char c;
    while (read(tubo[0], &c, 1) == 1 && c != '\n') numero.push_back(c);
    close(tubo[0]);
    if (pid <= 0 || numero.empty()) {
        parar(pid);
        return std::nullopt;
    }
    return std::make_pair(pid, ":" + numero);
}

int conectar() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(PUERTO);
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) {
        close(s);
        return -1;
    }
    timeval t{30, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    return s;
}

// One request on the connection; true when the whole reply was "Ok".
bool pedir(int s, const std::string& metodo, const std::string& cuerpo) {
    std::string m = metodo + "\t" + cuerpo + "\x17";
    for (std::string_view resto = m; !resto.empty();) {
        const ssize_t n = send(s, resto.data(), resto.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        resto.remove_prefix(static_cast<size_t>(n));
    }
    std::string r;
    char b[256];
    while (r.empty() || r.back() != '\x17') {
        const ssize_t n = recv(s, b, sizeof b, 0);
        if (n <= 0) return false;
        r.append(b, static_cast<size_t>(n));
    }
    return r == "1\t\"Ok\"\x17";
}

// A shop's line, with a note, a discount and three levels of sub-lines; the
// two versions of a bill differ in every amount.
std::string cuenta(int lineas, int version) {
    const std::string sub = version ? "31.75" : "25.50";
    std::string c = R"({"nom":"Mesa 12","cerrado":false,"partidas":[)";
    for (int i = 0; i < lineas; ++i) {
        if (i) c += ',';
        c += R"({"cant":2,"nom":"Hamburguesa completa con patatas )" + std::to_string(i) +
             R"(","pu":"12.75","subtotal":")" + sub +
             R"(","notas":[{"tipo":"Manual","id_gn":"","texto":"Sin cebolla, punto medio"}],)"
             R"("descuentos":[{"nom":"Promo mediodía","monto":2.55}],)"
             R"("sup_parts":[{"cant":1,"nom":"Patatas grandes","pu":1.25,"subtotal":1.25,"notas":[],"descuentos":[],)"
             R"("sup_parts":[{"cant":-1,"nom":"Salsa","pu":0,"subtotal":0,"notas":[],"descuentos":[],)"
             R"("sup_parts":[{"cant":1,"nom":"Extra queso","pu":0.5,"subtotal":0.5,"notas":[],"descuentos":[],"sup_parts":[]}]}]}]})";
    }
    c += R"(],"descuentos":[{"nom":"Cliente frecuente","monto":10}],"desc_glob":10,"srvex":5,"total":")" +
         std::string(version ? "4321.5" : "1234.5") + R"(","cambio":0})";
    return c;
}

// FNV-1a over the region's pixels; nullopt when the screen cannot be read.
std::optional<uint64_t> huella(Display* d) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), X0, Y0, ANCHO, ALTO, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < ALTO; ++y) {
        const auto* fila = reinterpret_cast<const unsigned char*>(img->data + static_cast<ptrdiff_t>(y) * img->bytes_per_line);
        for (int i = 0; i < ANCHO * img->bits_per_pixel / 8; ++i) h = (h ^ fila[i]) * 1099511628211ull;
    }
    XDestroyImage(img);
    return h;
}

// The look the display settles on for a stored bill: the same print twice,
// half a second apart, after a second's rest.
std::optional<uint64_t> aprender(Display* d, int s, const std::string& cuerpo) {
    if (!pedir(s, "cuenta", cuerpo)) return std::nullopt;
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < 20; ++i) {
        const auto a = huella(d);
        std::this_thread::sleep_for(500ms);
        const auto b = huella(d);
        if (a && a == b) return a;
    }
    return std::nullopt;
}

double percentil(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

int medir(const fs::path& binario, int repeticiones) {
    char plantilla[] = "/tmp/talmira-pantalla-XXXXXX";
    if (!mkdtemp(plantilla)) return 1;
    const fs::path dir = plantilla;
    std::error_code e;
    fs::copy_file(binario, dir / "talmira", e);
    fs::copy_file(binario.parent_path() / "talmira_decodificador", dir / "talmira_decodificador", e);
    auto xvfb = arrancar_xvfb();
    if (!xvfb) {
        std::fprintf(stderr, "Xvfb no arrancó\n");
        return 1;
    }
    const pid_t talmira = lanzar({(dir / "talmira").string()}, entorno(xvfb->second));
    int fallo = 0;
    Display* d = nullptr;
    int s = -1;
    for (auto fin = Reloj::now() + 30s; s < 0 && Reloj::now() < fin; std::this_thread::sleep_for(50ms)) s = conectar();
    // "Servicio iniciado" fades out after ten seconds.
    std::this_thread::sleep_for(12s);
    d = XOpenDisplay(xvfb->second.c_str());
    if (s < 0 || !d) {
        std::fprintf(stderr, "la pantalla no escucha o no se puede leer\n");
        fallo = 1;
    }
    std::printf("%s\n", binario.c_str());
    struct Tamano {
        const char* nombre;
        int lineas;
    };
    for (const Tamano t : {Tamano{"1 KB", 2}, Tamano{"1,000 líneas", 1000}, Tamano{"10,000 líneas", 10000}}) {
        if (fallo) break;
        const std::string versiones[2] = {cuenta(t.lineas, 0), cuenta(t.lineas, 1)};
        const auto h0 = aprender(d, s, versiones[0]);
        const auto h1 = aprender(d, s, versiones[1]);
        if (!h0 || !h1 || *h0 == *h1) {
            std::fprintf(stderr, "%s: la pantalla no se asienta o las dos versiones se ven iguales\n", t.nombre);
            fallo = 1;
            break;
        }
        std::vector<double> ms;
        int sin_ver = 0;
        for (int i = 0; i < repeticiones; ++i) {
            const int v = i % 2;  // version 1 is on screen: 0 first
            std::this_thread::sleep_for(300ms);  // not always in step with the 500 ms repaint
            if (!pedir(s, "cuenta", versiones[v])) {
                fallo = 1;
                break;
            }
            const auto t0 = Reloj::now();
            const uint64_t buscada = v ? *h1 : *h0;
            bool visto = false;
            while (Reloj::now() - t0 < 5s) {
                const auto h = huella(d);
                if (h && *h == buscada) {
                    visto = true;
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
            if (!visto) {
                ++sin_ver;
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - t0).count());
        }
        if (ms.empty()) {
            std::printf("  %-14s (%zu bytes): nunca se vio\n", t.nombre, versiones[0].size());
            continue;
        }
        std::printf("  %-14s (%7zu bytes): mediana %7.1f ms, p90 %7.1f ms, máx %7.1f ms (%zu veces%s)\n", t.nombre,
                    versiones[0].size(), percentil(ms, 0.5), percentil(ms, 0.9), percentil(ms, 1.0), ms.size(),
                    sin_ver ? ", y alguna no se vio en 5 s" : "");
        std::fflush(stdout);
    }
    if (s >= 0) close(s);
    if (d) XCloseDisplay(d);
    parar(talmira);
    parar(xvfb->first);
    fs::remove_all(dir, e);
    return fallo;
}

}  // namespace

int main(int argc, char** argv) {
    int repeticiones = 20;
    std::vector<fs::path> binarios;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-n" && i + 1 < argc) {
            repeticiones = std::max(1, std::atoi(argv[++i]));
        } else {
            binarios.emplace_back(a);
        }
    }
    if (binarios.empty()) binarios.emplace_back(fs::path(TALMIRA_DIR_BUILD) / "talmira");
    int fallo = 0;
    for (const auto& b : binarios) fallo |= medir(fs::absolute(b), repeticiones);
    return fallo;
}
