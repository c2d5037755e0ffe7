#pragma once
// Font definitions of the GUI layer: named faces (bytes that stay where they
// lie) and families, each an ordered list of face names whose later faces fill
// the characters that the earlier ones lack.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImFontAtlas;
struct ImFont;

namespace talmira::gui {

// The faces built into the program (see gui.cmake).
std::span<const uint8_t> fuente_regular();   // Noto Sans Regular
std::span<const uint8_t> fuente_negrita();   // Noto Sans Bold
std::span<const uint8_t> fuente_simbolos();  // Symbola

inline constexpr std::string_view FAMILIA_PROPORCIONAL = "Proporcional";
inline constexpr std::string_view NOMBRE_REGULAR = "NotoSans-Regular";
inline constexpr std::string_view NOMBRE_SIMBOLOS = "Symbola";

struct DatosFuente {
    std::span<const uint8_t> bytes;  // not copied, never freed
    int indice_cara = 0;
    friend bool operator==(const DatosFuente& a, const DatosFuente& b) {
        return a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size() &&
               a.indice_cara == b.indice_cara;
    }
};

struct DefinicionesFuentes {
    std::map<std::string, DatosFuente, std::less<>> fuentes;
    std::map<std::string, std::vector<std::string>, std::less<>> familias;

    // The layer's own: Noto Sans Regular, then Symbola, as the proportional family.
    static DefinicionesFuentes por_defecto();
    friend bool operator==(const DefinicionesFuentes&, const DefinicionesFuentes&) = default;
};

// ImGui's characters are 16 bits wide: characters beyond U+FFFF that the
// display shows are moved to private-use code points before text reaches it.
struct Suplementario {
    char32_t original;
    char16_t privado;
};
inline constexpr Suplementario SUPLEMENTARIOS[] = {{U'\U0001F4DD', u'\uE000'}};  // memo

// The ranges baked for every face: Basic Latin, Latin-1, Latin Extended-A,
// general punctuation, currency symbols, letterlike symbols, the replacement
// character, and the bill's symbols.
const uint16_t* rangos_glifos();

struct FuenteAtlas {
    std::string familia;
    int px;
    ImFont* fuente;
};

// Clears `atlas` and bakes every family at every size in pixels, with the
// FreeType builder; the supplementary characters get their glyphs from the
// first face of the family that has them. False when ImGui could not build.
bool construir_atlas(ImFontAtlas& atlas, const DefinicionesFuentes& definiciones,
                     const std::vector<int>& tamanos_px, std::vector<FuenteAtlas>& resultado);

// `texto` with the supplementary characters replaced; empty view (and
// `destino` untouched) when there is nothing to replace.
bool reemplazar_suplementarios(std::string_view texto, std::string& destino);

}  // namespace talmira::gui
