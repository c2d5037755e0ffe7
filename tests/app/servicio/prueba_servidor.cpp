// The till service as a till sees it: real loopback TCP against the listener.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#if defined(__unix__)
#endif

#include "app/servicio/conexion.h"
#include "app/estado/temporizador.h"
#include "librerias/ouroboros/ouroboros.h"
#include "apoyo/descriptores_prueba.h"
#include "apoyo/till_prueba.h"
#include "plataforma/sistema/reloj.h"

namespace talmira {
namespace {

using namespace prueba;
using namespace std::chrono;

using Servicio = ConServicio;

// Four requests go in turn over one till connection, and after each one the shared state it should
// have changed is read back under its lock. The wake counter is read before the first send, so
// only these requests are counted.
TEST_F(Servicio, CadaMetodoEnOrdenSobreUnaConexion) {
    arrancar();
    Till till(puerto);
    const auto despertares = despertador_prueba().ahora.load();

    // With no bill stored yet, this request stores M1 with its single line.
    EXPECT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
    {
        auto cuenta = app.cuenta.bloquear();
        ASSERT_TRUE(cuenta->has_value());
        EXPECT_EQ((*cuenta)->nom, "M1");
        ASSERT_EQ((*cuenta)->partidas.size(), 1u);
        EXPECT_EQ((*cuenta)->partidas[0].nom, "Cafe");
    }
    EXPECT_EQ(till.peticion("protector", PROTECTOR_UNA), RESPUESTA_OK);
    {
        auto imagenes = app.imagenes.bloquear();
        ASSERT_EQ(imagenes->size(), 1u);
        EXPECT_EQ((*imagenes)[0].carp, "fndback/");
        EXPECT_EQ((*imagenes)[0].nom, "a.png");
        EXPECT_EQ((*imagenes)[0].hash, "h1");
    }
    // The protector request cleared the stored bill. A later test checks, case by case, that this
    // happens for every protector request.
    EXPECT_FALSE(app.cuenta.bloquear()->has_value());
    EXPECT_EQ(till.peticion("config", R"({"factor_zoom":2.0,"tiempo_trans_seg":5})"), RESPUESTA_OK);
    EXPECT_EQ(app.config.bloquear()->factor_zoom, 2.0f);
    EXPECT_EQ(app.config.bloquear()->tiempo_trans_seg, 5);
    // A changed setting is stored and config_aplicada is cleared, so the new values are still
    // waiting to be applied.
    EXPECT_FALSE(*app.config_aplicada.bloquear());
    // A second bill replaces the first one in place.
    EXPECT_EQ(till.peticion("cuenta", cuenta_con_nombre("M2")), RESPUESTA_OK);
    EXPECT_EQ((*app.cuenta.bloquear())->nom, "M2");

    // One wake per message, and one more once each request was carried out.
    EXPECT_EQ(despertador_prueba().ahora.load() - despertares, 8);
}

// Method names are matched exactly. The failure reply starts with 0 and a TAB, then quotes the
// name inside a JSON string.
TEST_F(Servicio, MetodosQueNoExistenSeNombranEnLaRespuesta) {
    arrancar();
    Till till(puerto);
    EXPECT_EQ(till.peticion("Cuenta", CUENTA_M1),
              "0\t\"M\xc3\xa9todo \\\"Cuenta\\\" no existente\"\x17");
    // Each header differs from a real method by letter case, a space or extra letters.
    // respuesta_fallo builds the same escaped form that is checked literally above.
    for (std::string cabecera : {"cuenta ", "CONFIG", "protectora", "xyz", " config"}) {
        EXPECT_EQ(till.peticion(cabecera, "{}"), respuesta_fallo("Método \"" + cabecera + "\" no existente"));
    }
    const auto despertares = despertador_prueba().ahora.load();
    till.enviar("\x17");  // the terminator alone: an empty cabecera, still a wake
    EXPECT_EQ(till.leer_respuesta(), "0\t\"M\xc3\xa9todo \\\"\\\" no existente\"\x17");
    // The failed method adds no second wake, because no request was carried out.
    EXPECT_EQ(despertador_prueba().ahora.load() - despertares, 1);
    // A leading 0xff byte is not valid UTF-8. The message is rejected while it is decoded, and the
    // decoder's own error text is passed on in the reply.
    till.enviar("\xff\t{}\x17");
    EXPECT_EQ(till.leer_respuesta(),
              respuesta_fallo("Error en mensaje rec OB: invalid utf-8 sequence of 1 bytes from index 0"));
    // None of the failed messages reached the shared state: no bill, no pictures and no settings
    // notice.
    EXPECT_FALSE(app.cuenta.bloquear()->has_value());
    EXPECT_TRUE(app.imagenes.bloquear()->empty());
    EXPECT_EQ(contar_mensajes("Configuración aplicada"), 0u);
}

TEST_F(Servicio, UnCuerpoIlegibleNoTocaNada) {
    arrancar();
    Till till(puerto);
    ASSERT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
    ASSERT_EQ(till.peticion("config", R"({"factor_zoom":2.0,"tiempo_trans_seg":5})"), RESPUESTA_OK);
    // The cuenta request above found no bill and reset the timer.
    const Instante marca = ahora_local();
    *app.ultimo_cambio.bloquear() = marca;
    *app.config_aplicada.bloquear() = true;
    { app.imagenes.bloquear()->push_back(InfoPic{"fndback/", "x.png", "", "h"}); }
    // The message count is taken now, so that the failures below can be shown to add nothing to
    // the screen.
    const size_t mensajes = app.mensajes.bloquear()->size();

    // A message without a TAB has an empty body.
    till.enviar("cuenta\x17");
    // The empty body fails to parse as JSON at column 0.
    EXPECT_EQ(till.leer_respuesta(),
              respuesta_fallo("Error al deserializar CuerpoOb: EOF while parsing a value at line 1 column 0: ||"));
    struct Caso {
        std::string cabecera, cuerpo, error;
    };
    // Each expected error comes from json_a_cuerpo with the same body and the type the method
    // expects, so the test follows the parser's wording. The cases are: truncated JSON, an array
    // given for an object, an object given for an array, a null field, a missing field and an
    // empty body.
    const Caso casos[] = {
        {"cuenta", "{\"nom\":", json_a_cuerpo<InfCuenta>("{\"nom\":").error()},
        {"cuenta", "[]", json_a_cuerpo<InfCuenta>("[]").error()},
        {"protector", "{}", json_a_cuerpo<std::vector<InfoPic>>("{}").error()},
        {"protector", "[{\"carp\":null}]", json_a_cuerpo<std::vector<InfoPic>>("[{\"carp\":null}]").error()},
        {"config", "{\"factor_zoom\":1.5}", json_a_cuerpo<ConfiguracionTalmira>("{\"factor_zoom\":1.5}").error()},
        {"config", "", json_a_cuerpo<ConfiguracionTalmira>("").error()},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(till.peticion(c.cabecera, c.cuerpo), respuesta_fallo(c.error)) << c.cabecera << " " << c.cuerpo;
    }

    // Every value set before the failures is unchanged, including the timer mark and the flag.
    // This shows a bad body is rejected before anything is written.
    EXPECT_EQ((*app.cuenta.bloquear())->nom, "M1");
    EXPECT_EQ(app.imagenes.bloquear()->size(), 1u);
    EXPECT_EQ(app.config.bloquear()->factor_zoom, 2.0f);
    EXPECT_EQ(app.config.bloquear()->tiempo_trans_seg, 5);
    EXPECT_TRUE(*app.config_aplicada.bloquear());
    EXPECT_EQ(app.mensajes.bloquear()->size(), mensajes);
    EXPECT_EQ(app.ultimo_cambio.bloquear()->utc, marca.utc);
    // The settings lock was let go: the next request goes through.
    EXPECT_EQ(till.peticion("config", R"({"factor_zoom":3,"tiempo_trans_seg":5})"), RESPUESTA_OK);
    // The new zoom is stored, so the earlier failures left no lock held.
    EXPECT_EQ(app.config.bloquear()->factor_zoom, 3.0f);
}

TEST_F(Servicio, CuentaReiniciaElTemporizadorSoloSinCuentaGuardada) {
    arrancar();
    Till till(puerto);
    const Instante marca = ahora_local();
    *app.ultimo_cambio.bloquear() = marca;
    ASSERT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
    // A bill that arrives while none is stored moves the last change to midnight of year zero.
    // toca_cambiar then reports at once that a change is due.
    EXPECT_EQ(app.ultimo_cambio.bloquear()->utc, medianoche_anio_cero().utc);
    EXPECT_TRUE(toca_cambiar(app));

    *app.ultimo_cambio.bloquear() = marca;
    // A bill is already stored, so this one leaves the mark that was set just before it.
    ASSERT_EQ(till.peticion("cuenta", cuenta_con_nombre("M2")), RESPUESTA_OK);
    EXPECT_EQ(app.ultimo_cambio.bloquear()->utc, marca.utc);  // a bill replaced keeps the timing
    EXPECT_EQ((*app.cuenta.bloquear())->nom, "M2");
}

TEST_F(Servicio, ProtectorReiniciaPorElLargoOPorLaCuentaYSiempreQuitaLaCuenta) {
    arrancar();
    Till till(puerto);
    // The two entry forms the body accepts: an object with only nom, and an array holding the
    // folder and then the name.
    const std::string dos = R"([{"nom":"b.png"},["fndback/","c.png"]])";
    struct Caso {
        size_t guardadas;
        bool con_cuenta;
        std::string nueva;
        size_t largo_nueva;
        bool reinicia;
    };
    // Each case gives the pictures stored before, whether a bill is stored, the new list, its
    // expected length and whether the timer restarts. The timer restarts when the length changes
    // or a bill was stored. For example, one stored picture replaced by a different single one
    // keeps the mark.
    const Caso casos[] = {
        {0, false, "[]", 0, false},
        {1, false, R"([{"carp":"fndback2/","nom":"otra.png"}])", 1, false},  // entries never compared
        {1, true, PROTECTOR_UNA, 1, true},
        {1, false, dos, 2, true},
        {2, false, "[]", 0, true},
        {0, true, "[]", 0, true},
    };
    const Instante marca = ahora_local();
    for (const auto& c : casos) {
        *app.imagenes.bloquear() = std::vector<InfoPic>(c.guardadas, InfoPic{"fndback/", "a.png", "", "h1"});
        if (c.con_cuenta) {
            ASSERT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
        }
        *app.ultimo_cambio.bloquear() = marca;

        EXPECT_EQ(till.peticion("protector", c.nueva), RESPUESTA_OK);
        // Any move of the mark counts as a restart.
        const bool reiniciado = app.ultimo_cambio.bloquear()->utc != marca.utc;
        EXPECT_EQ(reiniciado, c.reinicia) << c.guardadas << " -> " << c.nueva << " cuenta " << c.con_cuenta;
        EXPECT_FALSE(app.cuenta.bloquear()->has_value());
        auto imagenes = app.imagenes.bloquear();
        ASSERT_EQ(imagenes->size(), c.largo_nueva);
        if (c.largo_nueva == 2) {  // stored as sent, absent fields empty
            EXPECT_EQ((*imagenes)[0].carp, "");
            EXPECT_EQ((*imagenes)[0].nom, "b.png");
            EXPECT_EQ((*imagenes)[1].carp, "fndback/");
            EXPECT_EQ((*imagenes)[1].nom, "c.png");
        }
    }
}

TEST_F(Servicio, ConfigGuardaYAvisaSoloCuandoCambia) {
    arrancar();
    Till till(puerto);
    *app.config_aplicada.bloquear() = true;
    // Values equal to those stored leave the flag set and add no notice.
    EXPECT_EQ(till.peticion("config", R"({"factor_zoom":1.5,"tiempo_trans_seg":20})"), RESPUESTA_OK);
    EXPECT_TRUE(*app.config_aplicada.bloquear());
    EXPECT_EQ(contar_mensajes("Configuración aplicada"), 0u);

    // The keys come in another order and the time becomes 7. The change is stored, the flag is
    // cleared and one notice is added.
    EXPECT_EQ(till.peticion("config", R"({"tiempo_trans_seg":7,"factor_zoom":1.5})"), RESPUESTA_OK);
    EXPECT_FALSE(*app.config_aplicada.bloquear());
    EXPECT_EQ(app.config.bloquear()->tiempo_trans_seg, 7);
    {
        auto l = app.mensajes.bloquear();
        ASSERT_EQ(l->size(), 2u);  // "Servicio iniciado", then this one
        EXPECT_EQ(l->back().texto, "Configuración aplicada");
        EXPECT_EQ(l->back().color, VERDE);
        EXPECT_EQ(l->back().duracion, 10000.0f);
    }

    // Gone from the screen, so that an equal text would show again.
    const auto quitar_mensajes = [&] {
        // Each message is marked as ended, so an equal text is added again rather than being held
        // back as already on screen.
        for (auto& m : *app.mensajes.bloquear()) m.terminado = true;
    };
    quitar_mensajes();
    *app.config_aplicada.bloquear() = true;
    // An array of zoom and then time is read as the same settings as the object form. The values
    // match, so nothing changes.
    EXPECT_EQ(till.peticion("config", "[1.5,7]"), RESPUESTA_OK);  // same values, array form
    EXPECT_TRUE(*app.config_aplicada.bloquear());
    EXPECT_EQ(till.peticion("config", "[2.5,7]"), RESPUESTA_OK);
    EXPECT_FALSE(*app.config_aplicada.bloquear());
    // Two notices in all: one for the time 7, one for the zoom 2.5.
    EXPECT_EQ(contar_mensajes("Configuración aplicada"), 2u);

    // 0.0 and -0.0 are the same zoom: nothing stored, nothing shown.
    app.config.bloquear()->factor_zoom = 0.0f;
    quitar_mensajes();
    // -0.0 compares equal to 0.0, so nothing is stored and the stored zoom keeps its positive
    // sign.
    EXPECT_EQ(till.peticion("config", R"({"factor_zoom":-0.0,"tiempo_trans_seg":7})"), RESPUESTA_OK);
    EXPECT_FALSE(std::signbit(app.config.bloquear()->factor_zoom));
    EXPECT_EQ(contar_mensajes("Configuración aplicada"), 2u);
}

// config_difiere follows IEEE comparison. NaN never equals itself, so two NaN zooms differ. Equal
// infinities match, zeros of either sign match, and any change in the time differs.
TEST(ComparacionConfig, PorIgualdadIeee) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Caso {
        ConfiguracionTalmira a, b;
        bool difiere;
    };
    const Caso casos[] = {
        {{1.5f, 20}, {1.5f, 20}, false}, {{0.0f, 20}, {-0.0f, 20}, false},
        {{inf, 20}, {inf, 20}, false},   {{nan, 20}, {nan, 20}, true},
        {{1.5f, 20}, {nan, 20}, true},   {{1.5f, 20}, {1.5f, 21}, true},
        {{1.5f, 20}, {2.0f, 20}, true},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(config_difiere(c.a, c.b), c.difiere) << c.a.factor_zoom << " " << c.b.factor_zoom;
    }
}

TEST_F(Servicio, UnaConexionCalladaSeCierraTrasLaEsperaSinRespuesta) {
    OpcionesServidor op = base();
    // A short network wait, so that both connections are closed within the test's own waits.
    op.espera_red = 200ms;
    arrancar(op);
    Till callado(puerto);
    Till tras_respuesta(puerto);
    EXPECT_EQ(tras_respuesta.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
    // The silent connection and the one that was already answered are both closed by the service
    // with no further bytes.
    EXPECT_TRUE(callado.cerrada_sin_datos());
    EXPECT_TRUE(tras_respuesta.cerrada_sin_datos());
    auto l = app.mensajes.bloquear();
    // Closing them at the time-out puts no message on screen; only the start notice is there.
    ASSERT_EQ(l->size(), 1u);
    EXPECT_EQ(l->front().texto, "Servicio iniciado");
}

TEST_F(Servicio, ElPuertoOcupadoSeReintentaYSeTomaAlLiberarse) {
    // Port 0 lets the system pick a free port. The occupant holds it, so the service's bind fails
    // with address in use.
    auto ocupante = escuchar_tcp("127.0.0.1", 0);
    ASSERT_TRUE(ocupante.ok());
    OpcionesServidor op = base();
    op.puerto = ocupante->puerto_local().valor();
    auto listo = lanzar(op);
    const std::string aviso = "Address already in use (os error 98), esperando 15 segundos";
    ASSERT_TRUE(esperar_hasta([&] { return contar_mensajes(aviso) >= 1; }));
    // One per attempt once the last one was clicked; none while it is on screen.
    app.mensajes.bloquear()->front().terminado = true;
    ASSERT_TRUE(esperar_hasta([&] { return contar_mensajes(aviso) >= 2; }));
    {
        auto l = app.mensajes.bloquear();
        EXPECT_EQ(l->front().color, ROJO);
        // The notice is red and has no duration, so it stays until it is clicked.
        EXPECT_FALSE(l->front().duracion.has_value());
    }
    // Closing the occupant frees the port. A later retry binds it, and listo yields the port
    // taken.
    ocupante.valor().cerrar();
    ASSERT_EQ(listo.wait_for(10s), std::future_status::ready);
    puerto = listo.get();
    Till till(puerto);
    EXPECT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
    auto l = app.mensajes.bloquear();
    EXPECT_EQ(l->back().texto, "Servicio iniciado");
    EXPECT_EQ(l->back().color, VERDE);
    EXPECT_EQ(l->back().duracion, 10000.0f);
}

TEST(ServicioProducto, LasOpcionesFijasDelProducto) {
    const OpcionesServidor op;
    EXPECT_EQ(op.direccion, "0.0.0.0");
    EXPECT_EQ(op.puerto, 10379);
    EXPECT_EQ(op.cola, 128);
    EXPECT_EQ(op.espera_reintento, 15s);
    EXPECT_EQ(op.espera_red, 30000ms);
}

TEST_F(Servicio, CadaConexionAceptadaLlevaEsperasDeTreintaSegundos) {
    OpcionesServidor op = base();
    // base() replaces the network wait, so the product default is put back here to check that it
    // reaches the accepted socket.
    op.espera_red = OpcionesServidor{}.espera_red;
    std::promise<std::pair<milliseconds, milliseconds>> esperas;
    // A promise can be set only once, so this test opens a single connection.
    op.al_aceptar = [&](const Socket& s) {
        esperas.set_value({s.espera_lectura().valor(), s.espera_escritura().valor()});
    };
    arrancar(op);
    Till till(puerto);
    EXPECT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
    auto [lectura, escritura] = esperas.get_future().get();
    EXPECT_EQ(lectura, 30000ms);
    EXPECT_EQ(escritura, 30000ms);
}

TEST_F(Servicio, UnaRespuestaFallidaSeAvisaEnRojoYNoDeshaceNada) {
    arrancar();
    Till till(puerto);
    const auto despertares = despertador_prueba().ahora.load();
    {
        // Hold the settings so that the till is gone before the reply is sent.
        auto config = app.config.bloquear();
        // The message is sent while the settings lock is held here, so the request thread blocks
        // before it can change the settings.
        till.enviar(trama("config", R"({"factor_zoom":2.0,"tiempo_trans_seg":5})"));
        // A wake shows that the message has arrived.
        ASSERT_TRUE(esperar_hasta([&] { return despertador_prueba().ahora.load() > despertares; }));
        // Aborting resets the connection, so the reply written after the lock is released fails.
        till.socket().abortar();
        std::this_thread::sleep_for(50ms);
    }
    // Three messages: the start notice, the settings notice and the write failure.
    ASSERT_TRUE(esperar_hasta([&] { return app.mensajes.bloquear()->size() >= 3; }));
    // Only the test's and the listener's copies are left, so the connection thread has released
    // its own copy.
    EXPECT_TRUE(esperar_hasta([&] { return app.cuenta.handles() == 2; }));  // the thread ended
    // The new zoom stays even though the reply was never delivered.
    EXPECT_EQ(app.config.bloquear()->factor_zoom, 2.0f);
    auto l = app.mensajes.bloquear();
    ASSERT_EQ(l->size(), 3u);
    EXPECT_EQ((*l)[1].texto, "Configuración aplicada");
    const std::string& aviso = (*l)[2].texto;
    // The system may report either a reset or a broken pipe, depending on when the write happens.
    EXPECT_TRUE(aviso == "Escritura TCP fallida: Connection reset by peer (os error 104)" ||
                aviso == "Escritura TCP fallida: Broken pipe (os error 32)")
        << aviso;
    EXPECT_EQ((*l)[2].color, ROJO);
    EXPECT_FALSE((*l)[2].duracion.has_value());
}

TEST_F(Servicio, UnHiloQueNoArrancaCierraSuConexionYSeSigueAceptando) {
    OpcionesServidor op = base();
    auto intentos = std::make_shared<std::atomic<int>>(0);
    op.lanzar = [intentos](ConexionTill s, Aplicacion a) {
        // Only the first launch throws, as if a thread could not be started; every later launch
        // goes through normally.
        if (intentos->fetch_add(1) == 0) throw std::system_error(EAGAIN, std::generic_category());
        lanzar_hilo_conexion(std::move(s), std::move(a));
    };
    arrancar(op);
    Till rechazado(puerto);
    // The connection whose thread failed is closed with no reply bytes.
    EXPECT_TRUE(rechazado.cerrada_sin_datos());
    Till till(puerto);
    EXPECT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
    // The failure is shown once, with the system's error text.
    EXPECT_EQ(contar_mensajes("Error TCP: Resource temporarily unavailable (os error 11)"), 1u);
}

#if defined(__unix__)
// Descriptors used up: every accept fails the same way until some are freed.
TEST_F(Servicio, SinDescriptoresElErrorDeAceptarSeAvisaUnaVezYSeRecupera) {
    // A blocked accept already holds its descriptor number, so the first till
    // is accepted even when none are left; it is parked here, without a thread
    // (the sanitizers need descriptors of their own to start one).
    struct Aparcadas {
        std::mutex m;
        bool liberado = false;
        // Parked connections stay open with no thread. Once liberado is set, new connections get
        // threads again.
        std::vector<ConexionTill> sockets;
    };
    auto aparcadas = std::make_shared<Aparcadas>();
    OpcionesServidor op = base();
    op.lanzar = [aparcadas](ConexionTill s, Aplicacion a) {
        {
            std::lock_guard<std::mutex> g(aparcadas->m);
            if (!aparcadas->liberado) {
                aparcadas->sockets.push_back(std::move(s));
                return;
            }
        }
        lanzar_hilo_conexion(std::move(s), std::move(a));
    };
    arrancar(op);
    // Only once a first connection is through is the listener surely back in
    // a blocked accept, holding its number, when the limit comes down.
    Till previo(puerto);
    ASSERT_TRUE(esperar_hasta([&] {
        std::lock_guard<std::mutex> g(aparcadas->m);
        return aparcadas->sockets.size() == 1;
    }));
    std::this_thread::sleep_for(20ms);

    // The descriptor limit comes down to 16 while the listener is blocked in accept.
    DescriptoresEscasos escasos(16);
    ASSERT_TRUE(escasos.bajado());
    std::vector<std::FILE*> relleno;
    // Up to 64 /dev/null handles are opened until fopen fails, filling every free descriptor under
    // the limit.
    for (std::FILE* f; relleno.size() < 64 && (f = std::fopen("/dev/null", "r")) != nullptr;) relleno.push_back(f);
    ASSERT_FALSE(relleno.empty());
    std::fclose(relleno.back());  // one descriptor left, for the till
    relleno.pop_back();

    const std::string aviso = "Error TCP: Too many open files (os error 24)";
    {
        // The till takes the last free descriptor. The service's next accept then fails with too
        // many open files.
        Till primero(puerto);
        ASSERT_TRUE(esperar_hasta([&] { return contar_mensajes(aviso) == 1; }));
        std::this_thread::sleep_for(300ms);  // the accept keeps failing meanwhile
        // The accept fails again and again over those 300 ms, yet the notice is still there only
        // once.
        EXPECT_EQ(contar_mensajes(aviso), 1u);
    }
    // The fillers are closed and the limit is restored before new connections are given threads.
    for (auto* f : relleno) std::fclose(f);
    ASSERT_TRUE(escasos.restaurar());
    { std::lock_guard<std::mutex> g(aparcadas->m); aparcadas->liberado = true; }

    Till till(puerto);
    EXPECT_EQ(till.peticion("cuenta", CUENTA_M1), RESPUESTA_OK);
    // Recovery adds no second notice.
    EXPECT_EQ(contar_mensajes(aviso), 1u);
    std::lock_guard<std::mutex> g(aparcadas->m);
    EXPECT_LE(aparcadas->sockets.size(), 2u);  // the first one, and the till the blocked accept took
    aparcadas->sockets.clear();
}
#endif

TEST_F(Servicio, NiLasConexionesCalladasNiUnMensajeSinFinDetienenAOtroTill) {
    arrancar();
    std::vector<Till> callados;
    // Two hundred connections that send nothing stay open for the whole test.
    for (int i = 0; i < 200; ++i) callados.emplace_back(puerto);

    // A till that sends bytes without a terminator, past the bound.
    Till inundador(puerto);
    std::thread inundacion([&] {
        const std::string trozo(1 << 20, '{');
        // The loop sends 1 MiB chunks while n is at most MAXIMO_MENSAJE. If that bound were 8 MiB,
        // it would send nine chunks, one past the bound.
        for (size_t n = 0; n <= MAXIMO_MENSAJE; n += trozo.size()) inundador.enviar(trozo);
    });
    Till till(puerto);
    // Twenty requests are answered while the flood and the silent connections are still open.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(till.peticion("cuenta", cuenta_con_nombre("M" + std::to_string(i))), RESPUESTA_OK);
    }
    inundacion.join();
    EXPECT_TRUE(inundador.cerrada_sin_datos());  // cut without a reply
    EXPECT_EQ(till.peticion("config", R"({"factor_zoom":2,"tiempo_trans_seg":20})"), RESPUESTA_OK);
    // Any memory reserved for the flood is given back once it is cut.
    EXPECT_TRUE(esperar_hasta([] { return CupoMemoria::global().en_uso() == 0; }));
    // Copies alive: the test's, the listener's, the silent ones' and the till's.
    EXPECT_TRUE(esperar_hasta([&] { return app.cuenta.handles() == 1 + 1 + 200 + 1; }));
}

}  // namespace
}  // namespace talmira
