#pragma once
// Font definitions of the GUI layer: named faces (bytes that stay where they
// lie) and families, each an ordered list of face names whose later faces fill
// the characters that the earlier ones lack.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImFontAtlas;
struct ImFont;

namespace talmira::gui {

// The faces built into the program (plataforma/gui/CMakeLists.txt assembles them in).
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

// A face found among the system's fonts: its file stays mapped as long as
// a copy of it lives (the catalogue's, or an atlas's that bakes from it).
struct CaraSistema {
    std::string nombre;  // file and face index
    DatosFuente datos;
    std::shared_ptr<const void> mapeo;
    int fuente = -1;  // its place in the catalogue's order
};

// What the texts on screen need beyond the fixed ranges, for the
// proportional family: characters of the 16-bit range, characters beyond it
// at their private code points, and the system's faces that draw some of
// them, each with its own characters (the family's own faces take the rest).
struct CaracteresExtra {
    std::vector<uint16_t> bmp;  // sorted: all of them, whichever face draws them
    std::vector<Suplementario> suplementarios;
    std::vector<CaraSistema> caras;
    std::vector<std::vector<uint16_t>> bmp_de_cara;  // beside `caras`, sorted
};

// Clears `atlas` and bakes every family at every size in pixels, with the
// FreeType builder; the supplementary characters get their glyphs from the
// first face of the family that has them. False when ImGui could not build
// or the texture would be taller or wider than `lado_maximo` pixels.
bool construir_atlas(ImFontAtlas& atlas, const DefinicionesFuentes& definiciones,
                     const std::vector<int>& tamanos_px, std::vector<FuenteAtlas>& resultado,
                     const CaracteresExtra& extra = {}, int lado_maximo = 1 << 30);

// Pixels of atlas that the families at these sizes would take at least:
// cheap, to rule out sizes that cannot fit before trying to build them.
double superficie_estimada(const DefinicionesFuentes& definiciones, const std::vector<int>& tamanos_px,
                           const CaracteresExtra& extra);

// Which face draws a character: the faces of a family first, then the
// system's fonts through fontconfig (scalable, not colour bitmaps).
//
// The system's fonts are the work of a thread of the catalogue's own, started
// with it: fontconfig's start, each look-up and each face's file (opened,
// mapped and read in there). The caller's thread never waits for it: what is
// not known yet is told as pending and asked of that thread, and `aviso` runs
// on it once some of what was asked is ready. Its state is behind a lock of
// its own, held for bookkeeping only and with nothing taken inside it.
class CatalogoFuentes {
public:
    explicit CatalogoFuentes(std::function<void()> aviso = {});
    ~CatalogoFuentes();  // waits for the face being read, if any
    CatalogoFuentes(const CatalogoFuentes&) = delete;
    CatalogoFuentes& operator=(const CatalogoFuentes&) = delete;

    static constexpr int NINGUNA = -1;    // no system font draws it
    static constexpr int PENDIENTE = -2;  // asked of the catalogue's thread

    // True when one of `caras` has a glyph for `c`.
    bool tiene(const std::vector<DatosFuente>& caras, char32_t c);
    // The system font that draws `c`, as its place in fontconfig's order for
    // sans-serif, its face loaded; NINGUNA or PENDIENTE.
    int fuente_sistema(char32_t c);
    enum class Estado { lista, pendiente, perdida };
    // The face of such a font into `cara`; pending while it is read again
    // after it was let go, lost when its file cannot be used.
    Estado cara_sistema(int fuente, CaraSistema& cara);

    // Tests only: true while asked work is not done; waits until it is
    // done; while held, the thread starts no work.
    bool ocupado() const;
    void esperar_libre() const;
    void retener(bool retener);

    // Faces in one atlas at most, and faces the catalogue keeps loaded
    // (the least recently asked for is let go first).
    static constexpr size_t MAX_CARAS_SISTEMA = 24;
    static constexpr size_t MAX_CARAS_CARGADAS = 32;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// `texto` with the supplementary characters of SUPLEMENTARIOS replaced, into
// `destino` (its room reused); false, with `destino` untouched, when there is
// nothing to replace, so that the common text reaches ImGui without a copy.
bool reemplazar_suplementarios(std::string_view texto, std::string& destino);
// The same with a table of its own; characters not in it pass unchanged.
bool reemplazar_suplementarios(std::string_view texto, std::string& destino,
                               std::span<const Suplementario> tabla);

}  // namespace talmira::gui
