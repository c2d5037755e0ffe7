// The till service under hostile load over loopback: the memory budget with
// many replies nobody reads, floods without a terminator and the memory given
// back afterwards, and a till served while slow connections hold every
// descriptor. Heavy: labelled "carga", run by the plain build only.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/servicio/conexiones_vivas.h"
#include "comun/memoria.h"
#include "plataforma/sistema/sistema.h"
#include "apoyo/descriptores_prueba.h"
#include "apoyo/till_prueba.h"

namespace talmira {
namespace {

using namespace prueba;

constexpr size_t MiB = size_t{1} << 20;

class Carga : public ConServicio {
protected:
    void SetUp() override {
        ConServicio::SetUp();
        fijar_bloques_grandes_aparte();  // as servidor_tcp does at start
    }

    // Highest resident memory while `carga` runs, sampled every few milliseconds.
    template <class F>
    size_t pico_durante(F carga) {
        std::atomic<bool> fin{false};
        std::atomic<size_t> pico{memoria_residente()};
        std::thread muestreo([&] {
            while (!fin.load()) {
                pico = std::max(pico.load(), memoria_residente());
                std::this_thread::sleep_for(5ms);
            }
        });
        carga();
        fin = true;
        muestreo.join();
        return pico.load();
    }

    // Until no request holds memory and every connection has ended.
    void esperar_calma() {
        EXPECT_TRUE(esperar_hasta([] { return CupoMemoria::global().en_uso() == 0; }, 30s));
        EXPECT_TRUE(esperar_hasta([] { return ConexionesVivas::global().vivas() == 0; }, 30s));
        std::this_thread::sleep_for(100ms);
    }
};

// Seen from the till: the connection ended with no byte of a reply.
bool cortada_sin_respuesta(const Socket& s) {
    char c;
    auto n = s.recibir(&c, 1);
    return !n || n.valor() == 0;
}

TEST_F(Carga, ElPresupuestoAcotaLasRespuestasQueNadieLee) {
    OpcionesServidor op = base();
    op.espera_red = 3s;  // the stalled replies end by their send time-out
    arrancar(op);
    const size_t base_rss = memoria_residente();
    // Each 0x01 comes back as \u0001: six bytes of reply for every byte sent.
    const std::string frame = trama("cuenta", std::string(MiB, '\x01'));
    std::vector<Socket> tills;
    size_t cortadas = 0;
    const size_t pico = pico_durante([&] {
        for (int i = 0; i < 150; ++i) {
            auto s = conectar_tcp("127.0.0.1", puerto);
            ASSERT_TRUE(s.ok()) << s.error();
            (void)s->fijar_espera_lectura(10s);
            Till::enviar_por(s.valor(), frame);
            tills.push_back(std::move(s).valor());
        }
        ASSERT_LE(CupoMemoria::global().en_uso(), PRESUPUESTO_MEMORIA);
        // A till is still served beside them.
        Till till(puerto);
        EXPECT_EQ(till.peticion("config", R"({"factor_zoom":2,"tiempo_trans_seg":5})"), RESPUESTA_OK);
        std::this_thread::sleep_for(500ms);
    });
    // Those past the budget were shut down without a reply; the others got
    // theirs until the send time-out.
    for (const auto& s : tills) cortadas += cortada_sin_respuesta(s);
    tills.clear();
    esperar_calma();
    const size_t despues = memoria_residente();
    std::printf("RSS: base %zu MiB, pico %zu MiB, despues %zu MiB; %zu de 150 cortadas sin respuesta\n",
                base_rss / MiB, pico / MiB, despues / MiB, cortadas);
    EXPECT_GT(cortadas, 0u);
    EXPECT_LT(pico, base_rss + PRESUPUESTO_MEMORIA + 64 * MiB);
    EXPECT_LT(despues, base_rss + 48 * MiB);
}

TEST_F(Carga, LasInundacionesSinTerminadorDevuelvenLaMemoria) {
    arrancar();
    const size_t base_rss = memoria_residente();
    const std::string trozo(MiB, '{');
    std::atomic<int> cortadas{0};
    const size_t pico = pico_durante([&] {
        std::vector<std::thread> inundaciones;
        for (int i = 0; i < 100; ++i) {
            inundaciones.emplace_back([&] {
                auto s = conectar_tcp("127.0.0.1", puerto);
                if (!s) return;
                (void)s->fijar_espera_lectura(10s);
                size_t enviado = 0;
                while (enviado < 64 * MiB) {
                    auto n = s->enviar(trozo.data(), trozo.size());
                    if (!n) break;
                    enviado += n.valor();
                }
                if (enviado < 64 * MiB && cortada_sin_respuesta(s.valor())) cortadas.fetch_add(1);
            });
        }
        for (auto& t : inundaciones) t.join();
    });
    esperar_calma();
    // And the service is there for a till after it.
    Till till(puerto);
    EXPECT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
    const size_t despues = memoria_residente();
    std::printf("RSS: base %zu MiB, pico %zu MiB, despues %zu MiB\n", base_rss / MiB, pico / MiB,
                despues / MiB);
    EXPECT_EQ(cortadas.load(), 100);
    EXPECT_LT(pico, base_rss + PRESUPUESTO_MEMORIA + 64 * MiB);
    EXPECT_LT(despues, base_rss + 48 * MiB);
}

// The other hosts of the shop network, in a child process so that only the
// display's side of each connection counts against its descriptor limit.
// Raw system calls only: the child of a threaded process must not allocate.
namespace hijo {

int conectar(uint16_t puerto) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    timeval espera{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    return s;
}

// 1 when the display ended the connection, 0 while it stays open.
char cerrada(int s) {
    char c;
    const ssize_t n = ::recv(s, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ? 1 : 0;
}

[[noreturn]] void correr(uint16_t puerto, int orden, int informe, int lentas, const char* peticion,
                         size_t largo) {
    for (int fd = 3; fd < 4096; ++fd)
        if (fd != orden && fd != informe) ::close(fd);
    char c;
    int sockets[256];
    if (::read(orden, &c, 1) != 1) ::_exit(1);
    for (int i = 0; i < lentas; ++i) {
        sockets[i] = conectar(puerto);
        if (sockets[i] >= 0) (void)::send(sockets[i], "c", 1, MSG_NOSIGNAL);  // a message that never ends
        ::usleep(2000);
    }
    if (::write(informe, "l", 1) != 1 || ::read(orden, &c, 1) != 1) ::_exit(1);
    const int till = conectar(puerto);
    char respuesta[64];
    size_t leidos = 0;
    if (till >= 0 && ::send(till, peticion, largo, MSG_NOSIGNAL) == static_cast<ssize_t>(largo)) {
        while (leidos < sizeof respuesta) {
            const ssize_t n = ::recv(till, respuesta + leidos, sizeof respuesta - leidos, 0);
            if (n <= 0) break;
            leidos += static_cast<size_t>(n);
            if (respuesta[leidos - 1] == '\x17') break;
        }
    }
    const char estados[2] = {cerrada(sockets[0]), cerrada(sockets[lentas - 1])};
    if (::write(informe, estados, 2) != 2 || ::write(informe, respuesta, leidos) < 0) ::_exit(1);
    ::_exit(0);
}

}  // namespace hijo

TEST_F(Carga, UnTillEntraAunqueLasConexionesLentasTenganTodosLosDescriptores) {
    arrancar();
    const std::string peticion = trama("config", R"({"factor_zoom":2,"tiempo_trans_seg":5})");
    int orden[2], informe[2];
    ASSERT_EQ(::pipe(orden), 0);
    ASSERT_EQ(::pipe(informe), 0);
    constexpr int LENTAS = 100;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) hijo::correr(puerto, orden[0], informe[1], LENTAS, peticion.data(), peticion.size());
    ::close(orden[0]);
    ::close(informe[1]);

    // The display may hold about 40 connections; 100 slow ones want in.
    DescriptoresEscasos escasos(40);
    ASSERT_TRUE(escasos.bajado());

    char c = 'g';
    ASSERT_EQ(::write(orden[1], &c, 1), 1);
    ASSERT_EQ(::read(informe[0], &c, 1), 1);  // the slow ones are in
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::write(orden[1], &c, 1), 1);
    char estados[2] = {0, 0};
    ASSERT_EQ(::read(informe[0], estados, 2), 2);
    std::string respuesta;
    char buf[64];
    for (ssize_t n; (n = ::read(informe[0], buf, sizeof buf)) > 0;) respuesta.append(buf, static_cast<size_t>(n));
    int estado = 0;
    ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
    ::close(orden[1]);
    ::close(informe[0]);
    ASSERT_TRUE(escasos.restaurar());

    EXPECT_EQ(respuesta, RESPUESTA_OK);
    // Room was made from the quiet end: the first slow connection is gone,
    // the last one still waits for the rest of its message.
    EXPECT_EQ(estados[0], 1);
    EXPECT_EQ(estados[1], 0);
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    EXPECT_EQ(app.config.bloquear()->tiempo_trans_seg, 5);
    // Told once, not once for every connection that made room.
    EXPECT_EQ(contar_mensajes("Error TCP: Too many open files (os error 24)"), 1u);
}

TEST(LimiteDescriptores, SeElevaAlMaximoDelSistema) {
    rlimit l{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &l), 0);
    rlimit bajo = l;
    bajo.rlim_cur = std::min<rlim_t>(l.rlim_max, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &bajo), 0);
    ASSERT_TRUE(elevar_limite_descriptores().ok());
    rlimit ahora{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &ahora), 0);
    EXPECT_EQ(ahora.rlim_cur, l.rlim_max);
}

}  // namespace
}  // namespace talmira
