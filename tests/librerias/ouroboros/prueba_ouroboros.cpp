// The frame over real loopback TCP: what the till's bytes become, and how the
// stream ends.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "librerias/ouroboros/ouroboros.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;

// Drives the message frame over a loopback TCP pair: par_tcp connects a client socket standing for
// the till to an accepted server socket, and Par::recibir reads one frame from the server side
// through a FuenteSocket. Bytes past a terminator are kept in its EstadoRecepcion between calls,
// so each call returns the next message. Frames are built with mensaje_de as header, tab, body and
// a 0x17 terminator, while enviar_todo and leer_todo push and drain raw bytes on the till's side.
// The tests check the built bytes, the splitting and UTF-8 check of headers, the size and memory
// limits, and how each failure shuts the stream down.
struct Par {
    Socket servidor;
    Socket cliente;
    EstadoRecepcion estado;  // the server side's, kept between its messages

    Resultado<std::string> recibir(ReservaMemoria* reserva = nullptr) {
        FuenteSocket fuente(servidor);
        return recibir_mensaje(fuente, estado, reserva);
    }
};

// A frame whose body is the bytes given.
std::string mensaje_de(std::string_view cabecera, std::string_view cuerpo) {
    // armar_mensaje is given the body length up front and a callback that appends the body; the
    // body is copied as is, so mensaje_de("c", "") yields only the header, the tab and the
    // terminator.
    return armar_mensaje(cabecera, cuerpo.size(), [&](std::string& m) { m.append(cuerpo); });
}

Par par_tcp() {
    // Port 0 lets the system pick a free port, read back with puerto_local; connecting before
    // accepting works on one thread because the listening socket queues the connection.
    auto escucha = escuchar_tcp("127.0.0.1", 0);
    if (!escucha) throw std::runtime_error(escucha.error());
    auto puerto = escucha->puerto_local();
    auto cliente = conectar_tcp("127.0.0.1", puerto.valor());
    if (!cliente) throw std::runtime_error(cliente.error());
    auto servidor = aceptar_conexion(escucha.valor());
    if (!servidor) throw std::runtime_error(servidor.error());
    // The receive state starts empty, so the first recibir has no leftover bytes to begin with.
    Par p{std::move(servidor).valor(), std::move(cliente).valor(), {}};
    // Nothing in these tests may wait for ever.
    (void)p.servidor.fijar_espera_lectura(10s);
    (void)p.cliente.fijar_espera_lectura(10s);
    return p;
}

void enviar_todo(const Socket& s, std::string_view datos) {
    while (!datos.empty()) {
        auto n = s.enviar(datos.data(), datos.size());
        if (!n) return;  // the other side gave up; the test checks what it saw
        // A short send drops only the bytes actually written and loops for the rest.
        datos.remove_prefix(n.valor());
    }
}

std::string leer_todo(const Socket& s) {
    std::string todo;
    char buf[4096];
    for (;;) {
        auto n = s.recibir(buf, sizeof buf);
        // Stops on an error or on a zero-byte read, the peer's orderly close, and returns
        // everything read so far; the 10 s read wait bounds each read.
        if (!n || n.valor() == 0) return todo;
        todo.append(buf, n.valor());
    }
}

TEST(Ouroboros, ArmaYEnviaLaRespuestaOkEnSieteBytes) {
    Par p = par_tcp();
    const std::string mensaje = mensaje_de(CABECERA_EXITO, "\"Ok\"");
    // Seven bytes: header 1, tab, the four bytes of the quoted Ok and the terminator;
    // largo_mensaje predicts the same size from the header and the body length.
    EXPECT_EQ(mensaje, "1\t\"Ok\"\x17");
    EXPECT_EQ(mensaje.size(), largo_mensaje(CABECERA_EXITO, 4));
    auto enviados = enviar_mensaje(p.servidor, mensaje);
    ASSERT_TRUE(enviados.ok()) << enviados.error();
    EXPECT_EQ(enviados.valor(), 7u);
    EXPECT_EQ(mensaje_de("c", ""), "c\t\x17");

    // Closing the server side lets leer_todo see the end of the stream and return exactly what was
    // sent.
    p.servidor.cerrar();
    EXPECT_EQ(leer_todo(p.cliente), std::string("1\t\"Ok\"\x17"));
}

TEST(Ouroboros, UnMensajeLargoLlegaEnTrozosYSaleEntero) {
    Par p = par_tcp();
    std::string largo(20000, 'x');
    for (size_t i = 0; i < largo.size(); ++i) largo[i] = static_cast<char>('a' + i % 26);
    // The till thread sends 20000 bytes in seven pieces of 3000 (the last one 2000) 2 ms apart,
    // then the terminator alone, so one receive must join several reads; the message comes back
    // without its terminator.
    std::thread till([&] {
        for (size_t i = 0; i < largo.size(); i += 3000) {
            enviar_todo(p.cliente, std::string_view(largo).substr(i, 3000));
            std::this_thread::sleep_for(2ms);
        }
        enviar_todo(p.cliente, "\x17");
    });
    auto recibido = p.recibir();
    till.join();
    ASSERT_TRUE(recibido.ok()) << recibido.error();
    EXPECT_EQ(recibido.valor(), largo);
}

TEST(Ouroboros, LoQueSigueAlTerminadorEmpiezaElMensajeSiguiente) {
    struct Caso {
        std::vector<std::string> envios;  // each sent at once, the next after the first message
        std::vector<std::string> mensajes;
    };
    std::string cincuenta;
    std::vector<std::string> de_cincuenta;
    for (int i = 0; i < 50; ++i) {
        de_cincuenta.push_back("config\t{\"n\":" + std::to_string(i) + "}");
        cincuenta += de_cincuenta.back() + "\x17";
    }
    // Two terminators in a row give two empty messages, and bytes still pending when the peer
    // closes come out as a last message with no terminator.
    const Caso casos[] = {
        {{"uno\x17" "dos\x17", "tres\x17"}, {"uno", "dos", "tres"}},
        {{"uno\x17" "cuent", "a\t{}\x17"}, {"uno", "cuenta\t{}"}},
        {{"\x17\x17" "x"}, {"", "", "x"}},  // the peer closes after the last send
        {{cincuenta}, de_cincuenta},
    };
    for (const auto& c : casos) {
        Par p = par_tcp();
        std::vector<std::string> recibidos;
        // One receive follows each send, and the client closes right after the last send. Traced
        // for the second case: the first receive returns uno and keeps cuent in estado, and the
        // drain loop then joins it with the later bytes into one message.
        for (size_t i = 0; i < c.envios.size(); ++i) {
            enviar_todo(p.cliente, c.envios[i]);
            if (i + 1 == c.envios.size()) p.cliente.cerrar();
            auto m = p.recibir();
            ASSERT_TRUE(m.ok()) << m.error();
            recibidos.push_back(m.valor());
        }
        // Drains what estado still holds until the end-of-stream error, which every case must
        // reach.
        for (;;) {
            auto m = p.recibir();
            if (!m.ok()) {
                EXPECT_EQ(m.error(), "Ya no se recibirá ningun mensaje");
                break;
            }
            recibidos.push_back(m.valor());
        }
        // On failure, the first 40 bytes of the first send tell which case it was.
        EXPECT_EQ(recibidos, c.mensajes) << c.envios[0].substr(0, 40);
    }
}

TEST(Ouroboros, ElTillCierraAMitadDeMensaje) {
    Par p = par_tcp();
    enviar_todo(p.cliente, "abc");
    p.cliente.cerrar();
    // Bytes without a terminator at close are returned as a message, and only the next receive
    // reports the end.
    auto parcial = p.recibir();
    ASSERT_TRUE(parcial.ok()) << parcial.error();
    EXPECT_EQ(parcial.valor(), "abc");
    auto despues = p.recibir();
    ASSERT_FALSE(despues.ok());
    EXPECT_EQ(despues.error(), "Ya no se recibirá ningun mensaje");
}

TEST(Ouroboros, LaTramaVaciaEsUnMensajeVacio) {
    Par p = par_tcp();
    enviar_todo(p.cliente, "\x17");
    auto vacio = p.recibir();
    ASSERT_TRUE(vacio.ok());
    EXPECT_EQ(vacio.valor(), "");
    // An empty message splits into an empty header and an empty body without error.
    auto partes = separar_mensaje(vacio.valor());
    ASSERT_TRUE(partes.ok());
    EXPECT_EQ(partes->cabecera, "");
    EXPECT_EQ(partes->cuerpo(), "");
}

TEST(Ouroboros, SepararCortaEnElPrimerTabYQuitaTodos) {
    struct Caso {
        std::string mensaje, cabecera, cuerpo;
    };
    // The header is everything before the first tab, cuerpo() is the rest with every tab removed,
    // and a message with no tab is all header.
    const Caso casos[] = {
        {"cuenta", "cuenta", ""},
        {"cuenta\t{\"a\":\t1}\t", "cuenta", "{\"a\":1}"},
        {"cuenta\tuno\tdos", "cuenta", "unodos"},
        {"\t\t[]", "", "[]"},
        {"config\t\xff\xfe", "config", "\xff\xfe"},  // the body is not examined here
    };
    for (const auto& c : casos) {
        auto partes = separar_mensaje(c.mensaje);
        ASSERT_TRUE(partes.ok()) << c.mensaje;
        EXPECT_EQ(partes->cabecera, c.cabecera) << c.mensaje;
        EXPECT_EQ(partes->cuerpo(), c.cuerpo) << c.mensaje;
    }
}

TEST(Ouroboros, UnaCabeceraQueNoEsUtf8DaElTextoDelDecodificador) {
    struct Caso {
        std::string cabecera, texto;
    };
    const Caso casos[] = {
        {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"cu\xc3", "incomplete utf-8 byte sequence from index 2"},
        {"\xc3\x28", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ab\xe2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 2"},
        {"\xf0\x90\x80\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
        {"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
        {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        {"x\xf5\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // past U+10FFFF
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xc3\xa9\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xf0\x90\x80", "incomplete utf-8 byte sequence from index 0"},
    };
    // Each header is followed by a tab and a body, so only the header's bytes are checked; the
    // error is the decoder's text after a fixed prefix, with indices counted from the header's
    // start.
    for (const auto& c : casos) {
        auto partes = separar_mensaje(c.cabecera + "\t{}");
        ASSERT_FALSE(partes.ok());
        EXPECT_EQ(partes.error(), "Error en mensaje rec OB: " + c.texto);
    }
    // A header made only of valid multi-byte sequences passes through unchanged.
    auto valida = separar_mensaje("\xc3\xa9\xe2\x82\xac\xf0\x90\x8d\x88\t{}");
    ASSERT_TRUE(valida.ok());
    EXPECT_EQ(valida->cabecera, "\xc3\xa9\xe2\x82\xac\xf0\x90\x8d\x88");
}

TEST(Ouroboros, UnMensajeSinTerminadorMasAllaDelLimiteCortaLaConexion) {
    Par p = par_tcp();
    // Sends 1 MiB pieces while the running total is at most the limit: totals 0 through 16 MiB
    // pass the test, so 17 MiB go out without a terminator, one piece more than MAXIMO_MENSAJE
    // allows.
    std::thread till([&] {
        const std::string trozo(1 << 20, 'x');
        for (size_t enviado = 0; enviado <= MAXIMO_MENSAJE; enviado += trozo.size()) {
            enviar_todo(p.cliente, trozo);
        }
    });
    auto r = p.recibir();
    // The join returns because enviar_todo gives up as soon as a send fails once the server has
    // shut the stream.
    till.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Lectura TCP fallida: mensaje de más de 16777216 bytes sin terminador");
    EXPECT_EQ(leer_todo(p.cliente), "");  // shut down, nothing sent back
    // After the failure, nothing stays counted against the global memory quota.
    EXPECT_EQ(CupoMemoria::global().en_uso(), 0u);
}

TEST(Ouroboros, UnMensajeDeJustoElLimiteSeAcepta) {
    Par p = par_tcp();
    std::thread till([&] {
        // A body of exactly MAXIMO_MENSAJE bytes plus its terminator: the limit itself is still
        // accepted.
        enviar_todo(p.cliente, std::string(MAXIMO_MENSAJE, 'y') + "\x17");
    });
    auto r = p.recibir();
    till.join();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.valor().size(), MAXIMO_MENSAJE);
}

TEST(Ouroboros, ElCupoComunCuentaDesdeElPrimerByte) {
    // A 64 KiB quota shared by several reservations; what each reservation holds is released when
    // it leaves scope, as the zero after the block shows.
    CupoMemoria cupo(64 << 10);
    {
        ReservaMemoria a(cupo);
        EXPECT_TRUE(a.sumar(10 << 10));
        EXPECT_EQ(cupo.en_uso(), size_t{10} << 10);
        // cubrir raises the reservation to at least the given total, while sumar adds to it: 10
        // KiB already covers 8, and covering 40 takes the use from 10 to 40 KiB.
        EXPECT_TRUE(a.cubrir(8 << 10));  // already covered
        EXPECT_TRUE(a.cubrir(40 << 10));
        EXPECT_EQ(cupo.en_uso(), size_t{40} << 10);
        ReservaMemoria b(cupo);
        EXPECT_FALSE(b.sumar(30 << 10));  // 40 + 30 > 64
        EXPECT_TRUE(b.agotada());
        EXPECT_FALSE(b.sumar(1));  // once exhausted, the request is done
        EXPECT_EQ(cupo.en_uso(), size_t{40} << 10);
        {
            // What a reading counts goes to the reservation in scope.
            ReservaMemoria c(cupo);
            // While in scope, ContarMemoriaEn sends contar_memoria and memoria_agotada to c: 40 +
            // 20 = 60 KiB fits, but another 20 would make 80 and fails.
            ContarMemoriaEn contar(c);
            EXPECT_TRUE(contar_memoria(20 << 10));
            EXPECT_FALSE(memoria_agotada());
            EXPECT_FALSE(contar_memoria(20 << 10));
            EXPECT_TRUE(memoria_agotada());
        }
        EXPECT_TRUE(contar_memoria(size_t{1} << 40));  // nothing in scope: not counted
    }
    EXPECT_EQ(cupo.en_uso(), 0u);

    // Over the network: the message that does not fit fails like a receive.
    Par p = par_tcp();
    // Another reservation holding 40 KiB leaves 24 KiB, less than the 30 KiB plus terminator the
    // till sends.
    ReservaMemoria ocupada(cupo);
    ASSERT_TRUE(ocupada.sumar(40 << 10));
    std::thread till([&] { enviar_todo(p.cliente, std::string(30 << 10, 'z') + "\x17"); });
    ReservaMemoria reserva(cupo);
    auto r = p.recibir(&reserva);
    till.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Lectura TCP fallida: memoria de recepción agotada");
    // As with the size limit, the stream is shut down with no reply.
    EXPECT_EQ(leer_todo(p.cliente), "");
}

TEST(Ouroboros, UnaLecturaQueVenceDaElTextoDelSistema) {
    Par p = par_tcp();
    // A 100 ms read wait with nothing sent makes the receive time out, and the error carries the
    // system's own text and code.
    ASSERT_TRUE(p.servidor.fijar_espera_lectura(100ms).ok());
    auto r = p.recibir();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Lectura TCP fallida: Resource temporarily unavailable (os error 11)");
    // The stream was shut down: the till sees its end.
    EXPECT_EQ(leer_todo(p.cliente), "");
}

TEST(Ouroboros, EnviarCuandoElTillYaNoEstaFallaYCorta) {
    Par p = par_tcp();
    // abortar resets the till's side, but the first writes can still succeed before the reset
    // reaches the server, so the loop retries up to 200 times, 5 ms apart, until one fails.
    p.cliente.abortar();
    Resultado<size_t> r = size_t{0};
    for (int i = 0; i < 200 && r.ok(); ++i) {
        r = enviar_mensaje(p.servidor, mensaje_de("1", "\"Ok\""));
        if (r.ok()) std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(r.ok());
    // Which error comes depends on whether the reset had already arrived before the failing write.
    EXPECT_TRUE(r.error() == "Escritura TCP fallida: Connection reset by peer (os error 104)" ||
                r.error() == "Escritura TCP fallida: Broken pipe (os error 32)")
        << r.error();
    // After a failed write, the server side can no longer receive either.
    EXPECT_FALSE(p.recibir().ok());
}

}  // namespace
}  // namespace talmira
