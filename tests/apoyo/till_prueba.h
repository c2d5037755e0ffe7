#pragma once
// What the service tests share: a till on a real loopback connection, and a
// listener on an ephemeral port that the fixture stops and waits for.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/estado/aplicacion.h"
#include "app/estado/despertador_gui.h"
#include "app/servicio/servidor.h"
#include "comun/compartido.h"
#include "modelo/cuerpo.h"
#include "plataforma/sistema/red.h"

namespace talmira::prueba {

using namespace std::chrono_literals;

inline const std::string RESPUESTA_OK = std::string("1\t\"Ok\"\x17");

inline std::string respuesta_fallo(std::string_view texto) {
    std::string r = "0\t";
    cuerpo_a_json(r, texto);
    return r + "\x17";
}

inline std::string trama(std::string_view cabecera, std::string_view cuerpo) {
    return std::string(cabecera) + "\t" + std::string(cuerpo) + "\x17";
}

inline const std::string CUENTA_M1 =
    R"({"nom":"M1","cerrado":false,"partidas":[{"cant":2,"nom":"Cafe","pu":1.5,"subtotal":3,)"
    R"("notas":[],"descuentos":[],"sup_parts":[]}],"descuentos":[],"desc_glob":0,"srvex":0,)"
    R"("total":3,"cambio":0})";

inline std::string cuenta_con_nombre(std::string_view nom) {
    std::string c = CUENTA_M1;
    c.replace(c.find("M1"), 2, nom);
    return c;
}

inline const std::string PROTECTOR_UNA = R"([{"carp":"fndback/","nom":"a.png","url":"","hash":"h1"}])";

// The GUI side of CONTEXTO: counts the repaints asked of it. Published once
// per process; tests compare counts before and after.
struct DespertadorContador : Despertador {
    std::atomic<int64_t> ahora{0};
    // When set, run inside every repaint asked, on the asking thread.
    std::atomic<std::function<void()>*> al_pedir{nullptr};
    void solicitar_repintado() override {
        ahora.fetch_add(1);
        if (auto* f = al_pedir.load()) (*f)();
    }
    void solicitar_repintado_en(std::chrono::milliseconds) override {}
};

inline DespertadorContador& despertador_prueba() {
    static DespertadorContador* c = [] {
        auto p = std::make_shared<DespertadorContador>();
        publicar_contexto(p);  // the slot keeps it alive
        return p.get();
    }();
    return *c;
}

// One till: its own connection, a receive time-out so no test waits for ever.
// `desde` gives it a host of its own on loopback (127.0.0.2, 127.0.0.3...).
class Till {
public:
    explicit Till(uint16_t puerto, std::string_view desde = {}) {
        auto s = conectar_tcp("127.0.0.1", puerto, desde);
        if (!s) throw std::runtime_error(s.error());
        s_ = std::move(s).valor();
        (void)s_.fijar_espera_lectura(10s);
    }

    void enviar(std::string_view bytes) const { enviar_por(s_, bytes); }

    // Every byte, or as many as go before the display ends the connection.
    static void enviar_por(const Socket& s, std::string_view bytes) {
        while (!bytes.empty()) {
            auto n = s.enviar(bytes.data(), bytes.size());
            if (!n) return;
            bytes.remove_prefix(n.valor());
        }
    }

    // Bytes up to and including the terminator, or what came before the end.
    std::string leer_respuesta() const {
        std::string r;
        char c;
        for (;;) {
            auto n = s_.recibir(&c, 1);
            if (!n || n.valor() == 0) return r;
            r.push_back(c);
            if (c == '\x17') return r;
        }
    }

    // The same in large reads, for long replies when nothing follows them.
    std::string leer_respuesta_larga() const {
        std::string r;
        char buf[1 << 16];
        for (;;) {
            auto n = s_.recibir(buf, sizeof buf);
            if (!n || n.valor() == 0) return r;
            r.append(buf, n.valor());
            if (r.back() == '\x17') return r;
        }
    }

    std::string peticion(std::string_view cabecera, std::string_view cuerpo) const {
        enviar(trama(cabecera, cuerpo));
        return leer_respuesta();
    }

    // True when the display ended the connection (end of stream or reset).
    bool cerrada_sin_datos() const {
        char c;
        auto n = s_.recibir(&c, 1);
        return !n || n.valor() == 0;
    }

    // Without waiting: false once the display has ended the connection.
    bool abierta() const {
        char c;
        const auto n = ::recv(static_cast<int>(s_.descriptor()), &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

    const Socket& socket() const { return s_; }
    Socket& socket() { return s_; }

private:
    Socket s_;
};

template <class F>
bool esperar_hasta(F condicion, std::chrono::milliseconds plazo = 10s) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class ConServicio : public ::testing::Test {
protected:
    Aplicacion app = Aplicacion::crear();
    uint16_t puerto = 0;

    void SetUp() override {
        despertador_prueba();
        orden_cerrojos::reiniciar();
    }

    // Starts the listener on 127.0.0.1 with the given options (port 0: any
    // free one); the future gives the port once it listens.
    std::future<uint16_t> lanzar(OpcionesServidor op) {
        auto listo = std::make_shared<std::promise<uint16_t>>();
        auto futuro = listo->get_future();
        op.detener = &detener_;
        op.al_escuchar = [listo](uint16_t p) { listo->set_value(p); };
        opciones_ = std::move(op);
        escucha_ = std::thread([this] { servidor_tcp_con(app, opciones_); });
        return futuro;
    }

    void arrancar(OpcionesServidor op = base()) {
        auto futuro = lanzar(std::move(op));
        if (futuro.wait_for(20s) != std::future_status::ready) throw std::runtime_error("sin escucha");
        puerto = futuro.get();
    }

    static OpcionesServidor base() {
        OpcionesServidor op;
        op.direccion = "127.0.0.1";
        op.puerto = 0;
        op.espera_reintento = 20ms;
        op.espera_red = 10s;
        return op;
    }

    void TearDown() override { parar(); }

    // Ends the listener and waits until every connection thread let its copy go.
    void parar() {
        if (!escucha_.joinable()) return;
        detener_ = true;
        if (puerto != 0) (void)conectar_tcp("127.0.0.1", puerto);  // wakes the accept
        escucha_.join();
        EXPECT_TRUE(esperar_hasta([&] { return app.cuenta.handles() == 1; }))
            << "connection threads still alive";
        // The test bodies keep to the allowed orders too.
        EXPECT_EQ(orden_cerrojos::violaciones(), 0u) << orden_cerrojos::primera_violacion();
    }

    size_t contar_mensajes(std::string_view texto) {
        auto l = app.mensajes.bloquear();
        size_t n = 0;
        for (const auto& m : *l) n += m.texto == texto;
        return n;
    }

private:
    std::atomic<bool> detener_{false};
    OpcionesServidor opciones_;
    std::thread escucha_;
};

}  // namespace talmira::prueba
