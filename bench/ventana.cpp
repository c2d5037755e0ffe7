// The CPU cost of one frame of the display, built without a GPU: the whole
// per-frame update on an ImGui context with its font atlas, for an empty
// display and for bills of 1, 50, 1000 and 10,000 lines, each line with a
// note, a discount and three levels of sub-lines. The 1000-line bill is also
// drawn scrolled to its middle, and stored anew before every frame: then the
// longest wait of another thread for the bill's lock during the frame is
// counted too, as a connection storing the next bill would wait. With
// --cpu-ociosa: the CPU that the real window uses at rest under Xvfb, with
// the start's green message on screen, with nothing, and with a red message
// that stays (--cpu-ociosa PATH: another build of the display).

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/actualizar.h"
#include "app/aplicacion.h"
#include "decimal/numero_decimal.h"
#include "plataforma/gui/gui.h"

extern char** environ;

namespace talmira {
namespace {

class SinRepintado final : public ContextoGui {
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

void cuadro(benchmark::State& estado, int lineas, bool al_medio) {
    gui::Contexto ctx(std::make_shared<SinRepintado>(), ajustes_iniciales());
    Aplicacion app = Aplicacion::crear();
    if (lineas >= 0) *app.cuenta.bloquear() = cuenta(lineas);
    auto uno = [&] {
        ctx.fijar_pantalla(1920, 1080, 1.0f / 60.0f);
        ctx.cuadro([&](gui::Contexto& c) { actualizar(app, c); });
        ctx.aplicar_ajustes_pendientes();
    };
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
    auto uno = [&] {
        ctx.fijar_pantalla(1920, 1080, 1.0f / 60.0f);
        ctx.cuadro([&](gui::Contexto& c) { actualizar(app, c); });
        ctx.aplicar_ajustes_pendientes();
    };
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
    auto uno = [&] {
        ctx.fijar_pantalla(1920, 1080, 1.0f / 60.0f);
        ctx.cuadro([&](gui::Contexto& k) { actualizar(app, k); });
        ctx.aplicar_ajustes_pendientes();
    };
    for (int i = 0; i < 3; ++i) uno();
    for (auto _ : estado) uno();
}
BENCHMARK(BM_Nombre40000)->Unit(benchmark::kMicrosecond);

// The atlas built again between frames for a bill in several scripts: the
// frame that brings the characters, then the build that bakes them.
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
        ctx->cuadro([&](gui::Contexto& k) { actualizar(app, k); });
        estado.ResumeTiming();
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

}  // namespace
}  // namespace talmira

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // An optional path measures another build of the display.
        if (std::string(argv[i]) == "--cpu-ociosa") return talmira::cpu_ociosa(i + 1 < argc ? argv[i + 1] : "");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
