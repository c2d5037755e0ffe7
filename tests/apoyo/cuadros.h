#pragma once
// Frames of the real drawing code on an ImGui context with a built font atlas
// and no window: what was drawn is read back from the layer's record.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ventana/actualizar.h"
#include "app/estado/aplicacion.h"
#include "decimal/numero_decimal.h"
#include "modelo/registros.h"
#include "plataforma/gui/gui.h"

namespace talmira::prueba {

class RepintadoPrueba final : public Despertador {
public:
    void solicitar_repintado() override { ++inmediatos; }
    void solicitar_repintado_en(std::chrono::milliseconds plazo) override {
        std::lock_guard<std::mutex> l(m);
        plazos.push_back(plazo);
    }
    std::vector<std::chrono::milliseconds> tomar_plazos() {
        std::lock_guard<std::mutex> l(m);
        return std::exchange(plazos, {});
    }
    std::atomic<int> inmediatos{0};

private:
    std::mutex m;
    std::vector<std::chrono::milliseconds> plazos;
};

// One GUI context at a time, as in the program.
struct Banco {
    explicit Banco(float ancho_px = 1920, float alto_px = 1080, float zoom = 1.0f)
        : ancho(ancho_px), alto(alto_px) {
        gui::AjustesIniciales a = ajustes_iniciales();
        a.zoom = zoom;
        ctx = std::make_unique<gui::Contexto>(repintado, std::move(a));
        ctx->adjuntar_traza(&traza);
    }

    template <class F>
    void cuadro(F&& f) {
        traza.limpiar();
        ctx->fijar_pantalla(ancho, alto, 1.0f / 60.0f);
        mostrado = ctx->cuadro([&](gui::Contexto& c) { f(c); });
        ctx->aplicar_ajustes_pendientes();
    }

    // Whether the last frame was to be shown (not while it waits for a font face).
    bool mostrado = true;

    // Frames of the whole per-frame update.
    void cuadros_app(Aplicacion& app, int n = 1) {
        for (int i = 0; i < n; ++i) cuadro([&](gui::Contexto& c) { actualizar(app, c); });
    }

    const gui::EtiquetaDibujada* etiqueta(std::string_view texto) const {
        for (const auto& e : traza.etiquetas) {
            if (e.texto == texto) return &e;
        }
        return nullptr;
    }
    std::vector<std::string> textos() const {
        std::vector<std::string> t;
        for (const auto& e : traza.etiquetas) t.push_back(e.texto);
        return t;
    }

    float ancho, alto;
    std::shared_ptr<RepintadoPrueba> repintado = std::make_shared<RepintadoPrueba>();
    gui::Traza traza;
    std::unique_ptr<gui::Contexto> ctx;
};

// The last rectangle filled with `c` in the frame's record; null when none.
inline const gui::RellenoDibujado* relleno(const Banco& b, Color c) {
    const gui::RellenoDibujado* r = nullptr;
    for (const auto& x : b.traza.rellenos) {
        if (x.color == c) r = &x;
    }
    return r;
}

inline NumeroDecimal dec(std::string_view t) { return NumeroDecimal::desde_texto(t).value(); }

inline InfPartida linea(std::string_view cant, std::string nom, std::string_view pu, std::string_view subtotal) {
    InfPartida p;
    p.cant = dec(cant);
    p.nom = std::move(nom);
    p.pu = dec(pu);
    p.subtotal = dec(subtotal);
    return p;
}

inline Nota nota(std::string texto) { return Nota{TipoNota::Manual, "", std::move(texto)}; }

inline InfCuenta cuenta_con(std::vector<InfPartida> partidas, std::string_view total = "0") {
    InfCuenta c;
    c.nom = "Mesa";
    c.partidas = std::move(partidas);
    c.total = dec(total);
    return c;
}

// An application whose settings were applied at `zoom`, with `cuenta` stored.
inline Aplicacion app_con(std::optional<InfCuenta> cuenta, float zoom = 1.0f) {
    Aplicacion app = Aplicacion::crear();
    app.config.bloquear()->factor_zoom = zoom;
    *app.cuenta.bloquear() = std::move(cuenta);
    return app;
}

}  // namespace talmira::prueba
