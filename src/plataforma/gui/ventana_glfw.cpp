#include "plataforma/gui/ventana_glfw.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "plataforma/gui/monitores.h"

namespace talmira::gui {

bool PlazoRepintado::pedir(Reloj::time_point cuando) {
    const int64_t v = std::chrono::duration_cast<std::chrono::nanoseconds>(cuando.time_since_epoch()).count();
    int64_t actual = ns_.load(std::memory_order_relaxed);
    while (v < actual) {
        if (ns_.compare_exchange_weak(actual, v, std::memory_order_acq_rel)) return true;
    }
    return false;
}

std::optional<PlazoRepintado::Reloj::time_point> PlazoRepintado::proximo() const {
    const int64_t v = ns_.load(std::memory_order_acquire);
    if (v == INT64_MAX) return std::nullopt;
    return Reloj::time_point(std::chrono::duration_cast<Reloj::duration>(std::chrono::nanoseconds(v)));
}

void PlazoRepintado::tomar() { ns_.store(INT64_MAX, std::memory_order_release); }

namespace {

// Textures die with the last handle, which a detached thread may hold when
// the window is gone: only the GUI thread, while the context lives, deletes.
std::atomic<bool> gl_vivo{false};
std::thread::id hilo_gl;

class TexturaGl final : public Textura {
public:
    TexturaGl(GLuint id, int ancho, int alto) : Textura(id, ancho, alto) {}
    ~TexturaGl() override {
        if (gl_vivo.load() && std::this_thread::get_id() == hilo_gl) {
            const GLuint gl = static_cast<GLuint>(id());
            glDeleteTextures(1, &gl);
        }
    }
};

// The pictures' textures hold premultiplied colour: one times the source,
// not its alpha, so edges filtered against transparent pixels stay bright.
void mezclar_premultiplicada(const ImDrawList*, const ImDrawCmd*) {
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

class DispositivoGl final : public Dispositivo {
    mutable int max_textura_ = 0;  // read from the GPU once

public:
    bool listo = false;  // ImGui's OpenGL backend is initialised

    std::shared_ptr<Textura> crear_textura(const std::string&, int ancho, int alto,
                                           const uint8_t* rgba) override {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, ancho, alto, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, 0);
        return std::make_shared<TexturaGl>(id, ancho, alto);
    }

    int lado_maximo_textura() const override {
        if (max_textura_ == 0) {
            GLint n = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
            max_textura_ = n > 0 ? n : 2048;  // the least any OpenGL 3 device takes
        }
        return max_textura_;
    }

    Retrollamada mezcla_premultiplicada() const override { return mezclar_premultiplicada; }

    void recrear_textura_fuentes() override {
        if (!listo) return;  // the backend creates it on its first frame
        ImGui_ImplOpenGL3_DestroyFontsTexture();  // the backend's, the first time
        borrar_fuentes();
        ImGuiIO& io = ImGui::GetIO();
        if (!mascara_disponible()) {
            ImGui_ImplOpenGL3_CreateFontsTexture();
        } else {
            // One byte a pixel, read as white with that alpha: the RGBA copy
            // that the backend makes is four times as large and slow to make
            // for an atlas near its limit.
            unsigned char* alfa = nullptr;
            int ancho = 0, alto = 0;
            io.Fonts->GetTexDataAsAlpha8(&alfa, &ancho, &alto);
            GLint antes = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &antes);
            glGenTextures(1, &fuentes_);
            glBindTexture(GL_TEXTURE_2D, fuentes_);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, ancho, alto, 0, GL_RED, GL_UNSIGNED_BYTE, alfa);
            const GLint blanco_alfa[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, blanco_alfa);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(antes));
            io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(fuentes_)));
        }
        // The GPU holds it now: the pixels here would only double the atlas's memory.
        io.Fonts->ClearTexData();
    }

    ~DispositivoGl() override { borrar_fuentes(); }

private:
    GLuint fuentes_ = 0;  // the atlas's texture once we upload it

    void borrar_fuentes() {
        if (fuentes_ != 0 && gl_vivo.load()) glDeleteTextures(1, &fuentes_);
        fuentes_ = 0;
    }

    // Reading a one-channel texture as white with alpha takes OpenGL 3.3 or
    // the swizzle extension.
    static bool mascara_disponible() {
        static const bool si = [] {
            const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            int mayor = 0, menor = 0;
            if (v && std::sscanf(v, "%d.%d", &mayor, &menor) == 2 && (mayor > 3 || (mayor == 3 && menor >= 3))) {
                return true;
            }
            const char* e = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
            return e && (std::strstr(e, "GL_ARB_texture_swizzle") || std::strstr(e, "GL_EXT_texture_swizzle"));
        }();
        return si;
    }
};

class DespertadorGlfw final : public Despertador {
public:
    DespertadorGlfw() : hilo_(std::this_thread::get_id()) {}

    void solicitar_repintado() override { pedir(PlazoRepintado::Reloj::now()); }
    void solicitar_repintado_en(std::chrono::milliseconds plazo) override {
        pedir(PlazoRepintado::Reloj::now() + plazo);
    }

    PlazoRepintado& plazo() { return plazo_; }
    // The window is about to go: no more wake-ups into GLFW.
    void cerrar() {
        std::lock_guard<std::mutex> l(m_);
        vivo_ = false;
    }

private:
    void pedir(PlazoRepintado::Reloj::time_point cuando) {
        // The GUI thread reads the deadline before it waits; only other
        // threads need to interrupt the wait.
        if (plazo_.pedir(cuando) && std::this_thread::get_id() != hilo_) {
            std::lock_guard<std::mutex> l(m_);
            if (vivo_) glfwPostEmptyEvent();
        }
    }

    PlazoRepintado plazo_;
    std::thread::id hilo_;
    std::mutex m_;
    bool vivo_ = true;
};

// The monitor that holds the window's centre; the primary one otherwise.
GLFWmonitor* monitor_de(GLFWwindow* v) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(v, &x, &y);
    glfwGetWindowSize(v, &w, &h);
    const int cx = x + w / 2, cy = y + h / 2;
    int n = 0;
    GLFWmonitor** lista = glfwGetMonitors(&n);
    for (int i = 0; i < n; ++i) {
        int mx = 0, my = 0;
        glfwGetMonitorPos(lista[i], &mx, &my);
        const GLFWvidmode* modo = glfwGetVideoMode(lista[i]);
        if (!modo) continue;
        if (cx >= mx && cx < mx + modo->width && cy >= my && cy < my + modo->height) return lista[i];
    }
    return glfwGetPrimaryMonitor();
}

void poner_pantalla_completa(GLFWwindow* v) {
    if (glfwGetWindowMonitor(v)) return;
    GLFWmonitor* m = monitor_de(v);
    if (!m) return;
    const GLFWvidmode* modo = glfwGetVideoMode(m);
    if (!modo) return;
    // The monitor's own mode: no mode switch, only the window covers it.
    glfwSetWindowMonitor(v, m, 0, 0, modo->width, modo->height, modo->refreshRate);
}

}  // namespace

FinVentana ejecutar_ventana(const OpcionesVentana& opciones, const CreadorAplicacion& crear) {
    if (!glfwInit()) return FinVentana::SinVentana;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // The till's own program takes the focus: the display must not minimise.
    glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, opciones.clase.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, opciones.clase.c_str());
    GLFWwindow* ventana = glfwCreateWindow(opciones.ancho, opciones.alto, opciones.titulo.c_str(), nullptr, nullptr);
    if (!ventana) {
        glfwTerminate();
        return FinVentana::SinVentana;
    }
    if (opciones.posicion) {
        // GLFW places windows in screen coordinates, pixels on X11.
        const float e = opciones.escala_posicion;
        glfwSetWindowPos(ventana, static_cast<int>(std::lround(opciones.posicion->first * e)),
                         static_cast<int>(std::lround(opciones.posicion->second * e)));
    }
    poner_pantalla_completa(ventana);
    glfwShowWindow(ventana);
    glfwMakeContextCurrent(ventana);
    glfwSwapInterval(1);
    hilo_gl = std::this_thread::get_id();
    gl_vivo = true;

    auto repintado = std::make_shared<DespertadorGlfw>();
    AjustesIniciales ajustes = opciones.ajustes;
    float escala_x = 1, escala_y = 1;
    glfwGetWindowContentScale(ventana, &escala_x, &escala_y);
    if (std::isfinite(escala_x) && escala_x > 0) ajustes.escala_monitor = escala_x;
    auto dispositivo = std::make_unique<DispositivoGl>();
    DispositivoGl* gl = dispositivo.get();
    FinVentana fin = FinVentana::Cerrada;
    {
        Contexto ctx(repintado, std::move(ajustes), std::move(dispositivo));
        ImGui_ImplGlfw_InitForOpenGL(ventana, true);
        ImGui_ImplOpenGL3_Init("#version 130");
        gl->listo = true;

        std::unique_ptr<AplicacionGui> app = crear(ctx);
        if (!app) {
            fin = FinVentana::FalloCreador;
        } else {
            while (!glfwWindowShouldClose(ventana)) {
                const auto plazo = repintado->plazo().proximo();
                const auto ahora = PlazoRepintado::Reloj::now();
                if (!plazo) {
                    glfwWaitEvents();
                } else if (*plazo > ahora) {
                    glfwWaitEventsTimeout(std::chrono::duration<double>(*plazo - ahora).count());
                } else {
                    glfwPollEvents();
                }
                if (glfwWindowShouldClose(ventana)) break;
                // Input that woke the loop is drawn at once, like a due repaint.
                repintado->plazo().tomar();
                glfwGetWindowContentScale(ventana, &escala_x, &escala_y);
                ctx.fijar_escala_monitor(escala_x);

                ImGui_ImplOpenGL3_NewFrame();
                ImGui_ImplGlfw_NewFrame();
                // A frame waiting for a font face is not shown: the last one stays.
                if (ctx.cuadro([&](Contexto& c) { app->actualizar(c); })) {
                    int fb_ancho = 0, fb_alto = 0;
                    glfwGetFramebufferSize(ventana, &fb_ancho, &fb_alto);
                    glViewport(0, 0, fb_ancho, fb_alto);
                    glClearColor(12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f);
                    glClear(GL_COLOR_BUFFER_BIT);
                    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
                    glfwSwapBuffers(ventana);
                }

                if (ctx.tomar_pantalla_completa()) poner_pantalla_completa(ventana);
                ctx.aplicar_ajustes_pendientes();
            }
        }
        repintado->cerrar();
        app.reset();
        gl->listo = false;
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }
    gl_vivo = false;
    glfwDestroyWindow(ventana);
    glfwTerminate();
    return fin;
}

namespace {

LecturaMonitor leer_monitor(GLFWmonitor* m) {
    LecturaMonitor l;
    const GLFWvidmode* modo = glfwGetVideoMode(m);
    if (modo) {
        int x = 0, y = 0;
        glfwGetMonitorPos(m, &x, &y);
        l.area = AreaMonitor{x, y, x + modo->width, y + modo->height};
    }
    float ex = 0, ey = 0;
    glfwGetMonitorContentScale(m, &ex, &ey);
    if (std::isfinite(ex) && ex > 0) l.escala = ex;
    return l;
}

}  // namespace

std::vector<LecturaMonitor> leer_monitores() {
    std::vector<LecturaMonitor> lista;
    if (!glfwInit()) return lista;
    int n = 0;
    GLFWmonitor** monitores = glfwGetMonitors(&n);
    for (int i = 0; monitores && i < n; ++i) lista.push_back(leer_monitor(monitores[i]));
    return lista;
}

}  // namespace talmira::gui
