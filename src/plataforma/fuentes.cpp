/*
 * Builds the GUI's font atlas from byte spans linked into the program and lets text show
 * characters above U+FFFF, which ImGui's 16-bit characters cannot hold. Each family's faces are
 * added to the atlas per size, the first as the base font and the rest merged into it. For every
 * entry of SUPLEMENTARIOS, FreeType rasterises the original character into a private-use glyph of
 * that base font. Once ImGui has built the atlas, those pixels are copied into its texture.
 * reemplazar_suplementarios rewrites text to the same private code points before it is drawn.
 */
#include "plataforma/fuentes.h"

#include "comun/utf8.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

extern "C" {
// Arrays and sizes linked in from outside the C++ sources; the accessors below wrap each pair in a
// span over memory that lives for the whole program.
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

// Puts the regular face before the symbol face, so the symbol face only supplies the characters
// the regular one lacks; the bold face is left out of these defaults.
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
    // Inclusive first/last pairs ended by a zero, as ImGui expects. Static, because ImGui keeps
    // this pointer in each font config and reads it when the atlas is built.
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
    // Index 0 means the face has no glyph for the character, so the caller moves on to the
    // family's next face.
    const FT_UInt indice = FT_Get_Char_Index(cara, c);
    if (indice == 0) return false;
    FT_Size_RequestRec pedido{};
    pedido.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    // FreeType sizes are 26.6 fixed point, so 16 px is requested as 1024.
    pedido.height = static_cast<FT_Long>(px) * 64;
    if (FT_Request_Size(cara, &pedido) != 0) return false;
    if (FT_Load_Glyph(cara, indice, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return false;
    if (FT_Render_Glyph(cara->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& mapa = cara->glyph->bitmap;
    g.ancho = static_cast<int>(mapa.width);
    g.alto = static_cast<int>(mapa.rows);
    g.arriba = cara->glyph->bitmap_top;
    izq = cara->glyph->bitmap_left;
    // The advance is also 26.6 and is rounded up: an advance of 650 gives 10.16, then 11 px.
    avance = std::ceil(static_cast<float>(cara->glyph->advance.x) / 64.0f);
    g.alfa.resize(static_cast<size_t>(g.ancho) * static_cast<size_t>(g.alto));
    for (int y = 0; y < g.alto; ++y) {
        // The copy goes row by row because the bitmap's pitch can be wider than its width.
        std::memcpy(&g.alfa[static_cast<size_t>(y) * static_cast<size_t>(g.ancho)],
                    mapa.buffer + static_cast<ptrdiff_t>(y) * mapa.pitch,
                    static_cast<size_t>(g.ancho));
    }
    // A glyph that renders with no pixels counts as missing, so the next face is tried.
    return g.ancho > 0 && g.alto > 0;
}

}  // namespace

bool reemplazar_suplementarios(std::string_view texto, std::string& destino) {
    // Every supplementary character starting with the 0xF0 lead byte lies in U+10000 to U+3FFFF.
    // Text without that byte is left untouched at no cost.
    if (texto.find('\xF0') == std::string_view::npos) return false;
    bool cambio = false;
    std::string salida;
    // Each replacement turns four bytes into the three of a private-use code point, so the output
    // never outgrows the input.
    salida.reserve(texto.size());
    size_t i = 0;
    while (i < texto.size()) {
        const auto b = static_cast<unsigned char>(texto[i]);
        if (b == 0xF0 && i + 3 < texto.size()) {
            // Joins the lead byte's low three bits with each continuation byte's low six. F0 9F 93
            // 9D gives 0x1F000 + 0x4C0 + 0x1D = U+1F4DD.
            const char32_t c = (static_cast<char32_t>(b & 0x07) << 18) |
                               (static_cast<char32_t>(static_cast<unsigned char>(texto[i + 1]) & 0x3F) << 12) |
                               (static_cast<char32_t>(static_cast<unsigned char>(texto[i + 2]) & 0x3F) << 6) |
                               static_cast<char32_t>(static_cast<unsigned char>(texto[i + 3]) & 0x3F);
            bool hecho = false;
            for (const Suplementario& s : SUPLEMENTARIOS) {
                if (s.original == c) {
                    agregar_utf8(salida, static_cast<uint32_t>(s.privado));
                    hecho = true;
                    break;
                }
            }
            if (hecho) {
                cambio = true;
                i += 4;
                continue;
            }
        }
        // Bytes of characters that are not in the table are copied unchanged, one at a time.
        salida.push_back(texto[i]);
        ++i;
    }
    if (cambio) destino = std::move(salida);
    return cambio;
}

bool construir_atlas(ImFontAtlas& atlas, const DefinicionesFuentes& definiciones,
                     const std::vector<int>& tamanos_px, std::vector<FuenteAtlas>& resultado) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    resultado.clear();

    FT_Library ft = nullptr;
    // If FreeType cannot start, ft stays null and cara_de returns null. The atlas is still built,
    // only without the supplementary glyphs.
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
    std::map<std::string, FT_Face, std::less<>> caras;
    auto cara_de = [&](const std::string& nombre, const DatosFuente& d) -> FT_Face {
        if (!ft) return nullptr;
        auto it = caras.find(nombre);
        if (it != caras.end()) return it->second;
        FT_Face c = nullptr;
        if (FT_New_Memory_Face(ft, d.bytes.data(), static_cast<FT_Long>(d.bytes.size()),
                               d.indice_cara, &c) != 0) {
            c = nullptr;
        }
        // A face that failed to load is stored as null too, so it is not tried again for each
        // size.
        caras.emplace(nombre, c);
        return c;
    };

    // The proportional family first: its first size is ImGui's default font.
    std::vector<const std::string*> orden;
    // The map iterates in name order, so the other families follow in that order.
    for (const auto& [nombre, lista] : definiciones.familias) {
        if (nombre == FAMILIA_PROPORCIONAL) orden.insert(orden.begin(), &nombre);
        else orden.push_back(&nombre);
    }

    std::vector<GlifoPropio> propios;
    for (const std::string* familia : orden) {
        std::vector<std::pair<const std::string*, const DatosFuente*>> caras_familia;
        for (const std::string& n : definiciones.familias.find(*familia)->second) {
            auto it = definiciones.fuentes.find(n);
            if (it != definiciones.fuentes.end() && !it->second.bytes.empty()) {
                caras_familia.emplace_back(&it->first, &it->second);
            }
        }
        if (caras_familia.empty()) continue;
        for (int px : tamanos_px) {
            ImFont* base = nullptr;
            for (const auto& [nombre, datos] : caras_familia) {
                ImFontConfig cfg;
                // The atlas must not free the bytes, since the spans point at memory that lives
                // for the whole program.
                cfg.FontData = const_cast<uint8_t*>(datos->bytes.data());
                cfg.FontDataSize = static_cast<int>(datos->bytes.size());
                cfg.FontDataOwnedByAtlas = false;
                cfg.FontNo = datos->indice_cara;
                cfg.SizePixels = static_cast<float>(px);
                cfg.GlyphRanges = rangos_glifos();
                // Only the first face added at this size becomes the base font; each later face is
                // merged into it.
                cfg.MergeMode = base != nullptr;
                const std::string nombre_cfg = *nombre + " " + std::to_string(px) + "px";
                // At most sizeof Name - 1 bytes are copied, so the zero left by ImFontConfig's
                // constructor still ends the string.
                std::memcpy(cfg.Name, nombre_cfg.data(),
                            std::min(nombre_cfg.size(), sizeof cfg.Name - 1));
                ImFont* f = atlas.AddFont(&cfg);
                if (!base) base = f;
            }
            resultado.push_back(FuenteAtlas{*familia, px, base});
            for (const Suplementario& s : SUPLEMENTARIOS) {
                for (const auto& [nombre, datos] : caras_familia) {
                    FT_Face cara = cara_de(*nombre, *datos);
                    if (!cara) continue;
                    GlifoPropio g{base, static_cast<ImWchar>(s.privado), -1, 0, 0, 0, {}};
                    float avance = 0;
                    int izq = 0;
                    if (!rasterizar(cara, px, s.original, g, avance, izq)) continue;
                    g.rect = atlas.AddCustomRectFontGlyph(base, g.punto, g.ancho, g.alto, avance,
                                                          ImVec2(static_cast<float>(izq), 0));
                    propios.push_back(std::move(g));
                    // The first face of the family that renders the character wins; later faces
                    // are not asked.
                    break;
                }
            }
        }
    }
    // The FreeType faces here only served the private glyphs, whose pixels are already stored in
    // propios; ImGui's builder opens its own.
    for (auto& [nombre, cara] : caras) {
        if (cara) FT_Done_Face(cara);
    }
    if (ft) FT_Done_FreeType(ft);

    if (resultado.empty() || !atlas.Build()) return false;

    unsigned char* rgba = nullptr;
    int ancho_tex = 0, alto_tex = 0;
    atlas.GetTexDataAsRGBA32(&rgba, &ancho_tex, &alto_tex);
    for (const GlifoPropio& g : propios) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(g.rect);
        // A rectangle the packer could not place has no position in the texture and gets no
        // pixels.
        if (!r->IsPacked()) continue;
        for (int y = 0; y < g.alto; ++y) {
            for (int x = 0; x < g.ancho; ++x) {
                const uint8_t a = g.alfa[static_cast<size_t>(y * g.ancho + x)];
                // Texture offset of pixel (x, y) of the rectangle, in pixels, row by row across
                // the whole texture width.
                const size_t i = static_cast<size_t>((r->Y + y) * ancho_tex + r->X + x);
                reinterpret_cast<ImU32*>(rgba)[i] = IM_COL32(255, 255, 255, a);
                // The alpha-only texture exists only if it was asked for, so it is updated only
                // when present.
                if (atlas.TexPixelsAlpha8) atlas.TexPixelsAlpha8[i] = a;
            }
        }
        // The builder placed it at the line's top; move it onto the baseline.
        for (int i = 0; i < g.fuente->Glyphs.Size; ++i) {
            ImFontGlyph& glifo = g.fuente->Glyphs[i];
            if (glifo.Codepoint != g.punto) continue;
            // The rounded ascent minus the bitmap's top gives the glyph's top. Ascent 15.2 and top
            // 12 give Y0 = 3, and a height of 14 then gives Y1 = 17.
            glifo.Y0 = std::round(g.fuente->Ascent) - static_cast<float>(g.arriba);
            glifo.Y1 = glifo.Y0 + static_cast<float>(g.alto);
        }
    }
    return true;
}

}  // namespace talmira::gui
