#include "plataforma/gui/fuentes.h"

#include "comun/utf8.h"
#include "plataforma/sistema/archivos.h"
#include "plataforma/sistema/procesos.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

extern "C" {
extern const uint8_t talmira_fuente_regular[];
extern const uint64_t talmira_fuente_regular_tam;
extern const uint8_t talmira_fuente_negrita[];
extern const uint64_t talmira_fuente_negrita_tam;
extern const uint8_t talmira_fuente_simbolos[];
extern const uint64_t talmira_fuente_simbolos_tam;
}

namespace talmira::gui {

std::span<const uint8_t> fuente_regular() {
    return {talmira_fuente_regular, static_cast<size_t>(talmira_fuente_regular_tam)};
}
std::span<const uint8_t> fuente_negrita() {
    return {talmira_fuente_negrita, static_cast<size_t>(talmira_fuente_negrita_tam)};
}
std::span<const uint8_t> fuente_simbolos() {
    return {talmira_fuente_simbolos, static_cast<size_t>(talmira_fuente_simbolos_tam)};
}

DefinicionesFuentes DefinicionesFuentes::por_defecto() {
    DefinicionesFuentes d;
    d.fuentes.emplace(std::string(NOMBRE_REGULAR), DatosFuente{fuente_regular(), 0});
    d.fuentes.emplace(std::string(NOMBRE_SIMBOLOS), DatosFuente{fuente_simbolos(), 0});
    d.familias.emplace(std::string(FAMILIA_PROPORCIONAL),
                       std::vector<std::string>{std::string(NOMBRE_REGULAR),
                                                std::string(NOMBRE_SIMBOLOS)});
    return d;
}

const uint16_t* rangos_glifos() {
    static const ImWchar rangos[] = {
        0x0020, 0x007E,  // Basic Latin
        0x00A0, 0x00FF,  // Latin-1
        0x0100, 0x017F,  // Latin Extended-A
        0x2000, 0x206F,  // general punctuation
        0x20A0, 0x20CF,  // currency symbols, the euro among them
        0x2100, 0x214F,  // letterlike symbols: trade mark, numero sign
        0x26AA, 0x26AA,  // medium white circle: sub-lines
        0x2796, 0x2796,  // heavy minus sign: discounts
        0xFFFD, 0xFFFD,  // what ImGui shows for characters beyond U+FFFF
        0,
    };
    return rangos;
}

namespace {

// A FreeType face over bytes that stay where they lie; nullptr when FreeType
// is missing or cannot read them (the caller then goes on without the face).
FT_Face abrir_cara(FT_Library ft, const DatosFuente& d) {
    FT_Face c = nullptr;
    if (!ft || FT_New_Memory_Face(ft, d.bytes.data(), static_cast<FT_Long>(d.bytes.size()), d.indice_cara,
                                  &c) != 0) {
        return nullptr;
    }
    return c;
}

// One glyph rasterised by FreeType, waiting for its place in the atlas.
struct GlifoPropio {
    ImFont* fuente;
    ImWchar punto;
    int rect;
    int ancho, alto, arriba;
    std::vector<uint8_t> alfa;
};

// The same size request as ImGui's FreeType builder, so that the glyph sits
// among its neighbours of the same face.
bool rasterizar(FT_Face cara, int px, char32_t c, GlifoPropio& g, float& avance, int& izq) {
    const FT_UInt indice = FT_Get_Char_Index(cara, c);
    if (indice == 0) return false;
    FT_Size_RequestRec pedido{};
    pedido.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    pedido.height = static_cast<FT_Long>(px) * 64;
    if (FT_Request_Size(cara, &pedido) != 0) return false;
    if (FT_Load_Glyph(cara, indice, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return false;
    if (FT_Render_Glyph(cara->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& mapa = cara->glyph->bitmap;
    g.ancho = static_cast<int>(mapa.width);
    g.alto = static_cast<int>(mapa.rows);
    g.arriba = cara->glyph->bitmap_top;
    izq = cara->glyph->bitmap_left;
    avance = std::ceil(static_cast<float>(cara->glyph->advance.x) / 64.0f);
    g.alfa.resize(static_cast<size_t>(g.ancho) * static_cast<size_t>(g.alto));
    for (int y = 0; y < g.alto; ++y) {
        std::memcpy(&g.alfa[static_cast<size_t>(y) * static_cast<size_t>(g.ancho)],
                    mapa.buffer + static_cast<ptrdiff_t>(y) * mapa.pitch,
                    static_cast<size_t>(g.ancho));
    }
    return g.ancho > 0 && g.alto > 0;
}

}  // namespace

bool reemplazar_suplementarios(std::string_view texto, std::string& destino) {
    return reemplazar_suplementarios(texto, destino, SUPLEMENTARIOS);
}

bool reemplazar_suplementarios(std::string_view texto, std::string& destino,
                               std::span<const Suplementario> tabla) {
    // Only planes 1 to 3 (lead byte F0) are looked at, where the characters that
    // bills carry lie; one of a later plane keeps ImGui's replacement glyph.
    // The table is sorted.
    if (tabla.empty() || texto.find('\xF0') == std::string_view::npos) return false;
    size_t desde = 0;  // start of what is not copied yet
    size_t i = 0;
    bool cambio = false;
    for (;;) {
        const size_t f0 = texto.find('\xF0', i);
        if (f0 == std::string_view::npos) break;
        const CaracterUtf8 car =
            siguiente_utf8(reinterpret_cast<const unsigned char*>(texto.data()) + f0, texto.size() - f0);
        const char32_t c = car.punto;
        const auto it = std::lower_bound(tabla.begin(), tabla.end(), c,
                                         [](const Suplementario& x, char32_t v) { return x.original < v; });
        if (!car.valido || it == tabla.end() || it->original != c) {
            i = f0 + car.largo;
            continue;
        }
        if (!cambio) {
            // The room of earlier texts is reused: one allocation for a long name, not one a frame.
            destino.clear();
            destino.reserve(texto.size());
        }
        cambio = true;
        destino.append(texto.substr(desde, f0 - desde));
        agregar_utf8(destino, static_cast<uint32_t>(it->privado));
        desde = i = f0 + car.largo;
    }
    if (!cambio) return false;
    destino.append(texto.substr(desde));
    return true;
}

namespace {

// The fixed ranges followed by the extra characters as ranges of their own.
std::vector<ImWchar> rangos_con(const std::vector<uint16_t>& extra, bool fijos) {
    std::vector<ImWchar> r;
    if (fijos) {
        for (const ImWchar* p = rangos_glifos(); *p; ++p) r.push_back(*p);
    }
    for (size_t i = 0; i < extra.size();) {
        size_t j = i;
        while (j + 1 < extra.size() && extra[j + 1] == extra[j] + 1) ++j;
        r.push_back(extra[i]);
        r.push_back(extra[j]);
        i = j + 1;
    }
    r.push_back(0);
    return r;
}

size_t contar_rangos(const std::vector<ImWchar>& r) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < r.size(); i += 2) n += static_cast<size_t>(r[i + 1] - r[i] + 1);
    return n;
}

}  // namespace

double superficie_estimada(const DefinicionesFuentes& definiciones, const std::vector<int>& tamanos_px,
                           const CaracteresExtra& extra) {
    // A quarter of the em square a glyph: below what the faces really take.
    const double fijos = static_cast<double>(contar_rangos(rangos_con({}, true)));
    double total = 0;
    for (const auto& [nombre, lista] : definiciones.familias) {
        double glifos = fijos;
        if (nombre == FAMILIA_PROPORCIONAL) {
            glifos += static_cast<double>(extra.bmp.size() + extra.suplementarios.size());
        }
        for (int px : tamanos_px) total += glifos * 0.25 * static_cast<double>(px) * static_cast<double>(px);
    }
    return total;
}

bool construir_atlas(ImFontAtlas& atlas, const DefinicionesFuentes& definiciones,
                     const std::vector<int>& tamanos_px, std::vector<FuenteAtlas>& resultado,
                     const CaracteresExtra& extra, int lado_maximo) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    // The height that the glyphs take, not the next power of two: the
    // texture is no larger than needed, and its area tells how full it is.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    resultado.clear();

    // ImGui reads the ranges while it builds; they live until the next build.
    // Each system face bakes the characters given to it; the family's own
    // faces the fixed ranges and the rest.
    static std::vector<ImWchar> rangos_fijos, rangos_propios;
    static std::vector<std::vector<ImWchar>> rangos_sistema;
    const bool por_cara = extra.bmp_de_cara.size() == extra.caras.size();
    rangos_fijos = rangos_con({}, true);
    rangos_sistema.clear();
    if (por_cara) {
        std::vector<uint16_t> de_sistema;
        for (const auto& l : extra.bmp_de_cara) {
            rangos_sistema.push_back(rangos_con(l, false));
            de_sistema.insert(de_sistema.end(), l.begin(), l.end());
        }
        std::sort(de_sistema.begin(), de_sistema.end());
        std::vector<uint16_t> propios_bmp;
        std::set_difference(extra.bmp.begin(), extra.bmp.end(), de_sistema.begin(), de_sistema.end(),
                            std::back_inserter(propios_bmp));
        rangos_propios = rangos_con(propios_bmp, true);
    } else {
        rangos_propios = rangos_con(extra.bmp, true);
        rangos_sistema.assign(extra.caras.size(), rangos_con(extra.bmp, false));
    }

    std::vector<Suplementario> suplementarios(std::begin(SUPLEMENTARIOS), std::end(SUPLEMENTARIOS));
    suplementarios.insert(suplementarios.end(), extra.suplementarios.begin(), extra.suplementarios.end());

    FT_Library ft = nullptr;
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
    std::map<std::string, FT_Face, std::less<>> caras;
    auto cara_de = [&](const std::string& nombre, const DatosFuente& d) -> FT_Face {
        auto it = caras.find(nombre);
        if (it != caras.end()) return it->second;
        return caras.emplace(nombre, abrir_cara(ft, d)).first->second;
    };

    // The proportional family first: its first size is ImGui's default font.
    std::vector<const std::string*> orden;
    for (const auto& [nombre, lista] : definiciones.familias) {
        if (nombre == FAMILIA_PROPORCIONAL) orden.insert(orden.begin(), &nombre);
        else orden.push_back(&nombre);
    }

    struct CaraFamilia {
        const std::string* nombre;
        const DatosFuente* datos;
        const ImWchar* rangos;
    };
    std::vector<GlifoPropio> propios;
    for (const std::string* familia : orden) {
        const bool proporcional = *familia == FAMILIA_PROPORCIONAL;
        std::vector<CaraFamilia> caras_familia;
        for (const std::string& n : definiciones.familias.find(*familia)->second) {
            auto it = definiciones.fuentes.find(n);
            if (it != definiciones.fuentes.end() && !it->second.bytes.empty()) {
                caras_familia.push_back({&it->first, &it->second,
                                         proporcional ? rangos_propios.data() : rangos_fijos.data()});
            }
        }
        if (caras_familia.empty()) continue;
        if (proporcional) {
            for (size_t i = 0; i < extra.caras.size(); ++i) {
                const CaraSistema& c = extra.caras[i];
                caras_familia.push_back({&c.nombre, &c.datos, rangos_sistema[i].data()});
            }
        }
        const size_t n_supl = proporcional ? suplementarios.size() : std::size(SUPLEMENTARIOS);
        for (int px : tamanos_px) {
            ImFont* base = nullptr;
            for (const CaraFamilia& c : caras_familia) {
                if (c.rangos[0] == 0 && base) continue;  // nothing asked of it
                ImFontConfig cfg;
                cfg.FontData = const_cast<uint8_t*>(c.datos->bytes.data());
                cfg.FontDataSize = static_cast<int>(c.datos->bytes.size());
                cfg.FontDataOwnedByAtlas = false;
                cfg.FontNo = c.datos->indice_cara;
                cfg.SizePixels = static_cast<float>(px);
                cfg.GlyphRanges = c.rangos;
                cfg.MergeMode = base != nullptr;
                const std::string nombre_cfg = *c.nombre + " " + std::to_string(px) + "px";
                std::memcpy(cfg.Name, nombre_cfg.data(),
                            std::min(nombre_cfg.size(), sizeof cfg.Name - 1));
                ImFont* f = atlas.AddFont(&cfg);
                if (!base) base = f;
            }
            resultado.push_back(FuenteAtlas{*familia, px, base});
            for (size_t k = 0; k < n_supl; ++k) {
                const Suplementario& s = suplementarios[k];
                for (const CaraFamilia& c : caras_familia) {
                    FT_Face cara = cara_de(*c.nombre, *c.datos);
                    if (!cara) continue;
                    GlifoPropio g{base, static_cast<ImWchar>(s.privado), -1, 0, 0, 0, {}};
                    float avance = 0;
                    int izq = 0;
                    if (!rasterizar(cara, px, s.original, g, avance, izq)) continue;
                    g.rect = atlas.AddCustomRectFontGlyph(base, g.punto, g.ancho, g.alto, avance,
                                                          ImVec2(static_cast<float>(izq), 0));
                    propios.push_back(std::move(g));
                    break;
                }
            }
        }
    }
    for (auto& [nombre, cara] : caras) {
        if (cara) FT_Done_Face(cara);
    }
    if (ft) FT_Done_FreeType(ft);

    if (resultado.empty() || !atlas.Build()) return false;
    if (atlas.TexWidth > lado_maximo || atlas.TexHeight > lado_maximo) {
        atlas.Clear();
        return false;
    }

    // The glyphs are coverage only: the RGBA copy, four times larger, is made
    // from these bytes when a backend asks for it, with our glyphs in it.
    unsigned char* alfa = nullptr;
    int ancho_tex = 0, alto_tex = 0;
    atlas.GetTexDataAsAlpha8(&alfa, &ancho_tex, &alto_tex);
    for (const GlifoPropio& g : propios) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(g.rect);
        if (!r->IsPacked()) continue;
        for (int y = 0; y < g.alto; ++y) {
            for (int x = 0; x < g.ancho; ++x) {
                const uint8_t a = g.alfa[static_cast<size_t>(y * g.ancho + x)];
                const size_t i = static_cast<size_t>((r->Y + y) * ancho_tex + r->X + x);
                alfa[i] = a;
                if (atlas.TexPixelsRGBA32) atlas.TexPixelsRGBA32[i] = IM_COL32(255, 255, 255, a);
            }
        }
        // The builder placed it at the line's top; move it onto the baseline.
        for (int i = 0; i < g.fuente->Glyphs.Size; ++i) {
            ImFontGlyph& glifo = g.fuente->Glyphs[i];
            if (glifo.Codepoint != g.punto) continue;
            glifo.Y0 = std::round(g.fuente->Ascent) - static_cast<float>(g.arriba);
            glifo.Y1 = glifo.Y0 + static_cast<float>(g.alto);
        }
    }
    return true;
}

// ---------------------------------------------------------------- the catalogue

namespace {

using ClaveCara = std::pair<const uint8_t*, int>;

FT_Face cara_en(FT_Library ft, std::map<ClaveCara, FT_Face>& caras, const DatosFuente& d) {
    const ClaveCara clave{d.bytes.data(), d.indice_cara};
    auto it = caras.find(clave);
    if (it != caras.end()) return it->second;
    return caras.emplace(clave, abrir_cara(ft, d)).first->second;
}

void cerrar_en(std::map<ClaveCara, FT_Face>& caras, const DatosFuente& d) {
    auto it = caras.find(ClaveCara{d.bytes.data(), d.indice_cara});
    if (it == caras.end()) return;
    if (it->second) FT_Done_Face(it->second);
    caras.erase(it);
}

void cerrar_todas(std::map<ClaveCara, FT_Face>& caras) {
    for (auto& [clave, cara] : caras) {
        if (cara) FT_Done_Face(cara);
    }
    caras.clear();
}

bool usable(FcPattern* f) {
    FcBool color = FcFalse;
    if (FcPatternGetBool(f, FC_COLOR, 0, &color) == FcResultMatch && color) return false;  // bitmaps in colour
    FcBool escalable = FcTrue;
    if (FcPatternGetBool(f, FC_SCALABLE, 0, &escalable) == FcResultMatch && !escalable) return false;
    return true;
}

// Larger than any font; FreeType takes sizes as a signed 32-bit count.
constexpr uint64_t MAX_ARCHIVO_FUENTE = INT32_MAX / 2;

}  // namespace

struct CatalogoFuentes::Impl {
    // The caller's thread: the family's own faces.
    FT_Library ft = nullptr;
    std::map<ClaveCara, FT_Face> caras;

    // Written by the catalogue's thread before `listo`, only read after it.
    FcConfig* config = nullptr;
    FcFontSet* orden = nullptr;
    FcCharSet* todas = nullptr;  // what any usable font of `orden` draws
    std::atomic<bool> listo{false};

    // The catalogue's thread only: its FreeType, and the faces loaded now
    // (the same as `cargadas`, in no particular order).
    FT_Library ft_hilo = nullptr;
    std::map<ClaveCara, FT_Face> caras_hilo;
    std::vector<std::pair<int, DatosFuente>> vista;

    struct Cargada {
        int fuente;
        CaraSistema cara;
    };
    // Behind `m`, held for bookkeeping only.
    mutable std::mutex m;
    std::condition_variable trabajo;
    mutable std::condition_variable libre;
    bool parar = false, retenido = false;
    bool trabajando = true;                        // fontconfig's start, then a batch
    std::vector<char32_t> busquedas;               // asked, not looked up yet
    std::unordered_set<char32_t> pedidas;          // asked, not answered yet
    std::unordered_map<char32_t, int> respuestas;  // answered, not taken yet
    std::vector<int> cargas;                       // faces asked again
    std::list<Cargada> cargadas;                   // the most recently asked for first
    std::vector<int> descartadas;                  // fonts whose file could not be used

    std::function<void()> aviso;
    std::thread hilo;

    bool ocupado() const { return trabajando || !busquedas.empty() || !cargas.empty(); }

    // Every scalable font of the system, in fontconfig's order for sans-serif.
    void iniciar() {
        config = FcInitLoadConfigAndFonts();
        if (!config) return;
        FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        if (!p) return;
        FcPatternAddBool(p, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(config, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult r;
        orden = FcFontSort(config, p, FcFalse, nullptr, &r);
        FcPatternDestroy(p);
        // One look-up tells a character that no font draws: most code points.
        todas = FcCharSetCreate();
        for (int i = 0; orden && todas && i < orden->nfont; ++i) {
            FcCharSet* cs = nullptr;
            if (!usable(orden->fonts[i]) ||
                FcPatternGetCharSet(orden->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch) {
                continue;
            }
            FcCharSetMerge(todas, cs, nullptr);
        }
    }

    bool tiene_hilo(const DatosFuente& d, char32_t c) {
        FT_Face f = cara_en(ft_hilo, caras_hilo, d);
        return f && FT_Get_Char_Index(f, c) != 0;
    }

    void descartar(int i) {
        std::lock_guard<std::mutex> l(m);
        descartadas.push_back(i);
    }

    // The face of font `i`, read in on this thread and mapped while a copy
    // of it lives: ImGui and FreeType read it where it lies.
    std::optional<DatosFuente> cargar(int i) {
        {
            std::lock_guard<std::mutex> l(m);
            for (auto it = cargadas.begin(); it != cargadas.end(); ++it) {
                if (it->fuente != i) continue;
                cargadas.splice(cargadas.begin(), cargadas, it);
                return cargadas.front().cara.datos;
            }
            if (std::find(descartadas.begin(), descartadas.end(), i) != descartadas.end()) return std::nullopt;
        }
        FcChar8* archivo = nullptr;
        if (!orden || i < 0 || i >= orden->nfont ||
            FcPatternGetString(orden->fonts[i], FC_FILE, 0, &archivo) != FcResultMatch || !archivo) {
            descartar(i);
            return std::nullopt;
        }
        int indice = 0;
        FcPatternGetInteger(orden->fonts[i], FC_INDEX, 0, &indice);
        const std::string ruta(reinterpret_cast<const char*>(archivo));
        // Non-blocking and regular files only: a FIFO or a device named as a font holds nothing up.
        Resultado<ArchivoLectura> f = ArchivoLectura::abrir(ruta);
        Resultado<procesos::Mapeo> mapa = f.ok() && f.valor().regular().ok()
                                              ? procesos::mapear_archivo(f.valor().descriptor(), MAX_ARCHIVO_FUENTE)
                                              : Resultado<procesos::Mapeo>(Fallo{"unusable"});
        if (!mapa.ok() || mapa.valor().tamano() == 0) {
            descartar(i);
            return std::nullopt;
        }
        auto mapeo = std::make_shared<const procesos::Mapeo>(std::move(mapa).valor());
        DatosFuente d{{mapeo->datos(), mapeo->tamano()}, indice};
        if (!cara_en(ft_hilo, caras_hilo, d)) {
            cerrar_en(caras_hilo, d);
            descartar(i);
            return std::nullopt;
        }
        std::vector<DatosFuente> idas;
        {
            std::lock_guard<std::mutex> l(m);
            cargadas.push_front(
                Cargada{i, CaraSistema{ruta + "#" + std::to_string(indice), d, std::move(mapeo), i}});
            while (cargadas.size() > MAX_CARAS_CARGADAS) {
                // An atlas that still bakes from it keeps its own copy, and so the mapping.
                idas.push_back(cargadas.back().cara.datos);
                cargadas.pop_back();
            }
        }
        vista.emplace_back(i, d);
        for (const DatosFuente& x : idas) {
            cerrar_en(caras_hilo, x);
            std::erase_if(vista, [&](const auto& v) { return v.second == x; });
        }
        return d;
    }

    int buscar(char32_t c) {
        if (!orden || !todas || !FcCharSetHasChar(todas, c)) return NINGUNA;
        for (const auto& [fuente, datos] : vista) {
            if (tiene_hilo(datos, c)) return fuente;
        }
        for (int i = 0; i < orden->nfont; ++i) {
            FcPattern* f = orden->fonts[i];
            FcCharSet* cs = nullptr;
            if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, c)) continue;
            if (!usable(f)) continue;
            const std::optional<DatosFuente> d = cargar(i);
            if (d && tiene_hilo(*d, c)) return i;
        }
        return NINGUNA;
    }

    void trabajar() {
        {
            std::unique_lock<std::mutex> l(m);
            trabajo.wait(l, [&] { return parar || !retenido; });
            if (parar) return;
        }
        iniciar();
        for (bool primero = true;; primero = false) {
            std::vector<char32_t> lote;
            std::vector<int> caras_lote;
            {
                std::unique_lock<std::mutex> l(m);
                if (primero) listo.store(true, std::memory_order_release);
                trabajando = false;
                libre.notify_all();
                trabajo.wait(l, [&] { return parar || (!retenido && (!busquedas.empty() || !cargas.empty())); });
                if (parar) return;
                trabajando = true;
                lote.swap(busquedas);
                caras_lote.swap(cargas);
            }
            std::vector<std::pair<char32_t, int>> halladas;
            halladas.reserve(lote.size());
            for (char32_t c : lote) halladas.emplace_back(c, buscar(c));
            for (int i : caras_lote) cargar(i);
            {
                std::lock_guard<std::mutex> l(m);
                // Answers nobody came back for (the text left the screen) go
                // past a bound; asked again, they come back.
                if (respuestas.size() > (size_t{1} << 16)) respuestas.clear();
                for (const auto& [c, f] : halladas) {
                    respuestas[c] = f;
                    pedidas.erase(c);
                }
            }
            if (aviso) aviso();
        }
    }
};

CatalogoFuentes::CatalogoFuentes(std::function<void()> aviso) : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->ft) != 0) impl_->ft = nullptr;
    if (FT_Init_FreeType(&impl_->ft_hilo) != 0) impl_->ft_hilo = nullptr;
    impl_->aviso = std::move(aviso);
    impl_->hilo = std::thread([i = impl_.get()] { i->trabajar(); });
}

CatalogoFuentes::~CatalogoFuentes() {
    {
        std::lock_guard<std::mutex> l(impl_->m);
        impl_->parar = true;
        impl_->trabajo.notify_all();
    }
    impl_->hilo.join();
    cerrar_todas(impl_->caras);
    cerrar_todas(impl_->caras_hilo);
    if (impl_->ft) FT_Done_FreeType(impl_->ft);
    if (impl_->ft_hilo) FT_Done_FreeType(impl_->ft_hilo);
    if (impl_->todas) FcCharSetDestroy(impl_->todas);
    if (impl_->orden) FcFontSetDestroy(impl_->orden);
    if (impl_->config) FcConfigDestroy(impl_->config);
    // The atlas that read the mappings went with the GUI context, before its catalogue.
}

bool CatalogoFuentes::tiene(const std::vector<DatosFuente>& caras, char32_t c) {
    for (const DatosFuente& d : caras) {
        FT_Face f = cara_en(impl_->ft, impl_->caras, d);
        if (f && FT_Get_Char_Index(f, c) != 0) return true;
    }
    return false;
}

int CatalogoFuentes::fuente_sistema(char32_t c) {
    Impl& x = *impl_;
    if (x.listo.load(std::memory_order_acquire) && (!x.todas || !FcCharSetHasChar(x.todas, c))) return NINGUNA;
    std::lock_guard<std::mutex> l(x.m);
    if (auto it = x.respuestas.find(c); it != x.respuestas.end()) {
        const int f = it->second;
        x.respuestas.erase(it);
        return f;
    }
    if (x.pedidas.insert(c).second) {
        x.busquedas.push_back(c);
        x.trabajo.notify_one();
    }
    return PENDIENTE;
}

CatalogoFuentes::Estado CatalogoFuentes::cara_sistema(int fuente, CaraSistema& cara) {
    Impl& x = *impl_;
    std::lock_guard<std::mutex> l(x.m);
    for (auto it = x.cargadas.begin(); it != x.cargadas.end(); ++it) {
        if (it->fuente != fuente) continue;
        x.cargadas.splice(x.cargadas.begin(), x.cargadas, it);
        cara = it->cara;
        return Estado::lista;
    }
    if (std::find(x.descartadas.begin(), x.descartadas.end(), fuente) != x.descartadas.end()) return Estado::perdida;
    if (x.listo.load(std::memory_order_acquire) && (!x.orden || fuente < 0 || fuente >= x.orden->nfont)) {
        return Estado::perdida;
    }
    if (std::find(x.cargas.begin(), x.cargas.end(), fuente) == x.cargas.end()) {
        x.cargas.push_back(fuente);
        x.trabajo.notify_one();
    }
    return Estado::pendiente;
}

bool CatalogoFuentes::ocupado() const {
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->ocupado();
}

void CatalogoFuentes::esperar_libre() const {
    std::unique_lock<std::mutex> l(impl_->m);
    impl_->libre.wait(l, [&] { return !impl_->ocupado(); });
}

void CatalogoFuentes::retener(bool retener) {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->retenido = retener;
    impl_->trabajo.notify_all();
}

}  // namespace talmira::gui
