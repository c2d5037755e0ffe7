#include "plataforma/gui/fuentes.h"

#include "comun/utf8.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <list>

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

// A mapped font file, unmapped with the last face that reads it.
std::shared_ptr<const void> mapear(const std::string& archivo, size_t& tam) {
    const int fd = open(archivo.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    void* m = MAP_FAILED;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (INT32_MAX / 2)) {
        m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    if (fd >= 0) close(fd);
    if (m == MAP_FAILED) return nullptr;
    tam = static_cast<size_t>(st.st_size);
    return std::shared_ptr<const void>(m, [tam](const void* p) { munmap(const_cast<void*>(p), tam); });
}

}  // namespace

struct CatalogoFuentes::Impl {
    FT_Library ft = nullptr;
    std::map<std::pair<const uint8_t*, int>, FT_Face> caras;
    bool fc_listo = false;
    FcConfig* config = nullptr;  // our own, freed with the catalogue
    FcFontSet* orden = nullptr;
    FcCharSet* todas = nullptr;  // what any usable font of `orden` draws
    struct Cargada {
        int fuente;
        CaraSistema cara;
    };
    std::list<Cargada> cargadas;           // the most recently asked for first
    std::vector<int> descartadas;          // fonts whose file could not be used

    FT_Face cara(const DatosFuente& d) {
        const auto clave = std::make_pair(d.bytes.data(), d.indice_cara);
        auto it = caras.find(clave);
        if (it != caras.end()) return it->second;
        return caras.emplace(clave, abrir_cara(ft, d)).first->second;
    }

    void cerrar(const DatosFuente& d) {
        auto it = caras.find(std::make_pair(d.bytes.data(), d.indice_cara));
        if (it == caras.end()) return;
        if (it->second) FT_Done_Face(it->second);
        caras.erase(it);
    }

    bool tiene(const DatosFuente& d, char32_t c) {
        FT_Face f = cara(d);
        return f && FT_Get_Char_Index(f, c) != 0;
    }

    static bool usable(FcPattern* f) {
        FcBool color = FcFalse;
        if (FcPatternGetBool(f, FC_COLOR, 0, &color) == FcResultMatch && color) return false;  // bitmaps in colour
        FcBool escalable = FcTrue;
        if (FcPatternGetBool(f, FC_SCALABLE, 0, &escalable) == FcResultMatch && !escalable) return false;
        return true;
    }

    // Every scalable font of the system, in fontconfig's order for sans-serif.
    FcFontSet* fuentes() {
        if (fc_listo) return orden;
        fc_listo = true;
        config = FcInitLoadConfigAndFonts();
        if (!config) return nullptr;
        FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        if (!p) return nullptr;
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
        return orden;
    }

    // The face of font `i`, mapped while a copy of it lives: ImGui and
    // FreeType read it where it lies.
    const CaraSistema* cargar(int i) {
        for (auto it = cargadas.begin(); it != cargadas.end(); ++it) {
            if (it->fuente != i) continue;
            cargadas.splice(cargadas.begin(), cargadas, it);
            return &cargadas.front().cara;
        }
        if (!orden || i < 0 || i >= orden->nfont) return nullptr;
        if (std::find(descartadas.begin(), descartadas.end(), i) != descartadas.end()) return nullptr;
        FcChar8* archivo = nullptr;
        if (FcPatternGetString(orden->fonts[i], FC_FILE, 0, &archivo) != FcResultMatch || !archivo) {
            descartadas.push_back(i);
            return nullptr;
        }
        int indice = 0;
        FcPatternGetInteger(orden->fonts[i], FC_INDEX, 0, &indice);
        const std::string ruta(reinterpret_cast<const char*>(archivo));
        size_t tam = 0;
        std::shared_ptr<const void> mapeo = mapear(ruta, tam);
        if (!mapeo) {
            descartadas.push_back(i);
            return nullptr;
        }
        DatosFuente d{{static_cast<const uint8_t*>(mapeo.get()), tam}, indice};
        if (!cara(d)) {
            cerrar(d);
            descartadas.push_back(i);
            return nullptr;
        }
        cargadas.push_front(Cargada{i, CaraSistema{ruta + "#" + std::to_string(indice), d, std::move(mapeo)}});
        while (cargadas.size() > MAX_CARAS_CARGADAS) {
            // An atlas that still bakes from it keeps its own copy, and so the mapping.
            cerrar(cargadas.back().cara.datos);
            cargadas.pop_back();
        }
        return &cargadas.front().cara;
    }
};

CatalogoFuentes::CatalogoFuentes() : impl_(new Impl) {
    if (FT_Init_FreeType(&impl_->ft) != 0) impl_->ft = nullptr;
}

CatalogoFuentes::~CatalogoFuentes() {
    for (auto& [clave, cara] : impl_->caras) {
        if (cara) FT_Done_Face(cara);
    }
    if (impl_->ft) FT_Done_FreeType(impl_->ft);
    if (impl_->todas) FcCharSetDestroy(impl_->todas);
    if (impl_->orden) FcFontSetDestroy(impl_->orden);
    if (impl_->config) FcConfigDestroy(impl_->config);
    // The atlas that read them went with the GUI context, before its catalogue.
    delete impl_;
}

bool CatalogoFuentes::tiene(const std::vector<DatosFuente>& caras, char32_t c) {
    for (const DatosFuente& d : caras) {
        if (impl_->tiene(d, c)) return true;
    }
    return false;
}

int CatalogoFuentes::fuente_sistema(char32_t c) {
    FcFontSet* fuentes = impl_->fuentes();
    if (!fuentes || !impl_->todas || !FcCharSetHasChar(impl_->todas, c)) return -1;
    for (const Impl::Cargada& x : impl_->cargadas) {
        if (impl_->tiene(x.cara.datos, c)) return x.fuente;
    }
    for (int i = 0; i < fuentes->nfont; ++i) {
        FcPattern* f = fuentes->fonts[i];
        FcCharSet* cs = nullptr;
        if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, c)) continue;
        if (!Impl::usable(f)) continue;
        const CaraSistema* cara = impl_->cargar(i);
        if (cara && impl_->tiene(cara->datos, c)) return i;
    }
    return -1;
}

std::optional<CaraSistema> CatalogoFuentes::cara_sistema(int fuente) {
    impl_->fuentes();
    const CaraSistema* c = impl_->cargar(fuente);
    if (!c) return std::nullopt;
    return *c;
}

}  // namespace talmira::gui
