// The socket layer on loopback: error texts, time-outs, ownership.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "plataforma/sistema/red.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;

// Each expected text is the system's message for that error code followed by the code in
// parentheses, so a reader of a log gets both the words and the number.
TEST(Red, ElTextoDeErrorEsElDelSistemaConSuCodigo) {
    EXPECT_EQ(texto_error_red(104), "Connection reset by peer (os error 104)");
    EXPECT_EQ(texto_error_red(98), "Address already in use (os error 98)");
}

TEST(Red, UnPuertoOcupadoNoSeAbreDosVeces) {
    // Port 0 lets the system pick a free port; puerto_local reads back which one it chose, so the
    // second listen aims at that same, already bound port.
    auto primera = escuchar_tcp("127.0.0.1", 0);
    ASSERT_TRUE(primera.ok()) << primera.error();
    auto segunda = escuchar_tcp("127.0.0.1", primera->puerto_local().valor());
    ASSERT_FALSE(segunda.ok());
    EXPECT_EQ(segunda.error(), "Address already in use (os error 98)");
    // A malformed address is refused with its own text, which names the input, rather than with an
    // os error.
    EXPECT_EQ(escuchar_tcp("1.2.3", 0).error(), "Dirección IPv4 no válida: 1.2.3");
}

TEST(Red, LasEsperasQueSeFijanSonLasQueElSistemaDevuelve) {
    auto escucha = escuchar_tcp("127.0.0.1", 0);
    ASSERT_TRUE(escucha.ok());
    auto cliente = conectar_tcp("127.0.0.1", escucha->puerto_local().valor());
    ASSERT_TRUE(cliente.ok()) << cliente.error();
    auto servidor = aceptar_conexion(escucha.valor());
    ASSERT_TRUE(servidor.ok());
    // Both waits are read back from the socket after being set, so the test shows the system keeps
    // 30000 ms and 200 ms exactly as given.
    ASSERT_TRUE(servidor->fijar_espera_lectura(30000ms).ok());
    ASSERT_TRUE(servidor->fijar_espera_escritura(200ms).ok());
    EXPECT_EQ(servidor->espera_lectura().valor(), 30000ms);
    EXPECT_EQ(servidor->espera_escritura().valor(), 200ms);
}

TEST(Red, CadaConexionDiceDeQueHostViene) {
    auto escucha = escuchar_tcp("127.0.0.1", 0);
    ASSERT_TRUE(escucha.ok());
    const struct {
        const char* desde;
        uint32_t origen;
    } casos[] = {{"127.0.0.3", 0x7f000003}, {"127.1.2.3", 0x7f010203}, {"", 0x7f000001}};
    for (const auto& c : casos) {
        auto cliente = conectar_tcp("127.0.0.1", escucha->puerto_local().valor(), c.desde);
        ASSERT_TRUE(cliente.ok()) << cliente.error();
        auto servidor = aceptar_conexion(escucha.valor());
        ASSERT_TRUE(servidor.ok());
        EXPECT_EQ(servidor->origen().valor(), c.origen) << c.desde;
    }
    // A bad source address is refused with the same text as a bad listen address.
    EXPECT_EQ(conectar_tcp("127.0.0.1", 1, "1.2.3").error(), "Dirección IPv4 no válida: 1.2.3");
}

// Only a want of descriptors is mended by closing another connection: the
// listener must tell it from every other failure.
TEST(Red, UnaAceptacionSinDescriptoresLoDice) {
    auto escucha = escuchar_tcp("127.0.0.1", 0);
    ASSERT_TRUE(escucha.ok());
    auto cliente = conectar_tcp("127.0.0.1", escucha->puerto_local().valor());
    ASSERT_TRUE(cliente.ok()) << cliente.error();
    // Every descriptor under a low limit taken while the connection waits.
    rlimit antes{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &antes), 0);
    rlimit bajo = antes;
    // Lowering only the soft limit, to 64 at most, keeps the loop below short and leaves the old
    // value restorable.
    bajo.rlim_cur = std::min<rlim_t>(antes.rlim_cur, 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &bajo), 0);
    std::vector<int> tomados;
    // Copies of the listener's descriptor are taken until dup fails, so no descriptor is free when
    // accept runs.
    for (int d; (d = ::dup(static_cast<int>(escucha->descriptor()))) >= 0;) tomados.push_back(d);
    auto sin = aceptar_conexion(escucha.valor());
    // The copies are closed and the limit restored before any ASSERT can end the test early, so a
    // failed check does not leave the process without descriptors.
    for (int d : tomados) ::close(d);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &antes), 0);
    ASSERT_FALSE(sin.ok());
    EXPECT_TRUE(sin.sin_descriptores());
    EXPECT_EQ(sin.error(), "Too many open files (os error 24)");

    // It still waits for the next accept.
    auto luego = aceptar_conexion(escucha.valor());
    // The pending client stays queued after the failed accept, so the next accept still gets it.
    ASSERT_TRUE(luego.ok()) << luego.error();
    EXPECT_FALSE(luego.sin_descriptores());
    // Accepting on a connected socket that is not listening fails with EINVAL, which must not
    // count as a want of descriptors.
    auto no_escucha = aceptar_conexion(cliente.valor());
    ASSERT_FALSE(no_escucha.ok());
    EXPECT_FALSE(no_escucha.sin_descriptores());
    EXPECT_EQ(no_escucha.error(), "Invalid argument (os error 22)");
}

TEST(Red, ElSocketSeCierraConSuUltimoDueno) {
    auto escucha = escuchar_tcp("127.0.0.1", 0);
    ASSERT_TRUE(escucha.ok());
    auto cliente = conectar_tcp("127.0.0.1", escucha->puerto_local().valor());
    ASSERT_TRUE(cliente.ok());
    ASSERT_TRUE(cliente->fijar_espera_lectura(5s).ok());
    {
        // Moving a Socket hands over its descriptor and leaves the moved-from one closed, so only
        // destino closes it at the block's end.
        Socket origen = std::move(aceptar_conexion(escucha.valor())).valor();
        Socket destino = std::move(origen);
        EXPECT_FALSE(origen.abierto());
        ASSERT_TRUE(destino.abierto());
        auto n = destino.enviar("hola", 4);
        ASSERT_TRUE(n.ok());
        EXPECT_EQ(n.valor(), 4u);
    }
    char buf[16];
    auto n = cliente->recibir(buf, sizeof buf);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(std::string(buf, n.valor()), "hola");
    // The second read gets 0 bytes, end of stream, because the server side closed when destino
    // went out of scope; the 5 s read wait bounds this call.
    n = cliente->recibir(buf, sizeof buf);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n.valor(), 0u);  // closed when its owner went away
}

}  // namespace
}  // namespace talmira
