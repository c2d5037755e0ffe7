#include "plataforma/gui/gui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "comun/utf8.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

namespace talmira::gui {

namespace {

// Sizes baked at most: each costs atlas space at every zoom.
constexpr size_t MAX_TAMANOS = 16;

// Far enough for any list of lines, near enough for single precision.
constexpr float SIN_FONDO = 1.0e9f;

// Colours are premultiplied; ImGui blends straight alpha.
ImU32 a_imgui(Color c) {
    if (c.a == 0) return 0;
    auto recto = [a = c.a](uint8_t v) {
        const int r = (static_cast<int>(v) * 255 + a / 2) / a;
        return static_cast<ImU32>(std::min(r, 255));
    };
    return IM_COL32(recto(c.r), recto(c.g), recto(c.b), c.a);
}

ImVec4 a_imgui_v4(Color c) { return ImGui::ColorConvertU32ToFloat4(a_imgui(c)); }

// 8-bit sRGB to linear light and back, for multiplicar_color: the standard
// curve, with its straight segment near black.
float lineal_de_gamma(uint8_t s) {
    if (s <= 10) return static_cast<float>(s) / 3294.6f;
    return std::pow((static_cast<float>(s) + 14.025f) / 269.025f, 2.4f);
}

uint8_t redondeo_rapido(float r) {
    const float v = r + 0.5f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

uint8_t gamma_de_lineal(float l) {
    if (!(l > 0.0f)) return 0;
    if (l <= 0.0031308f) return redondeo_rapido(3294.6f * l);
    if (l <= 1.0f) return redondeo_rapido(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f);
    return 255;
}

Rect escalar(const Rect& r, float p) { return {r.izq * p, r.arriba * p, r.der * p, r.abajo * p}; }

Rect unir(const Rect& a, const Rect& b) {
    return {std::min(a.izq, b.izq), std::min(a.arriba, b.arriba), std::max(a.der, b.der),
            std::max(a.abajo, b.abajo)};
}

// ImGui's own text drawing reserves four vertices for every byte of the text
// at once, and one draw list holds at most 65536 vertices with 16-bit
// indices: a long name ends the process. The same layout as ImGui's (lines
// broken where its measurement breaks them), but only the glyphs inside the
// clip rectangle are written, in batches; without the renderer's vertex
// offsets a list near its limit gets no more text rather than an overflow.
constexpr int LOTE_GLIFOS = 1024;
constexpr unsigned int LIMITE_VERTICES = (1u << 16) - 4096;  // room left for boxes and lines

// Glyphs written into reserved room, a batch at a time.
class EscritorGlifos {
public:
    explicit EscritorGlifos(ImDrawList* l)
        : lista_(l), desplazable_((l->Flags & ImDrawListFlags_AllowVtxOffset) != 0) {}
    ~EscritorGlifos() { devolver(); }

    // False when the list has no room left for another glyph.
    bool agregar(ImVec2 a, ImVec2 b, ImVec2 uva, ImVec2 uvb, ImU32 col, size_t quedan) {
        if (escritos_ == reservados_) {
            devolver();
            int n = static_cast<int>(std::min<size_t>(LOTE_GLIFOS, std::max<size_t>(quedan, 1)));
            if (!desplazable_) {
                const unsigned int usado = lista_->_VtxCurrentIdx;
                if (usado >= LIMITE_VERTICES) return false;
                n = std::min(n, static_cast<int>((LIMITE_VERTICES - usado) / 4));
                if (n == 0) return false;
            }
            lista_->PrimReserve(n * 6, n * 4);
            reservados_ = n;
        }
        lista_->PrimRectUV(a, b, uva, uvb, col);
        ++escritos_;
        return true;
    }

private:
    void devolver() {
        const int sobran = reservados_ - escritos_;
        if (sobran > 0) lista_->PrimUnreserve(sobran * 6, sobran * 4);
        reservados_ = escritos_ = 0;
    }

    ImDrawList* lista_;
    bool desplazable_;
    int reservados_ = 0, escritos_ = 0;
};

}  // namespace

// What the text on screen needs of the atlas, looked at while glyphs are
// painted. Codes are ImGui's 16-bit ones: a character beyond U+FFFF that the
// atlas holds comes as its private code point, one that it lacks as U+FFFD.
struct Contexto::Caracteres {
    static constexpr uint16_t SIN_BUSCAR = 0, NINGUNA = 1, PROPIA = 2;  // then 3 + a system font

    std::vector<uint64_t> fijos = std::vector<uint64_t>(65536 / 64, 0);     // always baked
    std::vector<uint64_t> en_atlas = std::vector<uint64_t>(65536 / 64, 0);  // baked beyond them
    std::vector<uint32_t> visto = std::vector<uint32_t>(65536, 0);          // the last pass that drew it
    std::vector<uint64_t> supl_anotados = std::vector<uint64_t>(0x100000 / 64, 0);
    bool supl_sucio = false;
    std::vector<char32_t> pendientes;  // lacked in this pass, in the order drawn
    uint32_t pasada = 1;
    bool quedan = false;  // characters left for the next frame
    // What draws each character, once looked up: blocks of 256 made on first use.
    std::vector<std::unique_ptr<std::array<uint16_t, 256>>> clases =
        std::vector<std::unique_ptr<std::array<uint16_t, 256>>>(0x110000 / 256);

    static bool bit(const std::vector<uint64_t>& v, uint32_t c) { return (v[c >> 6] >> (c & 63)) & 1; }
    static void poner(std::vector<uint64_t>& v, uint32_t c, bool si) {
        const uint64_t b = uint64_t{1} << (c & 63);
        if (si) v[c >> 6] |= b;
        else v[c >> 6] &= ~b;
    }
    uint16_t& clase(char32_t c) {
        auto& bloque = clases[c >> 8];
        if (!bloque) bloque = std::make_unique<std::array<uint16_t, 256>>();  // zeros: not looked up
        return (*bloque)[c & 255];
    }

    // A glyph about to be painted: `c` as ImGui decoded the bytes [s, fin).
    void anotar(unsigned int c, const char* s, const char* fin) {
        if (c <= 0xFFFF && c != IM_UNICODE_CODEPOINT_INVALID && (bit(fijos, c) || visto[c] == pasada)) return;
        anotar_nuevo(c, s, fin);
    }
    [[gnu::noinline]] void anotar_nuevo(unsigned int c, const char* s, const char* fin) {
        if (c == IM_UNICODE_CODEPOINT_INVALID && static_cast<unsigned char>(*s) >= 0xF0) {
            const CaracterUtf8 car =
                siguiente_utf8(reinterpret_cast<const unsigned char*>(s), static_cast<size_t>(fin - s));
            if (!car.valido || car.punto < 0x10000) return;
            const uint32_t i = car.punto - 0x10000;
            if (bit(supl_anotados, i)) return;
            poner(supl_anotados, i, true);
            supl_sucio = true;
            pendientes.push_back(car.punto);
            return;
        }
        if (c > 0xFFFF || bit(fijos, c) || visto[c] == pasada) return;
        visto[c] = pasada;
        if (!bit(en_atlas, c)) pendientes.push_back(c);
    }

    void empezar_pasada() {
        ++pasada;
        pendientes.clear();
        if (supl_sucio) std::fill(supl_anotados.begin(), supl_anotados.end(), 0);
        supl_sucio = false;
    }
};

// What the atlas holds beyond the fixed ranges: a character, the system font
// that draws it (-1: the family's own faces) and its code in the atlas.
struct Contexto::Elegido {
    char32_t caracter;
    int fuente;
    uint16_t codigo;
};

namespace {

// One character as ImGui's decoder reads it: well-formed UTF-8, where ours
// agrees with it, the short way; ImGui's own for the rest, so that ill-formed
// bytes end where its measuring ends them.
inline const char* decodificar(const char* s, const char* fin, unsigned int& c) {
    const auto b = static_cast<unsigned char>(*s);
    if (b < 0x80) {
        c = b;
        return s + 1;
    }
    const CaracterUtf8 car = siguiente_utf8(reinterpret_cast<const unsigned char*>(s), static_cast<size_t>(fin - s));
    if (car.valido) {
        c = car.punto > IM_UNICODE_CODEPOINT_MAX ? IM_UNICODE_CODEPOINT_INVALID : car.punto;
        return s + car.largo;
    }
    return s + ImTextCharFromUtf8(&c, s, fin);
}

// ImGui's measure of text on one line (CalcTextSizeA with no width limit and
// no wrapping), step for step, with the faster decoding.
ImVec2 medir_linea(const ImFont* f, float px, const char* s, const char* fin) {
    const float escala = px / f->FontSize;
    ImVec2 tam(0, 0);
    float ancho = 0.0f;
    const int n = f->IndexAdvanceX.Size;
    const float* avances = f->IndexAdvanceX.Data;
    while (s < fin) {
        unsigned int c;
        s = decodificar(s, fin, c);
        if (c < 32) {
            if (c == '\n') {
                tam.x = std::max(tam.x, ancho);
                tam.y += px;
                ancho = 0.0f;
                continue;
            }
            if (c == '\r') continue;
        }
        ancho += (static_cast<int>(c) < n ? avances[c] : f->FallbackAdvanceX) * escala;
    }
    if (tam.x < ancho) tam.x = ancho;
    if (ancho > 0 || tam.y == 0.0f) tam.y += px;
    return tam;
}

// Besides painting, tells `car` every glyph beyond the fixed ranges that it
// paints or would paint, so that the atlas can hold what is on screen.
void pintar_texto(ImDrawList* l, const ImFont* f, float px, ImVec2 pos, ImU32 col, const char* s,
                  const char* fin, float envoltura, Contexto::Caracteres* car) {
    if ((col & IM_COL32_A_MASK) == 0 || s == fin || !f || f->FontSize <= 0) return;
    const ImVec4 recorte = l->_CmdHeader.ClipRect;
    const ImU32 sin_tinte = col | ~IM_COL32_A_MASK;
    const float escala = px / f->FontSize;
    const float alto_linea = f->FontSize * escala;
    const bool envolver = envoltura > 0.0f;
    float x = std::floor(pos.x);
    float y = std::floor(pos.y);
    const float inicio_x = x;
    if (y > recorte.w) return;
    // Lines above the clip rectangle: skipped whole when nothing wraps.
    if (!envolver) {
        while (y + alto_linea < recorte.y && s < fin) {
            const char* nl = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(fin - s)));
            s = nl ? nl + 1 : fin;
            y += alto_linea;
        }
    }
    EscritorGlifos escritor(l);
    const char* fin_envoltura = nullptr;
    int apilados = 0;  // glyphs painted since the pen last moved
    while (s < fin) {
        if (envolver) {
            if (!fin_envoltura) {
                fin_envoltura = f->CalcWordWrapPositionA(escala, s, fin, envoltura - (x - pos.x));
                if (fin_envoltura == s) ++fin_envoltura;  // too narrow for anything: one character
            }
            if (s >= fin_envoltura) {
                x = inicio_x;
                y += alto_linea;
                fin_envoltura = nullptr;
                if (y > recorte.w) break;
                while (s < fin) {
                    const char c = *s;
                    if (c == ' ' || c == '\t') {
                        ++s;
                    } else if (c == '\n') {
                        ++s;
                        break;
                    } else {
                        break;
                    }
                }
                continue;
            }
        } else if (x > recorte.z) {
            // The rest of this line lies right of the clip rectangle.
            const char* nl = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(fin - s)));
            if (!nl) break;
            s = nl;
        }
        unsigned int c;
        const char* inicio = s;
        // As ImGui decodes: the glyphs must fall where its measuring put them.
        s = decodificar(s, fin, c);
        if (c < 32) {
            if (c == '\n') {
                x = inicio_x;
                y += alto_linea;
                if (y > recorte.w) break;
                continue;
            }
            if (c == '\r') continue;
        }
        // FindGlyph, inline: the loop runs once per character of the text in view.
        const int indice = c < static_cast<unsigned int>(f->IndexLookup.Size) ? f->IndexLookup.Data[c] : -1;
        const ImFontGlyph* glifo =
            indice >= 0 && indice != static_cast<ImWchar>(-1) ? &f->Glyphs.Data[indice] : f->FallbackGlyph;
        if (!glifo) continue;
        const float avance = glifo->AdvanceX * escala;
        if (avance != 0.0f) {
            apilados = 0;
        } else if (apilados >= Contexto::MAX_MARCAS_APILADAS) {
            // A long run of marks on one base stacks into a blot: a few show
            // it. The rest of the run is only told, in a loop of its own.
            if (car) car->anotar(c, inicio, fin);
            const int n = f->IndexAdvanceX.Size;
            while (s < fin && static_cast<unsigned char>(*s) >= 0x80) {
                unsigned int m;
                const char* siguiente = decodificar(s, fin, m);
                if (static_cast<int>(m) >= n || f->IndexAdvanceX.Data[m] != 0.0f) break;
                if (car) car->anotar(m, s, fin);
                s = siguiente;
            }
            continue;
        }
        if (!glifo->Visible) {
            // A blank glyph (U+3000, U+FE0F) paints nothing but is in use:
            // untold, it would leave the atlas and come back, a rebuild each time.
            if (c >= 0x80 && car && y + alto_linea >= recorte.y && x <= recorte.z && x + avance >= recorte.x)
                car->anotar(c, inicio, fin);
        } else if (y + alto_linea >= recorte.y) {
            const float x1 = x + glifo->X0 * escala, x2 = x + glifo->X1 * escala;
            if (x1 <= recorte.z && x2 >= recorte.x) {
                if (c >= 0x80 && car) car->anotar(c, inicio, fin);
                if (avance == 0.0f) ++apilados;
                if (!escritor.agregar(ImVec2(x1, y + glifo->Y0 * escala), ImVec2(x2, y + glifo->Y1 * escala),
                                      ImVec2(glifo->U0, glifo->V0), ImVec2(glifo->U1, glifo->V1),
                                      glifo->Colored ? sin_tinte : col, static_cast<size_t>(fin - s) + 1)) {
                    return;
                }
            }
        }
        x += avance;
    }
}

void pintar_rect(ImDrawList* l, const Rect& r, ImU32 c, float redondeo) {
    l->AddRectFilled(ImVec2(r.izq, r.arriba), ImVec2(r.der, r.abajo), c, redondeo);
}

// ImGui has no blurred shadow: a few translucent rounded rectangles, each a
// little larger, fade it out over the blur width.
void pintar_sombra(ImDrawList* l, const Rect& caja, const Sombra& s, float p, float redondeo) {
    constexpr int CAPAS = 4;
    const float desp_x = s.dx * p, desp_y = s.dy * p, ext = s.extension * p;
    const float difuso = s.difuminado * p;
    const Color capa{static_cast<uint8_t>(s.color.r / CAPAS), static_cast<uint8_t>(s.color.g / CAPAS),
                     static_cast<uint8_t>(s.color.b / CAPAS),
                     static_cast<uint8_t>((s.color.a + CAPAS - 1) / CAPAS)};
    const ImU32 c = a_imgui(capa);
    if (c == 0) return;
    for (int i = 0; i < CAPAS; ++i) {
        const float e = ext - difuso * 0.5f + difuso * static_cast<float>(i + 1) / CAPAS;
        const Rect r{caja.izq + desp_x - e, caja.arriba + desp_y - e, caja.der + desp_x + e,
                     caja.abajo + desp_y + e};
        if (r.der <= r.izq || r.abajo <= r.arriba) continue;
        pintar_rect(l, r, c, std::max(0.0f, redondeo + e));
    }
}

}  // namespace

Color multiplicar_color(Color c, float alfa) {
    if (!(alfa > 0.0f)) return Color{0, 0, 0, 0};
    const float r = lineal_de_gamma(c.r) * alfa;
    const float g = lineal_de_gamma(c.g) * alfa;
    const float b = lineal_de_gamma(c.b) * alfa;
    const float a = static_cast<float>(c.a) / 255.0f * alfa;
    return Color{gamma_de_lineal(r), gamma_de_lineal(g), gamma_de_lineal(b), redondeo_rapido(a * 255.0f)};
}

// ---------------------------------------------------------------- Region

Region::Region(Contexto& ctx, ImDrawList* lista, const Rect& max_px, Disposicion d)
    : ctx_(&ctx),
      lista_(lista),
      max_(max_px),
      disp_(max_px),
      disp_modo_(d),
      tamano_cuerpo_(Contexto::TAMANO_CUERPO) {
    const ImGuiStyle& estilo = ImGui::GetStyle();
    esp_x_ = estilo.ItemSpacing.x;
    esp_y_ = estilo.ItemSpacing.y;
    if (lista_) {
        const ImVec2 a = lista_->GetClipRectMin(), b = lista_->GetClipRectMax();
        recorte_ = Rect{a.x, a.y, b.x, b.y};
    } else {
        recorte_ = max_px;
    }
}

Region Region::hija_interna(const Rect& max_px, Disposicion d) const {
    Region c(*ctx_, lista_, max_px, d);
    c.tamano_cuerpo_ = tamano_cuerpo_;
    c.esp_x_ = esp_x_;
    c.esp_y_ = esp_y_;
    c.recorte_ = recorte_;
    c.medir_ = medir_;
    return c;
}

Rect Region::a_puntos(const Rect& px) const { return escalar(px, 1.0f / ctx_->px_por_punto_); }

Rect Region::disponible() const { return a_puntos(disp_); }
float Region::ancho_disponible() const { return std::max(0.0f, disp_.ancho()) / ctx_->px_por_punto_; }
float Region::alto_disponible() const { return std::max(0.0f, disp_.alto()) / ctx_->px_por_punto_; }

void Region::fijar_espaciado(float x, float y) {
    esp_x_ = x * ctx_->px_por_punto_;
    esp_y_ = y * ctx_->px_por_punto_;
}

void Region::fijar_ancho(float puntos) {
    const float ancho = std::max(0.0f, puntos * ctx_->px_por_punto_);
    max_.der = max_.izq + ancho;
    if (disp_modo_.direccion == Direccion::DerechaIzquierda) {
        disp_.der = std::min(disp_.der, max_.der);
    } else {
        disp_.der = max_.der;
    }
    incluir(Rect{max_.izq, disp_.arriba, max_.der, disp_.arriba});
}

void Region::incluir(const Rect& r) {
    usado_ = hay_usado_ ? unir(usado_, r) : r;
    hay_usado_ = true;
}

Rect Region::usado_o_inicio() const {
    if (hay_usado_) return usado_;
    switch (disp_modo_.direccion) {
        case Direccion::ArribaAbajo: return Rect{max_.izq, max_.arriba, max_.izq, max_.arriba};
        case Direccion::AbajoArriba: return Rect{max_.izq, max_.abajo, max_.izq, max_.abajo};
        case Direccion::DerechaIzquierda: return Rect{max_.der, max_.arriba, max_.der, max_.arriba};
    }
    return Rect{};
}

bool Region::visible(const Rect& r) const {
    return !(r.abajo < recorte_.arriba || r.arriba > recorte_.abajo || r.der < recorte_.izq ||
             r.izq > recorte_.der);
}

Rect Region::asignar(float ancho, float alto) {
    Rect r;
    switch (disp_modo_.direccion) {
        case Direccion::ArribaAbajo:
        case Direccion::AbajoArriba: {
            float x = disp_.izq;
            if (disp_modo_.justificar) {
                ancho = std::max(ancho, disp_.ancho());
            } else if (disp_modo_.alineacion == Alineacion::Centro) {
                x = disp_.izq + (disp_.ancho() - ancho) * 0.5f;
            }
            if (disp_modo_.direccion == Direccion::ArribaAbajo) {
                r = Rect{x, disp_.arriba, x + ancho, disp_.arriba + alto};
                disp_.arriba = r.abajo + esp_y_;
            } else {
                r = Rect{x, disp_.abajo - alto, x + ancho, disp_.abajo};
                disp_.abajo = r.arriba - esp_y_;
            }
            break;
        }
        case Direccion::DerechaIzquierda:
            r = Rect{disp_.der - ancho, disp_.arriba, disp_.der, disp_.arriba + alto};
            disp_.der = r.izq - esp_x_;
            break;
    }
    incluir(r);
    return r;
}

// A child's rectangle, already placed, taken as this region's next item.
static void ocupar(Rect& disp, Direccion d, const Rect& r, float esp_x, float esp_y) {
    switch (d) {
        case Direccion::ArribaAbajo: disp.arriba = std::max(disp.arriba, r.abajo + esp_y); break;
        case Direccion::AbajoArriba: disp.abajo = std::min(disp.abajo, r.arriba - esp_y); break;
        case Direccion::DerechaIzquierda: disp.der = std::min(disp.der, r.izq - esp_x); break;
    }
}

Rect Region::etiqueta(const Texto& t) {
    const float puntos = t.tamano.value_or(tamano_cuerpo_);
    float px = 0;
    std::string_view familia;
    ImFont* fuente = ctx_->fuente(t.familia, puntos, &px, &familia);
    const bool envolver = disp_modo_.direccion != Direccion::DerechaIzquierda;
    const float ancho_envoltura = envolver ? disp_.ancho() : 0.0f;
    if (envolver && !(ancho_envoltura > 0.0f)) {
        // A column with no width left (very deep sub-lines in a narrow
        // window) shows nothing rather than a tower of single letters.
        return a_puntos(Rect{disp_.izq, disp_.arriba, disp_.izq, disp_.arriba});
    }
    const std::string_view s = ctx_->texto_para_imgui(t.texto);
    ImVec2 tam(0, px);
    float envoltura = 0.0f;  // most labels fit on one line: measure them once, unwrapped
    if (fuente) {
        tam = medir_linea(fuente, px, s.data(), s.data() + s.size());
        if (envolver && tam.x > ancho_envoltura) {
            envoltura = ancho_envoltura;
            tam = fuente->CalcTextSizeA(px, FLT_MAX, envoltura, s.data(), s.data() + s.size());
        }
    }
    const Rect asignado = asignar(tam.x, tam.y);
    const Rect caja{asignado.izq, asignado.arriba, asignado.izq + tam.x, asignado.arriba + tam.y};
    if (!medir_ && visible(caja)) {
        const Color color = t.color.value_or(ctx_->color_texto_);
        if (fuente) {
            pintar_texto(lista_, fuente, px, ImVec2(caja.izq, caja.arriba), a_imgui(color), s.data(),
                         s.data() + s.size(), envoltura, ctx_->car_.get());
        }
        if (ctx_->traza_) {
            int sin_glifo = 0;
            for (const char* c = s.data(); fuente && c < s.data() + s.size();) {
                unsigned int cp = 0;
                // Counted as ImGui will look the characters up.
                c += ImTextCharFromUtf8(&cp, c, s.data() + s.size());
                if (cp == 0) break;
                if (cp >= 32 && (cp == IM_UNICODE_CODEPOINT_INVALID ||
                                 !fuente->FindGlyphNoFallback(static_cast<ImWchar>(cp)))) {
                    ++sin_glifo;
                }
            }
            ctx_->traza_->etiquetas.push_back(EtiquetaDibujada{
                std::string(t.texto), caja, color, puntos, px, std::string(familia), t.fuerte, sin_glifo});
        }
    }
    return a_puntos(caja);
}

void Region::espacio(float puntos) {
    const float px = puntos * ctx_->px_por_punto_;
    switch (disp_modo_.direccion) {
        case Direccion::ArribaAbajo:
            disp_.arriba += px;
            incluir(Rect{disp_.izq, disp_.arriba, disp_.izq, disp_.arriba});
            break;
        case Direccion::AbajoArriba:
            disp_.abajo -= px;
            incluir(Rect{disp_.izq, disp_.abajo, disp_.izq, disp_.abajo});
            break;
        case Direccion::DerechaIzquierda:
            disp_.der -= px;
            incluir(Rect{disp_.der, disp_.arriba, disp_.der, disp_.arriba});
            break;
    }
}

Rect Region::marco(const Marco& m, Contenido contenido) {
    const float p = ctx_->px_por_punto_;
    const Margen& in = m.interior;
    const Margen& ex = m.exterior;
    const Rect max_contenido{disp_.izq + (ex.izq + in.izq) * p, disp_.arriba + (ex.arriba + in.arriba) * p,
                             disp_.der - (ex.der + in.der) * p, disp_.abajo - (ex.abajo + in.abajo) * p};
    Region c = hija_interna(max_contenido, disp_modo_);
    const bool pinta = !medir_ && (m.relleno || m.sombra);
    ImDrawListSplitter* divisor = nullptr;
    if (pinta) {
        divisor = ctx_->tomar_divisor();
        divisor->Split(lista_, 2);
        divisor->SetCurrentChannel(lista_, 1);
    }
    contenido(c);
    const Rect u = c.usado_o_inicio();
    const Rect interior{u.izq - in.izq * p, u.arriba - in.arriba * p, u.der + in.der * p,
                        u.abajo + in.abajo * p};
    const Rect exterior{interior.izq - ex.izq * p, interior.arriba - ex.arriba * p,
                        interior.der + ex.der * p, interior.abajo + ex.abajo * p};
    if (pinta) {
        divisor->SetCurrentChannel(lista_, 0);
        if (visible(interior)) {
            const float redondeo = m.redondeo * p;
            if (m.sombra) pintar_sombra(lista_, interior, *m.sombra, p, redondeo);
            if (m.relleno) {
                pintar_rect(lista_, interior, a_imgui(*m.relleno), redondeo);
                if (ctx_->traza_) {
                    ctx_->traza_->rellenos.push_back(RellenoDibujado{interior, *m.relleno, redondeo});
                }
            }
        }
        divisor->Merge(lista_);
        ctx_->soltar_divisor();
    }
    ocupar(disp_, disp_modo_.direccion, exterior, esp_x_, esp_y_);
    incluir(exterior);
    return a_puntos(interior);
}

Rect Region::disposicion(Disposicion d, Contenido contenido) {
    return colocar_hija(hija_interna(disp_, d), contenido);
}

Rect Region::hija(float ancho, float alto, Disposicion d, Contenido contenido) {
    const float p = ctx_->px_por_punto_;
    const float w = std::max(0.0f, ancho * p), h = std::max(0.0f, alto * p);
    Rect r;
    switch (disp_modo_.direccion) {
        case Direccion::ArribaAbajo: {
            float x = disp_.izq;
            if (disp_modo_.alineacion == Alineacion::Centro) x += (disp_.ancho() - w) * 0.5f;
            r = Rect{x, disp_.arriba, x + w, disp_.arriba + h};
            break;
        }
        case Direccion::AbajoArriba: r = Rect{disp_.izq, disp_.abajo - h, disp_.izq + w, disp_.abajo}; break;
        case Direccion::DerechaIzquierda: r = Rect{disp_.der - w, disp_.arriba, disp_.der, disp_.arriba + h}; break;
    }
    return colocar_hija(hija_interna(r, d), contenido);
}

namespace {

// Painting clipped to a rectangle (pixels) while it lives. Through the window
// when it owns the list, so that child windows (a scroll area) begin inside
// the rectangle too.
class RecorteLista {
public:
    RecorteLista(ImDrawList* lista, const Rect& r, bool activo) : lista_(activo ? lista : nullptr) {
        if (!lista_) return;
        const ImVec2 a(r.izq, r.arriba), b(r.der, r.abajo);
        if (lista_ == ImGui::GetWindowDrawList()) ImGui::PushClipRect(a, b, true);
        else lista_->PushClipRect(a, b, true);
    }
    ~RecorteLista() {
        if (!lista_) return;
        if (lista_ == ImGui::GetWindowDrawList()) ImGui::PopClipRect();
        else lista_->PopClipRect();
    }
    RecorteLista(const RecorteLista&) = delete;
    RecorteLista& operator=(const RecorteLista&) = delete;

private:
    ImDrawList* lista_;
};

Rect interseccion(const Rect& a, const Rect& b) {
    return Rect{std::max(a.izq, b.izq), std::max(a.arriba, b.arriba), std::min(a.der, b.der),
                std::min(a.abajo, b.abajo)};
}

}  // namespace

Rect Region::hija_en(const Rect& rect, Contenido contenido) {
    const Rect r = escalar(rect, ctx_->px_por_punto_);
    Region c = hija_interna(r, disp_modo_);
    c.recorte_ = interseccion(recorte_, r);
    RecorteLista recorte(lista_, r, !medir_ && lista_);
    return colocar_hija(std::move(c), contenido);
}

Rect Region::medir(Disposicion d, Contenido contenido) {
    Region c = hija_interna(disp_, d);
    c.medir_ = true;
    contenido(c);
    return a_puntos(c.usado_o_inicio());
}

Rect Region::colocar_hija(Region c, Contenido contenido) {
    contenido(c);
    const Rect u = c.usado_o_inicio();
    ocupar(disp_, disp_modo_.direccion, u, esp_x_, esp_y_);
    incluir(u);
    return a_puntos(u);
}

void Region::panel_inferior(std::string_view id, float alto_minimo, Contenido contenido) {
    const float p = ctx_->px_por_punto_;
    const float minimo = alto_minimo * p;
    float* recordada = ctx_->altura_recordada(id, minimo);
    const float recordado = std::max(*recordada, minimo);
    const float alto = std::max(0.0f, std::min(recordado, disp_.alto()));
    const Rect r{disp_.izq, disp_.abajo - alto, disp_.der, disp_.abajo};
    // Contents taller than the room keep their foot on screen (a bill's total
    // is its last row) and lose their head, clipped at the panel's top.
    const float desborde = std::max(0.0f, recordado - alto);
    const float arriba = r.arriba - desborde;
    Region c = hija_interna(Rect{r.izq, arriba, r.der, r.abajo}, Disposicion::arriba_abajo(Alineacion::Inicio, true));
    if (desborde > 0) c.recorte_ = interseccion(recorte_, r);
    {
        RecorteLista recorte(lista_, r, desborde > 0 && !medir_ && lista_);
        contenido(c);
    }
    const Rect u = c.usado_o_inicio();
    const float alto_contenido = std::max(u.abajo - arriba, minimo);
    if (!medir_) {
        if (std::fabs(alto_contenido - *recordada) > 0.5f) {
            // Laid out against last frame's height: draw again at once.
            *recordada = alto_contenido;
            ctx_->solicitar_repintado();
        }
        const ImU32 linea = ImGui::GetColorU32(ImGuiCol_Separator);
        lista_->AddLine(ImVec2(r.izq, r.arriba + 0.5f), ImVec2(r.der, r.arriba + 0.5f), linea, 1.0f);
    }
    disp_.abajo = r.arriba;
    incluir(r);
}

void Region::panel_central(Contenido contenido) {
    const Rect r = disp_;
    Region c = hija_interna(r, Disposicion::arriba_abajo());
    contenido(c);
    incluir(r);
    disp_.arriba = disp_.abajo;
}

void Region::area_desplazable(std::string_view id, Contenido contenido) {
    const Rect r = disp_;
    if (medir_ || !(r.ancho() > 0.0f) || !(r.alto() > 0.0f)) {
        incluir(r);
        return;
    }
    const std::string nombre(id);
    ImGui::SetCursorScreenPos(ImVec2(r.izq, r.arriba));
    ImGui::BeginChild(nombre.c_str(), ImVec2(r.ancho(), r.alto()), false,
                      ImGuiWindowFlags_AlwaysVerticalScrollbar | ImGuiWindowFlags_NoBackground);
    ImGuiWindow* ventana = ImGui::GetCurrentWindow();
    const ImVec2 inicio = ImGui::GetCursorScreenPos();
    const float ancho = std::max(0.0f, ImGui::GetContentRegionAvail().x);
    Region c(*ctx_, ventana->DrawList, Rect{inicio.x, inicio.y, inicio.x + ancho, SIN_FONDO},
             Disposicion::arriba_abajo());
    c.tamano_cuerpo_ = tamano_cuerpo_;
    c.esp_x_ = esp_x_;
    c.esp_y_ = esp_y_;
    c.recorte_ = Rect{ventana->ClipRect.Min.x, ventana->ClipRect.Min.y, ventana->ClipRect.Max.x,
                      ventana->ClipRect.Max.y};
    contenido(c);
    const Rect u = c.usado_o_inicio();
    ImGui::SetCursorScreenPos(inicio);
    ImGui::Dummy(ImVec2(ancho, std::max(0.0f, u.abajo - inicio.y)));
    ImGui::EndChild();
    incluir(r);
    disp_.arriba = disp_.abajo;
}

Rect Region::lista_recordada(MemoriaLista& m, size_t cuantos, uint64_t generacion,
                             FuncionRef<uint64_t(size_t)> firma, FuncionRef<void(Region&, size_t)> elemento) {
    IM_ASSERT(disp_modo_.direccion == Direccion::ArribaAbajo && "a list runs from top to bottom");
    const float ancho = disp_.ancho();
    const float p = ctx_->px_por_punto_;
    bool sumar = false;
    if (!m.con_contenido || m.generacion != generacion) {
        // New contents: asked once, not on every frame.
        std::vector<uint64_t> firmas(cuantos);
        for (size_t i = 0; i < cuantos; ++i) firmas[i] = firma(i);
        m.altos.resize(cuantos, -1.0f);
        for (size_t i = 0; i < cuantos; ++i) {
            if (i >= m.firmas.size() || m.firmas[i] != firmas[i]) m.altos[i] = -1.0f;
        }
        m.firmas = std::move(firmas);
        m.generacion = generacion;
        m.con_contenido = true;
        sumar = true;
    }
    if (m.ancho != ancho || m.px_por_punto != p || m.espaciado != esp_y_ || m.atlas != ctx_->reconstrucciones_) {
        std::fill(m.altos.begin(), m.altos.end(), -1.0f);
        m.ancho = ancho;
        m.px_por_punto = p;
        m.espaciado = esp_y_;
        m.atlas = ctx_->reconstrucciones_;
        sumar = true;
    }
    m.dispuestos = 0;
    // An item's height: from its top to where it left the next item, less the spacing.
    auto alto_de = [&](const Region& r, float cima) { return std::max(0.0f, r.disp_.arriba - esp_y_ - cima); };
    for (size_t i = 0; i < cuantos; ++i) {
        if (m.altos[i] >= 0.0f) continue;
        Region c = hija_interna(Rect{disp_.izq, 0.0f, disp_.der, SIN_FONDO}, disp_modo_);
        c.medir_ = true;
        elemento(c, i);
        m.altos[i] = alto_de(c, 0.0f);
        ++m.dispuestos;
        sumar = true;
    }
    auto sumar_alturas = [&] {
        m.cimas.resize(cuantos + 1);
        double y = 0;
        for (size_t i = 0; i < cuantos; ++i) {
            m.cimas[i] = y;
            y += static_cast<double>(m.altos[i]) + esp_y_;
        }
        m.cimas[cuantos] = y;
    };
    if (sumar || m.cimas.size() != cuantos + 1) sumar_alturas();
    const float y0 = disp_.arriba;
    if (!medir_ && cuantos > 0) {
        // The first item whose foot reaches the visible part: the feet only grow down the list.
        const double arriba = static_cast<double>(recorte_.arriba) - y0;
        const double abajo = static_cast<double>(recorte_.abajo) - y0;
        size_t bajo = 0, alto = cuantos;
        while (bajo < alto) {
            const size_t medio = bajo + (alto - bajo) / 2;
            if (m.cimas[medio] + m.altos[medio] < arriba) bajo = medio + 1;
            else alto = medio;
        }
        bool cambio = false;
        for (size_t i = bajo; i < cuantos && m.cimas[i] <= abajo; ++i) {
            const float cima = static_cast<float>(y0 + m.cimas[i]);
            disp_.arriba = cima;
            elemento(*this, i);
            ++m.dispuestos;
            const float medido = alto_de(*this, cima);
            if (std::fabs(medido - m.altos[i]) > 0.5f) {
                m.altos[i] = medido;
                cambio = true;
            }
        }
        if (cambio) {
            // Measured apart, it came out otherwise in place: the sums follow, and the next frame.
            sumar_alturas();
            ctx_->solicitar_repintado();
        }
    }
    disp_.arriba = static_cast<float>(y0 + m.cimas[cuantos]);
    if (cuantos == 0) return a_puntos(Rect{disp_.izq, y0, disp_.izq + ancho, y0});
    const Rect usado{disp_.izq, y0, disp_.izq + ancho, disp_.arriba - esp_y_};
    incluir(usado);
    return a_puntos(usado);
}

bool Region::sensor(std::string_view id, const Rect& rect) {
    if (medir_) return false;
    const Rect r = escalar(rect, ctx_->px_por_punto_);
    const std::string nombre(id);
    ImGui::SetCursorScreenPos(ImVec2(r.izq, r.arriba));
    bool activado =
        ImGui::InvisibleButton(nombre.c_str(), ImVec2(std::max(1.0f, r.ancho()), std::max(1.0f, r.alto())));
    const ImGuiID item = ImGui::GetItemID();
    if (ctx_->primer_sensor_ == 0) ctx_->primer_sensor_ = item;
    if (ImGui::GetFocusID() == item) {
        const ImGuiIO& io = ImGui::GetIO();
        for (ImGuiKey k : {ImGuiKey_Space, ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
            if (ImGui::IsKeyPressed(io.KeyMap[k], false)) activado = true;
        }
    }
    return activado;
}

void Region::rellenar(const Rect& rect, Color color, float redondeo) {
    const float p = ctx_->px_por_punto_;
    const Rect r = escalar(rect, p);
    if (medir_ || !visible(r)) return;
    pintar_rect(lista_, r, a_imgui(color), redondeo * p);
    if (ctx_->traza_) ctx_->traza_->rellenos.push_back(RellenoDibujado{r, color, redondeo * p});
}

void Region::pintar_imagen(const Textura& textura, const Rect& destino) {
    IM_ASSERT(textura.id() != 0 && "a texture that was never created");  // 0 is no texture to the GPU
    const Rect r = escalar(destino, ctx_->px_por_punto_);
    if (medir_ || !visible(r)) return;
    // ImGui's renderer blends straight alpha: switched for the picture, then back.
    const Dispositivo::Retrollamada mezcla =
        ctx_->dispositivo_ ? ctx_->dispositivo_->mezcla_premultiplicada() : nullptr;
    if (mezcla) lista_->AddCallback(mezcla, nullptr);
    lista_->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(textura.id())),
                     ImVec2(r.izq, r.arriba), ImVec2(r.der, r.abajo));
    if (mezcla) lista_->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    if (ctx_->traza_) ctx_->traza_->imagenes.push_back(ImagenDibujada{textura.id(), r});
}

// ---------------------------------------------------------------- Contexto

namespace {

class TexturaSinDispositivo final : public Textura {
public:
    TexturaSinDispositivo(uint64_t id, int ancho, int alto) : Textura(id, ancho, alto) {}
};

// Zero, below zero, infinite or not a number: the last valid zoom. Any other
// is taken as sent; the atlas bounds it where it can no longer be built.
float zoom_valido(float z, float anterior) {
    if (!std::isfinite(z) || !(z > 0.0f)) return anterior;
    return z;
}

}  // namespace

Contexto::Contexto(std::shared_ptr<Despertador> despertador, AjustesIniciales ajustes,
                   std::unique_ptr<Dispositivo> dispositivo)
    : despertador_(std::move(despertador)),
      dispositivo_(std::move(dispositivo)),
      fuentes_(std::move(ajustes.fuentes)),
      tamanos_(std::move(ajustes.tamanos)),
      zoom_(zoom_valido(ajustes.zoom, 1.0f)),
      escala_monitor_(std::isfinite(ajustes.escala_monitor) && ajustes.escala_monitor > 0
                          ? ajustes.escala_monitor
                          : 1.0f),
      color_texto_(ajustes.color_texto),
      // Its thread starts now, so the system's fonts are known before a bill
      // needs them; what it finds later asks for a frame.
      catalogo_([d = despertador_] {
          if (d) d->solicitar_repintado();
      }) {
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Keyboard navigation wants every key mapped; a window's backend maps
    // them again to its own codes.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    tamanos_.push_back(TAMANO_CUERPO);
    px_por_punto_ = zoom_ * escala_monitor_;
    car_ = std::make_unique<Caracteres>();
    auto conocer = [&](uint32_t c) { Caracteres::poner(car_->fijos, c, true); };
    for (uint32_t c = 0; c < 0x80; ++c) conocer(c);
    for (const uint16_t* r = rangos_glifos(); r[0]; r += 2) {
        for (uint32_t c = r[0]; c <= r[1]; ++c) conocer(c);
    }
    for (const Suplementario& x : SUPLEMENTARIOS) {
        conocer(x.privado);
        tabla_suplementarios_.push_back(x);
    }
    std::sort(tabla_suplementarios_.begin(), tabla_suplementarios_.end(),
              [](const Suplementario& a, const Suplementario& b) { return a.original < b.original; });
    construir_fuentes();
    instalar_estilo();
}

Contexto::~Contexto() {
    if (imgui_) ImGui::DestroyContext(imgui_);
}

std::vector<int> Contexto::tamanos_px(float px_por_punto) const {
    std::vector<int> px;
    for (float t : tamanos_) {
        const double v = static_cast<double>(t) * static_cast<double>(px_por_punto);
        if (std::isfinite(v)) px.push_back(static_cast<int>(std::lround(std::clamp(v, 1.0, 1.0e6))));
    }
    std::sort(px.begin(), px.end());
    px.erase(std::unique(px.begin(), px.end()), px.end());
    return px;
}

bool Contexto::intentar_atlas(float px_por_punto, std::vector<FuenteAtlas>& hechas, bool con_extra) {
    const int lado = lado_maximo();
    const std::vector<int> px = tamanos_px(px_por_punto);
    // ImGui's atlas is at most 4096 pixels wide.
    const double cabe = static_cast<double>(std::min(lado, 4096)) * static_cast<double>(lado);
    ImGuiIO& io = ImGui::GetIO();
    if (superficie_estimada(fuentes_, px, {}) > cabe) return false;
    if (con_extra) {
        // The characters most wanted first: all of them, else an eighth;
        // what fits is the room at this scale while this screen lasts.
        const size_t todos = std::min(elegidos_.size(), cupo_);
        for (size_t n = todos; n > 0; n = n > 1 && n == todos ? n / 8 : 0) {
            CaracteresExtra extra = extra_de(n);
            if (superficie_estimada(fuentes_, px, extra) > cabe) continue;
            ++intentos_;
            if (construir_atlas(*io.Fonts, fuentes_, px, hechas, extra, lado)) {
                if (n < elegidos_.size()) cupo_ = n;
                extra_ = std::move(extra);
                return true;
            }
        }
        if (todos > 0) cupo_ = 0;
    }
    extra_ = {};
    ++intentos_;
    return construir_atlas(*io.Fonts, fuentes_, px, hechas, {}, lado);
}

float Contexto::escala_acotada(float pedida) const {
    return cota_generacion_ == generacion_fuentes_ && pedida >= cota_pedida_ ? cota_lograda_ : pedida;
}

void Contexto::construir_fuentes() {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<FuenteAtlas> hechas;
    // The scale asked for, or the largest below it whose atlas can be built:
    // halving down to one that builds, then bisecting between the two, with
    // the fixed ranges alone. The bound found holds for every larger scale
    // until the fonts or the sizes change.
    const float pedido = px_por_punto_;
    px_por_punto_ = escala_acotada(pedido);
    // The atlas in use, to foresee where a larger one stops fitting.
    const float escala_previa = escala_atlas_;
    const double area_previa = area_atlas_;
    if (!intentar_atlas(px_por_punto_, hechas, true)) {
        const int lado = lado_maximo();
        const double cabe = static_cast<double>(std::min(lado, 4096)) * static_cast<double>(lado);
        float alto = px_por_punto_;
        float bajo = 0;
        bool ultimo_bien = false;  // the atlas holds the build at `bajo`
        auto probar = [&](float escala) {
            ultimo_bien = intentar_atlas(escala, hechas, false);
            if (ultimo_bien) bajo = escala;
            else alto = std::min(alto, escala);
            return ultimo_bien;
        };
        // Glyphs grow with the square of the scale: from the area that an
        // atlas took at one scale, the scale where it would fill the
        // texture, a little below. Foreseen from the atlas in use, it takes
        // one build where a search takes several; a second look only when
        // that one came out less than half full (a far smaller reference).
        auto prevision = [&](float escala, double area, double margen) {
            return static_cast<float>(static_cast<double>(escala) * std::sqrt(cabe / area) * margen);
        };
        if (escala_previa > 0 && area_previa > 0) {
            const float uno = std::min(alto * 0.999f, prevision(escala_previa, area_previa, 0.97));
            if (uno > 0 && probar(uno)) {
                const auto [an, al] = tamano_atlas();
                const double area = static_cast<double>(an) * static_cast<double>(al);
                const float dos = prevision(uno, area, 0.95);
                if (area < cabe * 0.5 && dos > uno && dos < alto && !probar(dos)) probar(uno);
            }
        }
        if (bajo == 0) {
            // Halving down to one that builds, then bisecting between the two.
            // No glyph taller than the texture: a first bound without building.
            const float menor = *std::min_element(tamanos_.begin(), tamanos_.end());
            alto = std::min(alto, static_cast<float>(lado) / std::max(1.0f, menor));
            float medio = alto;
            for (int i = 0; i < 64 && bajo == 0; ++i) {
                medio *= 0.5f;
                if (tamanos_px(medio).back() <= 1 && i > 0) break;
                probar(medio);
            }
            for (int i = 0; bajo > 0 && i < 4 && alto / bajo > 1.02f; ++i) probar((bajo + alto) * 0.5f);
        }
        if (bajo > 0) {
            if (ultimo_bien) {
                // Past where the atlas at the bound would fill the texture
                // nothing fits: the bound holds from there on too.
                const auto [an, al] = tamano_atlas();
                const float lleno = prevision(bajo, static_cast<double>(an) * static_cast<double>(al), 1.0);
                if (lleno > bajo) alto = std::min(alto, lleno);
            }
            // The bound with the characters on screen, as many as fit there.
            if ((!ultimo_bien || !elegidos_.empty()) && !intentar_atlas(bajo, hechas, true)) hechas.clear();
            px_por_punto_ = bajo;
            if (cota_generacion_ != generacion_fuentes_ || alto < cota_pedida_) {
                cota_pedida_ = alto;
                cota_lograda_ = bajo;
                cota_generacion_ = generacion_fuentes_;
            }
        } else {
            hechas.clear();
        }
    }
    if (hechas.empty() && !construir_atlas(*io.Fonts, DefinicionesFuentes::por_defecto(), tamanos_px(px_por_punto_), hechas)) {
        // Never start a frame without a font.
        io.Fonts->Clear();
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        hechas.push_back(FuenteAtlas{std::string(FAMILIA_PROPORCIONAL), 13, io.Fonts->Fonts[0]});
    }
    if (px_por_punto_ < pedido) zoom_ = px_por_punto_ / escala_monitor_;
    escala_atlas_ = px_por_punto_;
    area_atlas_ = static_cast<double>(io.Fonts->TexWidth) * static_cast<double>(io.Fonts->TexHeight);
    marcar_atlas();
    horneadas_.clear();
    for (auto& h : hechas) horneadas_.push_back(FuenteHorneada{std::move(h.familia), h.px, h.fuente});
    io.FontDefault = fuente(FAMILIA_PROPORCIONAL, TAMANO_CUERPO);
    tamanos_nuevos_ = false;
    ++reconstrucciones_;
    if (dispositivo_) dispositivo_->recrear_textura_fuentes();
}

void Contexto::instalar_estilo() {
    ImGuiStyle estilo;
    ImGui::StyleColorsLight(&estilo);
    estilo.Colors[ImGuiCol_Text] = a_imgui_v4(color_texto_);
    estilo.ScaleAllSizes(px_por_punto_);
    // ImGui refuses windows smaller than a pixel, which tiny zooms would give.
    estilo.WindowMinSize.x = std::max(1.0f, estilo.WindowMinSize.x);
    estilo.WindowMinSize.y = std::max(1.0f, estilo.WindowMinSize.y);
    estilo.ScrollbarSize = std::max(1.0f, estilo.ScrollbarSize);
    estilo.GrabMinSize = std::max(1.0f, estilo.GrabMinSize);
    ImGui::GetStyle() = estilo;
}

ImFont* Contexto::fuente(std::string_view familia, float puntos, float* px,
                         std::string_view* familia_resuelta) {
    if (familia.empty()) familia = FAMILIA_PROPORCIONAL;
    const float deseado = puntos * px_por_punto_;
    const int objetivo = std::max(1, static_cast<int>(std::lround(std::isfinite(deseado) ? deseado : 1.0f)));
    for (int intento = 0; intento < 2; ++intento) {
        const FuenteHorneada* cercana = nullptr;
        for (const FuenteHorneada& h : horneadas_) {
            if (h.familia != familia) continue;
            if (h.px == objetivo) {
                if (px) *px = static_cast<float>(h.px);
                if (familia_resuelta) *familia_resuelta = h.familia;
                return h.fuente;
            }
            if (!cercana || std::abs(h.px - objetivo) < std::abs(cercana->px - objetivo)) cercana = &h;
        }
        if (cercana) {
            // Not baked: scaled from the nearest size until the next settings
            // are applied, which bake it too.
            if (tamanos_.size() < MAX_TAMANOS && std::isfinite(puntos) && puntos > 0 &&
                std::find(tamanos_.begin(), tamanos_.end(), puntos) == tamanos_.end()) {
                tamanos_.push_back(puntos);
                tamanos_nuevos_ = true;
                ++generacion_fuentes_;
            }
            if (px) *px = static_cast<float>(objetivo);
            if (familia_resuelta) *familia_resuelta = cercana->familia;
            return cercana->fuente;
        }
        familia = FAMILIA_PROPORCIONAL;  // an unknown family: the proportional one
    }
    if (px) *px = static_cast<float>(objetivo);
    if (familia_resuelta) *familia_resuelta = FAMILIA_PROPORCIONAL;
    return horneadas_.empty() ? nullptr : horneadas_.front().fuente;
}

Rect Contexto::rect_pantalla() const {
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    return Rect{0, 0, d.x / px_por_punto_, d.y / px_por_punto_};
}

void Contexto::fijar_zoom(float zoom) {
    const float z = zoom_valido(zoom, std::numeric_limits<float>::quiet_NaN());
    if (std::isnan(z)) return;  // keep the last valid zoom
    zoom_pedido_ = z;
}

void Contexto::fijar_fuentes(DefinicionesFuentes definiciones) { fuentes_pedidas_ = std::move(definiciones); }

void Contexto::tema_claro(Color color_texto) { tema_pedido_ = color_texto; }

void Contexto::fijar_escala_monitor(float escala) {
    if (!std::isfinite(escala) || !(escala > 0.0f) || escala == escala_monitor_) return;
    escala_pedida_ = escala;
}

bool Contexto::aplicar_ajustes_pendientes() {
    // Characters long off screen leave the atlas, so that it holds one
    // screen's worth; the room is tried again for the next screen.
    const bool descartar = elegir_caracteres(true);
    if (descartar) cupo_ = MAX_CARACTERES_EXTRA;
    const bool algo = zoom_pedido_ || escala_pedida_ || fuentes_pedidas_ || tema_pedido_ || descartar ||
                      tamanos_nuevos_;
    if (!algo) return false;
    const float zoom = zoom_pedido_.value_or(zoom_);
    const float escala = escala_pedida_.value_or(escala_monitor_);
    bool reconstruir = tamanos_nuevos_ || descartar;
    if (fuentes_pedidas_ && !(*fuentes_pedidas_ == fuentes_)) {
        fuentes_ = std::move(*fuentes_pedidas_);
        ++generacion_fuentes_;
        for (auto& b : car_->clases) b.reset();  // the faces asked first are others
        reconstruir = true;
    }
    // A scale at or past a bound found before goes to the bound at once: no
    // search, and no build when it is the scale in use.
    const float pedido = zoom * escala;
    const float escala_nueva = escala_acotada(pedido);
    if (escala_nueva != px_por_punto_) reconstruir = true;
    if (escala_nueva != px_por_punto_ || generacion_fuentes_ != generacion_cupo_) {
        cupo_ = MAX_CARACTERES_EXTRA;  // other glyphs, other room
        generacion_cupo_ = generacion_fuentes_;
    }
    zoom_ = escala_nueva == pedido ? zoom : escala_nueva / escala;
    escala_monitor_ = escala;
    px_por_punto_ = escala_nueva;
    if (tema_pedido_) color_texto_ = *tema_pedido_;
    zoom_pedido_.reset();
    escala_pedida_.reset();
    fuentes_pedidas_.reset();
    tema_pedido_.reset();
    if (reconstruir) construir_fuentes();
    instalar_estilo();
    // The frame just shown was laid out with the old settings.
    if (reconstruir) solicitar_repintado();
    return true;
}

void Contexto::fijar_pantalla(float ancho_px, float alto_px, float segundos_paso) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(0.0f, ancho_px), std::max(0.0f, alto_px));
    io.DeltaTime = segundos_paso > 0 ? segundos_paso : 1.0f / 60.0f;
}

bool Contexto::cuadro(FuncionRef<void(Contexto&)> contenido) {
    ImGui::SetCurrentContext(imgui_);
    soltar_sobrante();
    // A pass that drew characters the atlas lacks is laid out again once they
    // are baked; a third pass covers text that the new glyphs' widths moved
    // into view. What is still missing then waits for the next frame.
    constexpr int PASADAS = 3;
    for (int pasada = 1;; ++pasada) {
        car_->empezar_pasada();
        ImGui::NewFrame();
        divisores_en_uso_ = 0;
        contenido(*this);
        if (pasada == PASADAS) {
            if (!car_->pendientes.empty()) car_->quedan = true;
            break;
        }
        if (!elegir_caracteres(false)) break;
        ImGui::EndFrame();
        const float antes = px_por_punto_;
        construir_fuentes();
        if (px_por_punto_ != antes) instalar_estilo();  // new sizes bounded the scale
        if (traza_) traza_->limpiar();
        // The same instant laid out again: ImGui wants time to pass.
        ImGui::GetIO().DeltaTime = 1.0e-6f;
    }
    ImGui::Render();
    if (std::exchange(car_->quedan, false)) solicitar_repintado();
    // A frame with the fallback glyph where a face is on its way is not
    // shown; past the bound it is, and the characters come in after.
    if (car_->pendientes.empty() || !catalogo_.ocupado()) {
        retenido_desde_.reset();
        return true;
    }
    const auto ahora = std::chrono::steady_clock::now();
    if (!retenido_desde_) {
        retenido_desde_ = ahora;
        solicitar_repintado_en(ESPERA_CATALOGO);
    }
    return ahora - *retenido_desde_ >= ESPERA_CATALOGO;
}

void Contexto::panel_central(const Marco& m, Contenido contenido) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##panel_central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(3);
    const float p = px_por_punto_;
    const Rect todo{0, 0, io.DisplaySize.x, io.DisplaySize.y};
    Region r(*this, ImGui::GetWindowDrawList(), todo, Disposicion::arriba_abajo());
    if (m.relleno) r.rellenar(escalar(todo, 1.0f / p), *m.relleno, m.redondeo);
    const Rect interior{todo.izq + m.interior.izq * p, todo.arriba + m.interior.arriba * p,
                        todo.der - m.interior.der * p, todo.abajo - m.interior.abajo * p};
    Region c = r.hija_interna(interior, Disposicion::arriba_abajo());
    contenido(c);
    ImGui::End();
}

void Contexto::area_primer_plano(std::string_view id, float x, float y, Disposicion d,
                                 Contenido contenido) {
    const ImGuiIO& io = ImGui::GetIO();
    const float p = px_por_punto_;
    ImDrawList* frente = ImGui::GetForegroundDrawList();
    const Rect max{x * p, y * p, io.DisplaySize.x, SIN_FONDO};
    Region medida(*this, frente, max, d);
    medida.medir_ = true;
    contenido(medida);
    const Rect u = medida.usado_o_inicio();
    const std::string nombre(id);
    ImGui::SetNextWindowPos(ImVec2(u.izq, u.arriba));
    ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, u.ancho()), std::max(1.0f, u.alto())));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin(nombre.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(3);
    // Above every other window for the pointer too, not only for painting.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    Region r(*this, frente, max, d);
    primer_sensor_ = 0;
    contenido(r);
    // The keyboard reaches the boxes: the first one takes the focus whenever
    // none of this area holds it.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* ventana = ImGui::GetCurrentWindow();
    if (primer_sensor_ != 0 && (g.NavWindow != ventana || !g.NavIdIsAlive)) {
        ImGui::FocusWindow(ventana);
        ImGui::SetFocusID(primer_sensor_, ventana);
    }
    ImGui::End();
}

std::shared_ptr<Textura> Contexto::crear_textura(const std::string& nombre, int ancho, int alto,
                                                 const uint8_t* rgba) {
    IM_ASSERT(ancho > 0 && alto > 0 && rgba != nullptr && "a texture needs its pixels");
    if (dispositivo_) return dispositivo_->crear_textura(nombre, ancho, alto, rgba);
    return std::make_shared<TexturaSinDispositivo>(siguiente_textura_++, ancho, alto);
}

int Contexto::max_textura() { return dispositivo_ ? dispositivo_->lado_maximo_textura() : 16384; }

MemoriaLista& Contexto::memoria_lista(std::string_view id) { return listas_[std::string(id)]; }

float* Contexto::altura_recordada(std::string_view id, float inicial) {
    return &alturas_.try_emplace(std::string(id), inicial).first->second;
}

ImDrawListSplitter* Contexto::tomar_divisor() {
    if (divisores_en_uso_ == divisores_.size()) divisores_.push_back(std::make_unique<ImDrawListSplitter>());
    return divisores_[divisores_en_uso_++].get();
}

void Contexto::soltar_divisor() {
    if (divisores_en_uso_ > 0) --divisores_en_uso_;
}

std::string_view Contexto::texto_para_imgui(std::string_view t) {
    if (!reemplazar_suplementarios(t, texto_tmp_, tabla_suplementarios_)) return t;
    uso_tmp_ = std::max(uso_tmp_, texto_tmp_.size());
    return texto_tmp_;
}

uint16_t Contexto::clase_de(char32_t c, size_t& busquedas) {
    uint16_t& clase = car_->clase(c);
    if (clase != Caracteres::SIN_BUSCAR) return clase;
    // Each look-up asks every face: a screen of new code points is looked up
    // over a few frames.
    constexpr size_t BUSQUEDAS_POR_PASADA = 1 << 14;
    if (busquedas >= BUSQUEDAS_POR_PASADA) {
        car_->quedan = true;
        return Caracteres::SIN_BUSCAR;
    }
    ++busquedas;
    if (c >= 0xE000 && c <= 0xF8FF) {
        // Private use: where the characters beyond U+FFFF are baked.
        clase = Caracteres::NINGUNA;
        return clase;
    }
    std::vector<DatosFuente> propias;
    if (auto f = fuentes_.familias.find(FAMILIA_PROPORCIONAL); f != fuentes_.familias.end()) {
        for (const std::string& n : f->second) {
            if (auto d = fuentes_.fuentes.find(n); d != fuentes_.fuentes.end()) propias.push_back(d->second);
        }
    }
    if (catalogo_.tiene(propias, c)) {
        clase = Caracteres::PROPIA;
    } else {
        const int f = catalogo_.fuente_sistema(c);
        // Not known yet: as if not looked up, and the catalogue asks for the
        // frame that takes its answer.
        if (f == CatalogoFuentes::PENDIENTE) return Caracteres::SIN_BUSCAR;
        clase = f < 0 || f > 0xFFF0 ? Caracteres::NINGUNA : static_cast<uint16_t>(3 + f);
    }
    return clase;
}

bool Contexto::elegir_caracteres(bool solo_descartar) {
    Caracteres& k = *car_;
    // Most frames have nothing to add and nothing to drop: no lists for them.
    if (solo_descartar ? std::none_of(elegidos_.begin(), elegidos_.end(),
                                      [&](const Elegido& e) { return k.pasada - k.visto[e.codigo] >= PASADAS_SIN_VER; })
                       : k.pendientes.empty()) {
        return false;
    }
    // On screen now: the atlas's characters drawn in the pass just done.
    std::vector<Elegido> nuevos, vistos, recientes;
    for (const Elegido& e : elegidos_) {
        const uint32_t hace = k.pasada - k.visto[e.codigo];
        if (hace == 0) vistos.push_back(e);
        else if (hace < PASADAS_SIN_VER) recientes.push_back(e);
    }
    if (solo_descartar) {
        // Between frames: only a drop, when some character went unseen long enough.
        if (vistos.size() + recientes.size() == elegidos_.size()) return false;
        nuevos.clear();
    } else {
        size_t busquedas = 0;
        if (esperar_catalogo_) {
            // Tests only: everything asked, then the answers waited for.
            for (char32_t c : k.pendientes) clase_de(c, busquedas);
            catalogo_.esperar_libre();
            busquedas = 0;
        }
        // A face still being read again brings nothing in: no build before it is there.
        std::erase_if(caras_pedidas_, [&](int f) {
            CaraSistema c;
            return catalogo_.cara_sistema(f, c) != CatalogoFuentes::Estado::pendiente;
        });
        for (char32_t c : k.pendientes) {
            const uint16_t clase = clase_de(c, busquedas);
            if (clase == Caracteres::SIN_BUSCAR || clase == Caracteres::NINGUNA) continue;
            const int fuente = clase == Caracteres::PROPIA ? -1 : clase - 3;
            if (fuente >= 0 && std::ranges::find(caras_pedidas_, fuente) != caras_pedidas_.end()) continue;
            nuevos.push_back(Elegido{c, fuente, 0});
        }
        if (nuevos.empty()) return false;
    }
    std::stable_sort(recientes.begin(), recientes.end(), [&](const Elegido& a, const Elegido& b) {
        return k.visto[a.codigo] > k.visto[b.codigo];
    });
    // The characters on screen first, then the new ones in the order drawn,
    // then those seen lately while there is room; at most a few system faces.
    std::vector<Elegido> lista;
    std::vector<int> caras;
    std::vector<uint64_t> privados(0x1900 / 64 + 1, 0);  // private codes in use, from U+E001
    const size_t cupo = std::min(cupo_, MAX_CARACTERES_EXTRA);
    bool entra_nuevo = false;
    auto tomar = [&](Elegido e, bool nuevo) {
        if (lista.size() >= cupo) return;
        if (e.fuente >= 0 && std::find(caras.begin(), caras.end(), e.fuente) == caras.end()) {
            if (caras.size() >= CatalogoFuentes::MAX_CARAS_SISTEMA) return;
            caras.push_back(e.fuente);
        }
        if (e.caracter >= 0x10000 && e.codigo != 0) Caracteres::poner(privados, e.codigo - 0xE001u, true);
        lista.push_back(e);
        entra_nuevo |= nuevo;
    };
    for (const Elegido& e : vistos) tomar(e, false);
    for (const Elegido& e : nuevos) tomar(e, true);
    for (const Elegido& e : recientes) tomar(e, false);
    if (!solo_descartar && !entra_nuevo) return false;
    // New characters beyond U+FFFF take private codes that the kept ones leave free.
    uint32_t libre = 0;
    for (Elegido& e : lista) {
        if (e.caracter < 0x10000) {
            e.codigo = static_cast<uint16_t>(e.caracter);
        } else if (e.codigo == 0) {
            while (Caracteres::bit(privados, libre)) ++libre;
            Caracteres::poner(privados, libre, true);
            e.codigo = static_cast<uint16_t>(0xE001u + libre);
            k.visto[e.codigo] = k.pasada;  // on screen now, whatever the code held before
        }
    }
    elegidos_ = std::move(lista);
    return true;
}

CaracteresExtra Contexto::extra_de(size_t n) {
    CaracteresExtra extra;
    std::vector<int> fuentes;  // beside extra.caras
    for (size_t i = 0; i < n && i < elegidos_.size(); ++i) {
        const Elegido& e = elegidos_[i];
        size_t cara = SIZE_MAX;
        if (e.fuente >= 0) {
            const auto it = std::find(fuentes.begin(), fuentes.end(), e.fuente);
            if (it == fuentes.end()) {
                // The atlas in use holds its face already; else the catalogue's.
                CaraSistema c;
                const auto en_uso = std::find_if(extra_.caras.begin(), extra_.caras.end(),
                                                 [&](const CaraSistema& x) { return x.fuente == e.fuente; });
                auto estado = CatalogoFuentes::Estado::lista;
                if (en_uso != extra_.caras.end()) c = *en_uso;
                else estado = catalogo_.cara_sistema(e.fuente, c);
                if (estado == CatalogoFuentes::Estado::pendiente && esperar_catalogo_) {
                    catalogo_.esperar_libre();
                    estado = catalogo_.cara_sistema(e.fuente, c);
                }
                if (estado == CatalogoFuentes::Estado::perdida) {
                    // Its file went away: the fallback glyph, without asking again.
                    car_->clase(e.caracter) = Caracteres::NINGUNA;
                    continue;
                }
                if (estado == CatalogoFuentes::Estado::pendiente) {
                    // Read again on the catalogue's thread: baked on a frame after it is.
                    if (std::ranges::find(caras_pedidas_, e.fuente) == caras_pedidas_.end()) caras_pedidas_.push_back(e.fuente);
                    continue;
                }
                fuentes.push_back(e.fuente);
                extra.caras.push_back(std::move(c));
                extra.bmp_de_cara.emplace_back();
            }
            cara = static_cast<size_t>(std::find(fuentes.begin(), fuentes.end(), e.fuente) - fuentes.begin());
        }
        if (e.caracter < 0x10000) {
            extra.bmp.push_back(e.codigo);
            if (cara != SIZE_MAX) extra.bmp_de_cara[cara].push_back(e.codigo);
        } else {
            extra.suplementarios.push_back(Suplementario{e.caracter, static_cast<char16_t>(e.codigo)});
        }
    }
    std::sort(extra.bmp.begin(), extra.bmp.end());
    for (auto& l : extra.bmp_de_cara) std::sort(l.begin(), l.end());
    return extra;
}

void Contexto::marcar_atlas() {
    Caracteres& k = *car_;
    std::fill(k.en_atlas.begin(), k.en_atlas.end(), 0);
    tabla_suplementarios_.assign(std::begin(SUPLEMENTARIOS), std::end(SUPLEMENTARIOS));
    for (uint16_t c : extra_.bmp) Caracteres::poner(k.en_atlas, c, true);
    for (const Suplementario& x : extra_.suplementarios) {
        Caracteres::poner(k.en_atlas, x.privado, true);
        tabla_suplementarios_.push_back(x);
    }
    std::sort(tabla_suplementarios_.begin(), tabla_suplementarios_.end(),
              [](const Suplementario& a, const Suplementario& b) { return a.original < b.original; });
    // What the atlas dropped for lack of room is not held as chosen.
    std::erase_if(elegidos_, [&](const Elegido& e) { return !Caracteres::bit(k.en_atlas, e.codigo); });
}

void Contexto::soltar_sobrante() {
    // ImGui's lists and our buffers keep the room of their largest frame;
    // room far beyond what the last frame used is given back, and the next
    // frame grows what it needs again.
    constexpr size_t UMBRAL = 256 * 1024;
    auto soltar = [](auto& v) {
        using T = std::remove_reference_t<decltype(v[0])>;
        if (static_cast<size_t>(v.Capacity) * sizeof(T) > UMBRAL && v.Capacity > 4 * v.Size) v.clear();
    };
    auto lista = [&](ImDrawList* l) {
        if (!l) return;
        soltar(l->VtxBuffer);
        soltar(l->IdxBuffer);
        soltar(l->CmdBuffer);
    };
    ImGuiContext& g = *imgui_;
    for (ImGuiWindow* w : g.Windows) lista(w->DrawList);
    for (ImGuiViewportP* v : g.Viewports) {
        lista(v->DrawLists[0]);
        lista(v->DrawLists[1]);
    }
    for (auto& d : divisores_) {
        size_t sitio = 0, usado = 0;
        for (const ImDrawChannel& c : d->_Channels) {
            sitio += static_cast<size_t>(c._CmdBuffer.Capacity) * sizeof(ImDrawCmd) +
                     static_cast<size_t>(c._IdxBuffer.Capacity) * sizeof(ImDrawIdx);
            usado += static_cast<size_t>(c._CmdBuffer.Size) * sizeof(ImDrawCmd) +
                     static_cast<size_t>(c._IdxBuffer.Size) * sizeof(ImDrawIdx);
        }
        if (sitio > UMBRAL && sitio > 4 * usado) d->ClearFreeMemory();
    }
    if (texto_tmp_.capacity() > UMBRAL && texto_tmp_.capacity() > 4 * uso_tmp_) std::string().swap(texto_tmp_);
    uso_tmp_ = 0;
    if (car_->pendientes.capacity() * sizeof(char32_t) > UMBRAL) {
        car_->pendientes.clear();
        car_->pendientes.shrink_to_fit();
    }
}

int Contexto::lado_maximo() const {
    const int dispositivo = dispositivo_ ? dispositivo_->lado_maximo_textura() : LADO_MAXIMO_ATLAS;
    return std::min(LADO_MAXIMO_ATLAS, dispositivo);
}

std::pair<int, int> Contexto::tamano_atlas() const {
    const ImFontAtlas* a = ImGui::GetIO().Fonts;
    return {a->TexWidth, a->TexHeight};
}

}  // namespace talmira::gui
