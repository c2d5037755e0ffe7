#pragma once
// A thin layer over Dear ImGui in the words the display's code speaks:
// regions laid out top-down, bottom-up or in right-to-left rows, frames with
// margins, fill, rounding and shadow, panels, a vertical scroll area, labels.
//
// Sizes given to the layer are points; the layer turns them into pixels with
// the zoom factor times the monitor's scale. What it draws lands in the
// current ImGui window's draw list; ImGui itself keeps only the scroll area's
// position and the windows. Everything runs on the GUI thread, except the
// repaint requests of Despertador.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plataforma/gui/color.h"
#include "plataforma/gui/despertador.h"
#include "plataforma/gui/fuentes.h"
#include "plataforma/gui/geometria.h"
#include "plataforma/gui/textura.h"

struct ImDrawList;
struct ImDrawCmd;
struct ImFont;
struct ImGuiContext;
struct ImDrawListSplitter;

namespace talmira::gui {

// A non-owning reference to a callable: the contents of regions are passed as
// lambdas on every frame, and std::function would allocate for each of them.
template <class F>
class FuncionRef;

template <class R, class... A>
class FuncionRef<R(A...)> {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FuncionRef>>>
    FuncionRef(F&& f) noexcept  // NOLINT: implicit on purpose
        : objeto_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          llamar_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}
    R operator()(A... a) const { return llamar_(objeto_, std::forward<A>(a)...); }

private:
    void* objeto_;
    R (*llamar_)(void*, A...);
};

class Region;
class Contexto;
using Contenido = FuncionRef<void(Region&)>;

// What a long column keeps of its items between frames: for the contents of
// one generation, each item's signature (asked once per generation) and its
// height at one width, scale, spacing and atlas, with the running sums of the
// heights, so that the items in view are found by search and the others cost
// nothing.
struct MemoriaLista {
    uint64_t generacion = 0;
    bool con_contenido = false;  // `generacion` names contents seen before
    float ancho = -1, px_por_punto = 0, espaciado = 0;
    uint64_t atlas = 0;
    std::vector<uint64_t> firmas;
    std::vector<float> altos;    // pixels; below zero: not measured yet
    std::vector<double> cimas;   // pixels from the list's top to each item's top, then to its end
    size_t dispuestos = 0;       // items the last frame laid out, measured or drawn
};

enum class Direccion : uint8_t { ArribaAbajo, AbajoArriba, DerechaIzquierda };
enum class Alineacion : uint8_t { Inicio, Centro };

// How a region places its items: along `direccion`; across it at the start
// (left, or top for rows) or centred; `justificar` stretches every item of a
// column to the column's full width.
struct Disposicion {
    Direccion direccion = Direccion::ArribaAbajo;
    Alineacion alineacion = Alineacion::Inicio;
    bool justificar = false;

    static Disposicion arriba_abajo(Alineacion a = Alineacion::Inicio, bool justificar = false) {
        return {Direccion::ArribaAbajo, a, justificar};
    }
    static Disposicion abajo_arriba() { return {Direccion::AbajoArriba, Alineacion::Inicio, false}; }
    static Disposicion derecha_izquierda() {
        return {Direccion::DerechaIzquierda, Alineacion::Inicio, false};
    }
};

struct Margen {
    float izq = 0, der = 0, arriba = 0, abajo = 0;
    static constexpr Margen igual(float m) { return {m, m, m, m}; }
};

// A shadow of a frame: offset, blur and spread in points.
struct Sombra {
    float dx = 0, dy = 0, difuminado = 0, extension = 0;
    Color color{0, 0, 0, 0};
};

struct Marco {
    Margen interior{};
    Margen exterior{};
    std::optional<Color> relleno;
    float redondeo = 0;
    std::optional<Sombra> sombra;
};

// One label. No colour: the theme's text colour; no size: the region's body
// text size; an empty family: the proportional family. `fuerte` (strong) only
// changes the colour of a label that has none of its own, as the light
// theme's strong text is its text colour.
struct Texto {
    std::string_view texto;
    std::optional<Color> color;
    std::optional<float> tamano;
    bool fuerte = false;
    std::string_view familia;
};

// A colour faded by alfa, as the messages fade out. ImGui has no such fade:
// this is the layer's own, done on premultiplied channels in linear light, where
// scaling them means what blending over the background will make of them.
// Alfa 1 leaves the colour, 0 or less clears it.
Color multiplicar_color(Color c, float alfa);

// What was drawn, for the layout tests: rectangles in pixels of the window.
struct EtiquetaDibujada {
    std::string texto;
    Rect rect;
    Color color;
    float tamano = 0;     // points
    float tamano_px = 0;  // pixels of the font it was drawn with
    std::string familia;  // as resolved: the family whose font drew it
    bool fuerte = false;
    int sin_glifo = 0;    // characters drawn with the fallback glyph
};
struct RellenoDibujado {
    Rect rect;
    Color color;
    float redondeo = 0;
};
struct ImagenDibujada {
    uint64_t textura = 0;
    Rect rect;
};
struct Traza {
    std::vector<EtiquetaDibujada> etiquetas;
    std::vector<RellenoDibujado> rellenos;
    std::vector<ImagenDibujada> imagenes;
    void limpiar() {
        etiquetas.clear();
        rellenos.clear();
        imagenes.clear();
    }
};

// A part of the window into which items are laid out. Child regions copy
// their parent's style (body text size, spacing between items), so a change
// made in a child never reaches the caller's style.
class Region {
public:
    Contexto& contexto() const { return *ctx_; }

    // The space still free for the next items, in points.
    Rect disponible() const;
    float ancho_disponible() const;
    float alto_disponible() const;

    float tamano_cuerpo() const { return tamano_cuerpo_; }
    void fijar_tamano_cuerpo(float puntos) { tamano_cuerpo_ = puntos; }
    // Space between consecutive items, points.
    void fijar_espaciado(float x, float y);
    // Fixes the region's width (its smallest and largest width both).
    void fijar_ancho(float puntos);

    // A label: wrapped at the width in columns, on one line in rows.
    Rect etiqueta(const Texto& t);
    // Fixed empty space along the layout's direction; no spacing follows it.
    void espacio(float puntos);

    // A frame: the contents laid out inside the margins with this region's
    // layout; the fill and the shadow lie under them. Result: the frame's
    // rectangle inside the outer margin, points.
    Rect marco(const Marco& m, Contenido contenido);
    // A child layout over all the space still available.
    Rect disposicion(Disposicion d, Contenido contenido);
    // A child region of the given size (points), placed where this region puts
    // its next item.
    Rect hija(float ancho, float alto, Disposicion d, Contenido contenido);
    // A child region at a rectangle (points), with this region's layout; it
    // then counts as an item placed here. Nothing of it is painted outside
    // the rectangle.
    Rect hija_en(const Rect& rect, Contenido contenido);
    // What `contenido` would use, points, laid out as disposicion() would lay
    // it out here, without painting, sensing or recording, and taking no
    // space from this region.
    Rect medir(Disposicion d, Contenido contenido);

    // The panel at the foot: its height is its contents' height of the
    // previous frame (kept under `id`), at least `alto_minimo`, at most the
    // space available; a separator line along its top edge. When the height
    // changes another frame is asked for at once.
    void panel_inferior(std::string_view id, float alto_minimo, Contenido contenido);
    // The panel over all the space that the other panels left.
    void panel_central(Contenido contenido);
    // A vertical scroll area over all the space available, bar always shown.
    // What lies wholly outside its visible part is not painted.
    void area_desplazable(std::string_view id, Contenido contenido);

    // A long column of `cuantos` items into this top-to-bottom region:
    // `elemento(region, i)` lays out exactly item i. Each item is measured
    // once, when it is new: `generacion` names the contents, and only when it
    // changes is `firma(i)` asked for every item, an item keeping its height
    // while its signature at its place is the same. An item whose height is
    // known is laid out only when it meets the visible part, found by search
    // over the running sums; the column then takes the height of all items.
    Rect lista_recordada(MemoriaLista& memoria, size_t cuantos, uint64_t generacion,
                         FuncionRef<uint64_t(size_t)> firma, FuncionRef<void(Region&, size_t)> elemento);

    // Senses clicks (and the keyboard's activation once focused) on a
    // rectangle in points; true when it was activated in this frame.
    bool sensor(std::string_view id, const Rect& rect);

    // Painting, points.
    void rellenar(const Rect& rect, Color color, float redondeo = 0);
    // A texture of premultiplied RGBA (the pictures), filling `destino`.
    void pintar_imagen(const Textura& textura, const Rect& destino);

private:
    friend class Contexto;
    Region(Contexto& ctx, ImDrawList* lista, const Rect& max_px, Disposicion d);
    Region hija_interna(const Rect& max_px, Disposicion d) const;
    // Lays `contenido` out in the child and counts what it used as an item here.
    Rect colocar_hija(Region c, Contenido contenido);
    Rect asignar(float ancho_px, float alto_px);
    void incluir(const Rect& usado_px);
    Rect usado_o_inicio() const;
    bool visible(const Rect& px) const;
    Rect a_puntos(const Rect& px) const;

    Contexto* ctx_;
    ImDrawList* lista_;
    Rect max_;   // pixels
    Rect disp_;  // pixels: what is still free
    Rect usado_{};
    bool hay_usado_ = false;
    Disposicion disp_modo_;
    float tamano_cuerpo_;
    float esp_x_, esp_y_;  // pixels
    Rect recorte_;         // pixels: outside it nothing is drawn
    bool medir_ = false;   // lay out only: no painting, no sensing, no record
};

// What the window's backend does for the layer: GPU textures. Without one
// (tests, benchmarks) textures are plain numbered handles.
class Dispositivo {
public:
    virtual ~Dispositivo() = default;
    virtual std::shared_ptr<Textura> crear_textura(const std::string& nombre, int ancho, int alto,
                                                   const uint8_t* rgba) = 0;
    // The font atlas changed: upload it again.
    virtual void recrear_textura_fuentes() = 0;
    // The widest and tallest texture the device takes, pixels.
    virtual int lado_maximo_textura() const { return 1 << 14; }
    // A draw-list callback that blends what follows as premultiplied alpha,
    // as the pictures' textures hold it; none without a GPU.
    using Retrollamada = void (*)(const ImDrawList*, const ImDrawCmd*);
    virtual Retrollamada mezcla_premultiplicada() const { return nullptr; }
};

// Sizes of the texts the display uses, baked into the atlas in advance.
struct AjustesIniciales {
    DefinicionesFuentes fuentes = DefinicionesFuentes::por_defecto();
    float zoom = 1.0f;
    float escala_monitor = 1.0f;
    std::vector<float> tamanos;  // points
    Color color_texto{0, 0, 0, 255};
};

// The GUI context: one ImGui context, its fonts, the settings, and what a
// frame may ask of the window.
class Contexto {
public:
    static constexpr float TAMANO_CUERPO = 14.0f;  // points: the body text style
    // Characters beyond the fixed ranges that the atlas takes at most, from
    // the text on screen: those drawn first in a frame go in, later ones show
    // the fallback glyph while that screen lasts.
    static constexpr size_t MAX_CARACTERES_EXTRA = 1024;
    // Glyphs that do not move the pen (combining marks) drawn at most on one
    // spot: the rest of a longer run is laid out but not painted.
    static constexpr int MAX_MARCAS_APILADAS = 8;
    // Passes over the text after which a character not drawn in any leaves
    // the atlas.
    static constexpr uint32_t PASADAS_SIN_VER = 16;
    // The atlas texture's side at most, pixels (4096 wide, so 32 MiB at a
    // byte a pixel, 128 MiB where the GPU takes it only as RGBA).
    static constexpr int LADO_MAXIMO_ATLAS = 8192;

    Contexto(std::shared_ptr<Despertador> despertador, AjustesIniciales ajustes,
             std::unique_ptr<Dispositivo> dispositivo = nullptr);
    ~Contexto();
    Contexto(const Contexto&) = delete;
    Contexto& operator=(const Contexto&) = delete;

    // -- what a frame uses
    Rect rect_pantalla() const;  // points
    float px_por_punto() const { return px_por_punto_; }
    std::shared_ptr<Despertador> despertador() const { return despertador_; }
    void solicitar_repintado() { despertador_->solicitar_repintado(); }
    void solicitar_repintado_en(std::chrono::milliseconds plazo) {
        despertador_->solicitar_repintado_en(plazo);
    }
    // Applied between frames by the window; zoom, fonts and theme together.
    void pantalla_completa() { pedir_pantalla_completa_ = true; }
    void fijar_zoom(float zoom);
    void fijar_fuentes(DefinicionesFuentes definiciones);
    void tema_claro(Color color_texto);

    // The window-wide panel under everything else.
    void panel_central(const Marco& m, Contenido contenido);
    // An area in the foreground layer with its top-left corner at (x, y) in
    // points, at most as wide as the window. Its contents are laid out twice:
    // once to measure them, because the ImGui window that takes the pointer
    // over them must have its size before it begins, and once to draw.
    void area_primer_plano(std::string_view id, float x, float y, Disposicion d,
                           Contenido contenido);

    std::shared_ptr<Textura> crear_textura(const std::string& nombre, int ancho, int alto,
                                           const uint8_t* rgba);
    // The largest texture side: the GPU's, or 16384 without one.
    int max_textura();

    // The remembered heights of a list's items, kept under `id`.
    MemoriaLista& memoria_lista(std::string_view id);

    // -- driving frames
    // One frame: ImGui's NewFrame, the contents, Render. When the contents
    // drew characters that the atlas lacks and some face has, the atlas is
    // rebuilt with them and the contents laid out again before Render, so the
    // frame shown already draws them. The backend sets the display size and
    // time step before (fijar_pantalla for headless use). False when the
    // frame lacks characters whose faces the catalogue is still reading: the
    // backend does not show it, so the previous frame stays on screen (for
    // ESPERA_CATALOGO at most), and the catalogue asks for the next frame.
    bool cuadro(FuncionRef<void(Contexto&)> contenido);
    static constexpr std::chrono::milliseconds ESPERA_CATALOGO{1000};
    void fijar_pantalla(float ancho_px, float alto_px, float segundos_paso);
    // Between frames: the settings asked for, and characters long off screen
    // dropped; rebuilds the atlas only when the fonts, the pixel size or its
    // characters changed. True when anything was applied.
    bool aplicar_ajustes_pendientes();
    // The full-screen command of the last frames, taken once.
    bool tomar_pantalla_completa() { return std::exchange(pedir_pantalla_completa_, false); }
    void fijar_escala_monitor(float escala);

    // What the text painter tells of the glyphs it paints (gui.cpp).
    struct Caracteres;

    // -- for tests
    void adjuntar_traza(Traza* t) { traza_ = t; }
    // Tests only: the font catalogue, and passes that wait for its answers
    // (as if it always had them ready) instead of taking them a frame later.
    CatalogoFuentes& catalogo_fuentes() { return catalogo_; }
    void esperar_al_catalogo(bool si) { esperar_catalogo_ = si; }
    Traza* traza() const { return traza_; }
    float zoom() const { return zoom_; }
    const DefinicionesFuentes& fuentes() const { return fuentes_; }
    // The font a label of this family and size is drawn with; nullptr if none.
    ImFont* fuente(std::string_view familia, float puntos, float* px = nullptr,
                   std::string_view* familia_resuelta = nullptr);
    Color color_texto() const { return color_texto_; }
    uint64_t reconstrucciones_atlas() const { return reconstrucciones_; }
    // Atlas builds tried, searches for a zoom's bound included.
    uint64_t intentos_atlas() const { return intentos_; }
    const CaracteresExtra& caracteres_extra() const { return extra_; }
    // The atlas's texture size, pixels.
    std::pair<int, int> tamano_atlas() const;
    ImGuiContext* imgui() const { return imgui_; }

private:
    friend class Region;
    struct FuenteHorneada {
        std::string familia;
        int px;
        ImFont* fuente;
    };
    struct Elegido;
    void construir_fuentes();
    std::vector<int> tamanos_px(float px_por_punto) const;
    // Builds the atlas at this scale, with as many of the chosen characters
    // as fit when `con_extra`; false when not even the fixed ranges fit.
    bool intentar_atlas(float px_por_punto, std::vector<FuenteAtlas>& hechas, bool con_extra);
    // The scale to build for this one asked: a bound found before holds for
    // every larger scale.
    float escala_acotada(float pedida) const;
    void instalar_estilo();
    float* altura_recordada(std::string_view id, float inicial);
    ImDrawListSplitter* tomar_divisor();
    void soltar_divisor();
    std::string_view texto_para_imgui(std::string_view t);
    // After a pass: chooses the characters the atlas holds from what the pass
    // drew; true when that brings in a character it lacked. Between frames
    // (`solo_descartar`): true when some were not drawn for long, and go.
    bool elegir_caracteres(bool solo_descartar);
    // What draws `c` beyond the fixed ranges, looked up once.
    uint16_t clase_de(char32_t c, size_t& busquedas);
    // The chosen characters as the atlas builder takes them.
    CaracteresExtra extra_de(size_t n);
    void marcar_atlas();
    // Memory a frame of huge text grew that the next frames do not need.
    void soltar_sobrante();
    int lado_maximo() const;

    std::shared_ptr<Despertador> despertador_;
    std::unique_ptr<Dispositivo> dispositivo_;
    ImGuiContext* imgui_ = nullptr;
    DefinicionesFuentes fuentes_;
    std::vector<float> tamanos_;
    float zoom_;
    float escala_monitor_;
    float px_por_punto_ = 1;
    // The smallest scale known not to build, and the largest known to build
    // below it, for the fonts and sizes of now.
    float cota_pedida_ = 0, cota_lograda_ = 0;
    uint64_t cota_generacion_ = UINT64_MAX;
    uint64_t generacion_fuentes_ = 0;  // fonts or sizes changed
    uint64_t generacion_cupo_ = 0;
    float escala_atlas_ = 0;  // of the atlas in use, and the texture area it takes
    double area_atlas_ = 0;
    Color color_texto_;
    std::vector<FuenteHorneada> horneadas_;
    uint64_t reconstrucciones_ = 0;
    uint64_t intentos_ = 0;

    std::optional<float> zoom_pedido_;
    std::optional<float> escala_pedida_;
    std::optional<DefinicionesFuentes> fuentes_pedidas_;
    std::optional<Color> tema_pedido_;
    bool pedir_pantalla_completa_ = false;
    bool tamanos_nuevos_ = false;

    std::unordered_map<std::string, float> alturas_;
    std::unordered_map<std::string, MemoriaLista> listas_;
    std::vector<std::unique_ptr<ImDrawListSplitter>> divisores_;
    size_t divisores_en_uso_ = 0;
    std::string texto_tmp_;
    size_t uso_tmp_ = 0;  // the most of texto_tmp_ that this frame used
    CatalogoFuentes catalogo_;
    bool esperar_catalogo_ = false;
    std::vector<int> caras_pedidas_;  // system faces the catalogue reads again
    // Since when frames wait for the catalogue without being shown.
    std::optional<std::chrono::steady_clock::time_point> retenido_desde_;
    CaracteresExtra extra_;
    std::vector<Elegido> elegidos_;                    // what extra_ holds, most wanted first
    size_t cupo_ = MAX_CARACTERES_EXTRA;               // how many fit at this scale, for this screen
    std::vector<Suplementario> tabla_suplementarios_;  // sorted by character
    std::unique_ptr<Caracteres> car_;
    uint64_t siguiente_textura_ = 1;
    unsigned int primer_sensor_ = 0;  // ImGui id of the area's first sensor
    Traza* traza_ = nullptr;
};

}  // namespace talmira::gui
