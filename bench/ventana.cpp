// The CPU cost of one frame of the display, built without a GPU: the whole
// per-frame update on an ImGui context with its font atlas, for an empty
// display and for bills of 1, 50, 1000 and 10,000 lines, each line with a
// note, a discount and three levels of sub-lines. The 1000-line bill is also
// drawn scrolled to its middle, and stored anew before every frame: then the
// longest wait of another thread for the bill's lock during the frame is
// counted too, as a connection storing the next bill would wait. With
// --cpu-ociosa: the CPU that the real window uses at rest under Xvfb, with
// the start's green message on screen, with nothing, and with a red message
// that stays (--cpu-ociosa PATH: another build of the display). With --texto:
// frame gaps and memory of the real window under Xvfb with huge texts and
// zooms (--texto PATH: another build measured in the same run, after this one).

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ventana/actualizar.h"
#include "app/estado/aplicacion.h"
#include "comun/utf8.h"
#include "decimal/numero_decimal.h"
#include "plataforma/gui/gui.h"

extern char** environ;

namespace talmira {
namespace {

class SinRepintado final : public Despertador {
public:
    void solicitar_repintado() override {}
    void solicitar_repintado_en(std::chrono::milliseconds) override {}
};

NumeroDecimal dec(const char* t) { return NumeroDecimal::desde_texto(t).value(); }

InfPartida linea(std::string nom, const char* cant, const char* pu, const char* sub) {
    InfPartida p;
    p.cant = dec(cant);
    p.nom = std::move(nom);
    p.pu = dec(pu);
    p.subtotal = dec(sub);
    return p;
}

InfCuenta cuenta(int lineas) {
    InfCuenta c;
    c.nom = "Mesa 12";
    for (int i = 0; i < lineas; ++i) {
        InfPartida p = linea("Hamburguesa completa con patatas " + std::to_string(i), "2", "12.75", "25.50");
        p.notas.push_back(Nota{TipoNota::Manual, "", "Sin cebolla, punto medio"});
        p.descuentos.push_back(InfDescuento{"Promo mediodía", dec("2.55")});
        InfPartida s3 = linea("Extra queso", "1", "0.5", "0.5");
        InfPartida s2 = linea("Salsa", "-1", "0", "0");
        s2.sup_parts.push_back(s3);
        InfPartida s1 = linea("Patatas grandes", "1", "1.25", "1.25");
        s1.sup_parts.push_back(s2);
        p.sup_parts.push_back(s1);
        c.partidas.push_back(std::move(p));
    }
    c.descuentos.push_back(InfDescuento{"Cliente frecuente", dec("10")});
    c.desc_glob = dec("10");
    c.srvex = dec("5");
    c.total = dec("12345.67");
    return c;
}

// One full-HD frame of the window, with the settings it asked for applied.
void un_cuadro(gui::Contexto& ctx, Aplicacion& app) {
    ctx.fijar_pantalla(1920, 1080, 1.0f / 60.0f);
    ctx.cuadro([&](gui::Contexto& c) { actualizar(app, c); });
    ctx.aplicar_ajustes_pendientes();
}

void cuadro(benchmark::State& estado, int lineas, bool al_medio) {
    gui::Contexto ctx(std::make_shared<SinRepintado>(), ajustes_iniciales());
    Aplicacion app = Aplicacion::crear();
    if (lineas >= 0) *app.cuenta.bloquear() = cuenta(lineas);
    auto uno = [&] { un_cuadro(ctx, app); };
    for (int i = 0; i < 3; ++i) uno();  // settings applied, panels settled
    if (al_medio) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(1400, 400);
        uno();
        io.MouseWheel = -static_cast<float>(lineas) * 2.5f;  // about half the list
        uno();
        io.MouseWheel = 0;
        uno();
    }
    for (auto _ : estado) uno();
    estado.counters["lineas"] = lineas < 0 ? 0 : lineas;
}

// Every frame a bill the display has not drawn before: all lines measured.
// Beside the frame a thread takes the bill's lock over and over, as a
// connection would to store the next bill; the next store waits until that
// thread's last try is over, so that its longest wait in a frame is that
// frame's longest hold, give or take the thread's own scheduling. The
// median over the frames, and the longest of all.
void BM_Cuenta1000Nueva(benchmark::State& estado) {
    gui::Contexto ctx(std::make_shared<SinRepintado>(), ajustes_iniciales());
    Aplicacion app = Aplicacion::crear();
    InfCuenta una = cuenta(1000);
    InfCuenta otra = una;
    for (auto& p : otra.partidas) p.nom += " bis";
    *app.cuenta.bloquear() = una;
    auto uno = [&] { un_cuadro(ctx, app); };
    for (int i = 0; i < 3; ++i) uno();
    std::atomic<bool> en_cuadro{false}, fin{false};
    std::atomic<int64_t> espera_max_ns{0};  // of the tries begun in this frame
    std::atomic<uint64_t> vueltas{0};
    std::vector<int64_t> esperas;
    std::thread conexion([&] {
        while (!fin.load()) {
            if (en_cuadro.load()) {
                const auto t0 = std::chrono::steady_clock::now();
                { auto c = app.cuenta.bloquear(); }
                const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - t0).count();
                if (ns > espera_max_ns.load()) espera_max_ns = ns;
            } else {
                std::this_thread::yield();
            }
            vueltas.fetch_add(1);
        }
    });
    bool alterna = false;
    for (auto _ : estado) {
        estado.PauseTiming();
        *app.cuenta.bloquear() = (alterna = !alterna) ? otra : una;
        en_cuadro = true;
        estado.ResumeTiming();
        uno();
        estado.PauseTiming();
        en_cuadro = false;
        // Two more turns: the try under way when the frame ended is over.
        for (const uint64_t v = vueltas.load(); vueltas.load() < v + 2;) std::this_thread::yield();
        esperas.push_back(espera_max_ns.exchange(0));
        estado.ResumeTiming();
    }
    fin = true;
    conexion.join();
    estado.counters["lineas"] = 1000;
    if (!esperas.empty()) {
        std::sort(esperas.begin(), esperas.end());
        estado.counters["cerrojo_mediana_us"] = static_cast<double>(esperas[esperas.size() / 2]) / 1000.0;
        estado.counters["cerrojo_max_us"] = static_cast<double>(esperas.back()) / 1000.0;
    }
}

// One line whose name and note hold 40,000 characters without a break.
void BM_Nombre40000(benchmark::State& estado) {
    gui::Contexto ctx(std::make_shared<SinRepintado>(), ajustes_iniciales());
    Aplicacion app = Aplicacion::crear();
    InfCuenta c = cuenta(1);
    c.partidas[0].nom = std::string(40000, 'N');
    c.partidas[0].notas[0].texto = std::string(40000, 'n');
    *app.cuenta.bloquear() = c;
    auto uno = [&] { un_cuadro(ctx, app); };
    for (int i = 0; i < 3; ++i) uno();
    for (auto _ : estado) uno();
}
BENCHMARK(BM_Nombre40000)->Unit(benchmark::kMicrosecond);

// One name of "a" and 4,000,000 combining marks (7.6 MiB), and one of every
// code point from U+10FFFF down to U+10000 (4 MiB): a frame with it on screen.
void nombre_enorme(benchmark::State& estado, const std::string& nombre) {
    gui::Contexto ctx(std::make_shared<SinRepintado>(), ajustes_iniciales());
    Aplicacion app = Aplicacion::crear();
    InfCuenta c = cuenta(0);
    c.partidas.push_back(linea(nombre, "1", "1", "1"));
    *app.cuenta.bloquear() = c;
    auto uno = [&] { un_cuadro(ctx, app); };
    for (int i = 0; i < 3; ++i) uno();
    for (auto _ : estado) uno();
}
void BM_Marcas4000000(benchmark::State& estado) {
    std::string n = "a";
    for (int i = 0; i < 4'000'000; ++i) agregar_utf8(n, 0x0300 + static_cast<uint32_t>(i % 112));
    nombre_enorme(estado, n);
}
void BM_SuplementariosBajando(benchmark::State& estado) {
    std::string n;
    for (char32_t c = 0x10FFFF; c >= 0x10000; --c) agregar_utf8(n, static_cast<uint32_t>(c));
    nombre_enorme(estado, n);
}
BENCHMARK(BM_Marcas4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuplementariosBajando)->Unit(benchmark::kMillisecond);

// The first frame of a bill in several scripts: laid out, the atlas built
// with its characters, laid out again.
void BM_AtlasEscrituras(benchmark::State& estado) {
    const char* nombres[] = {"Brânză și țuică", "Σαλάτα χωριάτικη", "Борщ с пампушками", "חומוס עם פיתה",
                             "ผัดไทย กุ้งสด", "宫保鸡丁 ラーメン 김치", "Pastel \xF0\x9F\x8E\x82 \xE2\x98\x95"};
    InfCuenta c = cuenta(0);
    for (const char* n : nombres) c.partidas.push_back(linea(n, "1", "1", "1"));
    for (auto _ : estado) {
        estado.PauseTiming();
        auto ctx = std::make_unique<gui::Contexto>(std::make_shared<SinRepintado>(), ajustes_iniciales());
        Aplicacion app = Aplicacion::crear();
        *app.cuenta.bloquear() = c;
        ctx->fijar_pantalla(1920, 1080, 1.0f / 60.0f);
        estado.ResumeTiming();
        ctx->cuadro([&](gui::Contexto& k) { actualizar(app, k); });
        ctx->aplicar_ajustes_pendientes();
        estado.PauseTiming();
        ctx.reset();
        estado.ResumeTiming();
    }
}
BENCHMARK(BM_AtlasEscrituras)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same build with the fixed ranges only: a change of zoom.
void BM_AtlasSoloLatin(benchmark::State& estado) {
    gui::Contexto ctx(std::make_shared<SinRepintado>(), ajustes_iniciales());
    float zoom = 1.5f;
    for (auto _ : estado) {
        zoom = zoom == 1.5f ? 1.25f : 1.5f;
        ctx.fijar_zoom(zoom);
        ctx.aplicar_ajustes_pendientes();
    }
}
BENCHMARK(BM_AtlasSoloLatin)->Unit(benchmark::kMillisecond)->Iterations(5);

// Ten distinct huge zooms, each applied between two frames; the first one
// looks for the largest scale whose atlas builds.
void BM_DiezZoomsEnormes(benchmark::State& estado) {
    for (auto _ : estado) {
        estado.PauseTiming();
        gui::Contexto ctx(std::make_shared<SinRepintado>(), ajustes_iniciales());
        estado.ResumeTiming();
        for (int i = 1; i <= 10; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            ctx.fijar_zoom(static_cast<float>(i) * 1.0e37f);
            ctx.aplicar_ajustes_pendientes();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            estado.counters[i == 1 ? "primero_s" : "mayor_resto_s"] =
                std::max(static_cast<double>(estado.counters[i == 1 ? "primero_s" : "mayor_resto_s"]), s);
        }
        estado.counters["construcciones"] = static_cast<double>(ctx.intentos_atlas());
        estado.counters["zoom"] = ctx.zoom();
    }
}
BENCHMARK(BM_DiezZoomsEnormes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PantallaVacia(benchmark::State& s) { cuadro(s, -1, false); }
void BM_Cuenta1(benchmark::State& s) { cuadro(s, 1, false); }
void BM_Cuenta50(benchmark::State& s) { cuadro(s, 50, false); }
void BM_Cuenta1000(benchmark::State& s) { cuadro(s, 1000, false); }
void BM_Cuenta10000(benchmark::State& s) { cuadro(s, 10000, false); }
void BM_Cuenta1000AlMedio(benchmark::State& s) { cuadro(s, 1000, true); }
BENCHMARK(BM_PantallaVacia)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cuenta1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cuenta50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cuenta1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cuenta10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cuenta1000AlMedio)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cuenta1000Nueva)->Unit(benchmark::kMicrosecond);

// user + system clock ticks of a process.
long ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    std::getline(f, linea);
    const auto cierre = linea.rfind(')');
    if (cierre == std::string::npos) return -1;
    std::istringstream in(linea.substr(cierre + 2));
    std::string campo;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> campo; ++i) {
        if (i == 14) utime = std::stol(campo);
        if (i == 15) stime = std::stol(campo);
    }
    return utime + stime;
}

pid_t lanzar(std::vector<std::string> args, const std::string& display) {
    std::vector<std::string> entorno;
    for (char** v = environ; *v; ++v) {
        if (std::string(*v).starts_with("DISPLAY=")) continue;
        entorno.emplace_back(*v);
    }
    if (!display.empty()) entorno.push_back("DISPLAY=" + display);
    std::vector<char*> a, e;
    for (auto& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : entorno) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t acc;
    posix_spawn_file_actions_init(&acc);
    posix_spawn_file_actions_addopen(&acc, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acc, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, a[0], &acc, nullptr, a.data(), e.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&acc);
    return pid;
}

// The CPU share of one core that `pid` uses over `segundos`.
double cpu_durante(pid_t pid, double segundos) {
    const long t0 = ticks(pid);
    const auto r0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
    const long t1 = ticks(pid);
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    if (t0 < 0 || t1 < 0) return -1;
    return 100.0 * static_cast<double>(t1 - t0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / real;
}

// Takes the display's port, so that its listener shows a red message that
// stays; -1 when the port is taken already (run it inside its own network
// namespace: unshare -n).
int ocupar_puerto() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(10379);
    d.sin_addr.s_addr = htonl(INADDR_ANY);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0 || listen(s, 1) != 0) {
        if (s >= 0) close(s);
        return -1;
    }
    return s;
}

void parar(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int cpu_ociosa(const std::string& otro) {
    const std::string display = ":" + std::to_string(150 + getpid() % 100);
    const pid_t xvfb = lanzar({"Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, "");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string binario = otro.empty() ? std::string(TALMIRA_DIR_BUILD) + "/talmira" : otro;
    pid_t talmira = lanzar({binario}, display);
    // The green "Servicio iniciado" at full opacity: from its fade-in to its fade-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double verde = cpu_durante(talmira, 7.0);
    // Past it and its fade: nothing on screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const double nada = cpu_durante(talmira, 10.0);
    parar(talmira);
    std::printf("CPU de la pantalla en reposo (%% de un núcleo): con \"Servicio iniciado\" %.2f, "
                "sin mensajes %.2f\n", verde, nada);
    int fallo = verde < 0 || nada < 0;
    // A red message, which stays until clicked: the port taken at start.
    const int puerto = ocupar_puerto();
    if (puerto >= 0) {
        talmira = lanzar({binario}, display);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double rojo = cpu_durante(talmira, 10.0);
        parar(talmira);
        close(puerto);
        std::printf("con un mensaje rojo (el puerto ocupado) %.2f\n", rojo);
        fallo |= rojo < 0;
    } else {
        std::printf("el puerto 10379 está ocupado: sin la medida del mensaje rojo (unshare -n)\n");
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return fallo;
}

// The frames of the display's window, as the X server's damage reports
// tell them: one frame per burst of reports.
class SondaCuadros {
public:
    explicit SondaCuadros(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
    ~SondaCuadros() {
        parar_ = true;
        if (hilo_.joinable()) hilo_.join();
        if (dpy_) XCloseDisplay(dpy_);
    }

    // Waits for a full-screen window and follows its damage.
    bool seguir(double espera_s) {
        int error = 0;
        if (!dpy_ || !XDamageQueryExtension(dpy_, &evento_, &error)) return false;
        const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(espera_s);
        while (std::chrono::steady_clock::now() < fin) {
            Window raiz = 0, padre = 0, *hijas = nullptr;
            unsigned int n = 0;
            XQueryTree(dpy_, DefaultRootWindow(dpy_), &raiz, &padre, &hijas, &n);
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy_, hijas[i], &a) && a.map_state == IsViewable && a.width >= 1000) {
                    XDamageCreate(dpy_, hijas[i], XDamageReportRawRectangles);
                    XFree(hijas);
                    XFlush(dpy_);
                    hilo_ = std::thread([this] { leer(); });
                    return true;
                }
            }
            if (hijas) XFree(hijas);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Frame instants (seconds of the steady clock) from `desde` on.
    std::vector<double> cuadros_desde(double desde) {
        std::lock_guard<std::mutex> l(m_);
        std::vector<double> r;
        for (double t : cuadros_) if (t >= desde) r.push_back(t);
        return r;
    }

private:
    void leer() {
        const int fd = ConnectionNumber(dpy_);
        while (!parar_) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(fd, &fds);
            timeval tv{0, 20000};
            select(fd + 1, &fds, nullptr, nullptr, &tv);
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type != evento_ + XDamageNotify) continue;
                const double t = ahora();
                std::lock_guard<std::mutex> l(m_);
                // One swap arrives as several rectangles within a few milliseconds.
                if (cuadros_.empty() || t - cuadros_.back() > 0.005) cuadros_.push_back(t);
            }
        }
    }

    Display* dpy_;
    int evento_ = 0;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
    std::mutex m_;
    std::vector<double> cuadros_;

public:
    static double ahora() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

long rss_mb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string l;
    while (std::getline(f, l)) {
        if (l.starts_with("VmRSS:")) return std::stol(l.substr(6)) / 1024;
    }
    return -1;
}

// A till's connection: one request, its whole reply.
class Caja {
public:
    bool conectar(double espera_s) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(espera_s);
        while (std::chrono::steady_clock::now() < fin) {
            s_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in d{};
            d.sin_family = AF_INET;
            d.sin_port = htons(10379);
            d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(s_, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0) return true;
            close(s_);
            s_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    ~Caja() {
        if (s_ >= 0) close(s_);
    }
    std::string pedir(const std::string& metodo, const std::string& cuerpo) {
        const std::string m = metodo + "\t" + cuerpo + "\x17";
        for (size_t i = 0; i < m.size();) {
            const ssize_t n = send(s_, m.data() + i, m.size() - i, MSG_NOSIGNAL);
            if (n <= 0) return "";
            i += static_cast<size_t>(n);
        }
        std::string r;
        char b[4096];
        while (r.empty() || r.back() != '\x17') {
            const ssize_t n = recv(s_, b, sizeof b, 0);
            if (n <= 0) break;
            r.append(b, static_cast<size_t>(n));
        }
        return r;
    }

private:
    int s_ = -1;
};

// A request of no method every 20 ms from a connection of its own: each one
// wakes the window, so frames follow one another as fast as it draws them.
class Latido {
public:
    Latido() {
        if (!caja_.conectar(5)) return;
        hilo_ = std::thread([this] {
            while (!parar_) {
                caja_.pedir("latido", "{}");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Latido() {
        parar_ = true;
        if (hilo_.joinable()) hilo_.join();
    }

private:
    Caja caja_;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
};

std::string cuenta_json(const std::string& nombre) {
    return R"({"nom":"Mesa 1","cerrado":false,"partidas":[{"cant":1,"nom":")" + nombre +
           R"(","pu":1,"subtotal":1,"notas":[],"descuentos":[],"sup_parts":[]}],"descuentos":[],"desc_glob":0,"srvex":0,"total":1,"cambio":0})";
}

std::string config_json(const std::string& zoom, int segundos) {
    return R"({"factor_zoom":)" + zoom + R"(,"tiempo_trans_seg":)" + std::to_string(segundos) + "}";
}

struct Huecos {
    double mayor = 0, congelado = 0, mediana = 0;
    size_t cuadros = 0;
};

// Gaps between frames over [desde, hasta]: the largest, the time spent in
// gaps over 0.1 s, and the median interval.
Huecos huecos(std::vector<double> t, double desde, double hasta) {
    Huecos h;
    std::vector<double> d;
    double antes = desde;
    for (double x : t) {
        if (x > hasta) break;
        d.push_back(x - antes);
        antes = x;
    }
    d.push_back(hasta - antes);
    h.cuadros = t.size();
    for (double g : d) {
        h.mayor = std::max(h.mayor, g);
        if (g > 0.1) h.congelado += g;
    }
    std::sort(d.begin(), d.end());
    h.mediana = d[d.size() / 2];
    return h;
}

void dormir(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

int medir_texto(const std::string& binario, const std::string& display) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("== %s\n", binario.c_str());
    const pid_t pid = lanzar({binario}, display);
    SondaCuadros sonda(display);
    Caja caja;
    if (!sonda.seguir(15) || !caja.conectar(15)) {
        std::printf("sin ventana o sin puerto\n");
        parar(pid);
        return 1;
    }
    dormir(3);
    const long rss_inicio = rss_mb(pid);

    Latido latido;
    // Ten distinct huge zooms, a second apart.
    double t0 = SondaCuadros::ahora();
    for (int i = 1; i <= 10; ++i) {
        caja.pedir("config", config_json(std::to_string(i) + "e37", 20));
        dormir(1);
    }
    Huecos h = huecos(sonda.cuadros_desde(t0), t0, SondaCuadros::ahora());
    std::printf("diez zooms enormes, uno por segundo: hueco mayor %.2f s, congelado %.1f s de %.1f\n", h.mayor,
                h.congelado, SondaCuadros::ahora() - t0);
    caja.pedir("config", config_json("1.5", 20));
    dormir(3);

    // One name of "a" and 4,000,000 combining marks.
    std::string marcas = "a";
    marcas.reserve(8'000'001);
    for (int i = 0; i < 4'000'000; ++i) agregar_utf8(marcas, 0x0300 + static_cast<uint32_t>(i % 112));
    const long rss_antes = rss_mb(pid);
    caja.pedir("cuenta", cuenta_json(marcas));
    t0 = SondaCuadros::ahora();
    long pico = rss_antes;
    for (int i = 0; i < 80; ++i) {
        dormir(0.1);
        pico = std::max(pico, rss_mb(pid));
    }
    h = huecos(sonda.cuadros_desde(t0), t0, SondaCuadros::ahora());
    caja.pedir("cuenta", cuenta_json("Cafe con leche"));
    dormir(3);
    caja.pedir("protector", "[]");
    dormir(3);
    const long rss_despues = rss_mb(pid);
    std::printf("4.000.000 marcas: cuadro mediano %.3f s, hueco mayor %.2f s, congelado %.1f s de 8; "
                "RSS al empezar %ld, antes %ld, pico %ld, tras otra cuenta y protector [] %ld MB\n",
                h.mediana, h.mayor, h.congelado, rss_inicio, rss_antes, pico, rss_despues);

    // Every code point from U+10FFFF down to U+10000 in one name.
    std::string bajando;
    for (char32_t c = 0x10FFFF; c >= 0x10000; --c) agregar_utf8(bajando, static_cast<uint32_t>(c));
    t0 = SondaCuadros::ahora();
    caja.pedir("cuenta", cuenta_json(bajando));
    // Until frames have come steadily for 3 s, 90 s at most.
    double fin = t0;
    while ((fin = SondaCuadros::ahora()) < t0 + 90) {
        dormir(0.1);
        if (fin - t0 > 3 && huecos(sonda.cuadros_desde(fin - 3), fin - 3, fin).mayor < 0.3) break;
    }
    h = huecos(sonda.cuadros_desde(t0), t0, fin);
    const Huecos quieto = huecos(sonda.cuadros_desde(fin - 3), fin - 3, fin);
    std::printf("suplementarios de U+10FFFF a U+10000: hueco mayor %.2f s, congelado %.1f s de %.1f, luego "
                "cuadro mediano %.3f s; RSS %ld MB\n",
                h.mayor, h.congelado, fin - t0, quieto.mediana, rss_mb(pid));
    parar(pid);
    return 0;
}

int medir_textos(const std::vector<std::string>& binarios) {
    const std::string display = ":" + std::to_string(150 + getpid() % 100);
    const pid_t xvfb = lanzar({"Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, "");
    dormir(2);
    int fallo = 0;
    for (const std::string& b : binarios) fallo |= medir_texto(b, display);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return fallo;
}

}  // namespace
}  // namespace talmira

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--texto") {
            std::vector<std::string> binarios{std::string(TALMIRA_DIR_BUILD) + "/talmira"};
            if (i + 1 < argc) binarios.emplace_back(argv[i + 1]);
            return talmira::medir_textos(binarios);
        }
    }
    for (int i = 1; i < argc; ++i) {
        // An optional path measures another build of the display.
        if (std::string(argv[i]) == "--cpu-ociosa") return talmira::cpu_ociosa(i + 1 < argc ? argv[i + 1] : "");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
