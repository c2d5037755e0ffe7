#pragma once
// UTF-8 for every reader of text in the program: the JSON reader, the frame's
// check of its method, the lossy copy of a body in messages and the GUI's
// look at the characters it must bake.
//
// One decoder serves them all so that they agree on where a bad sequence ends:
// it takes the longest prefix that could still have begun a character (the
// "maximal subpart" of Unicode's U+FFFD practice). The frame's "invalid utf-8
// sequence of N bytes" and the count of U+FFFD in a lossy copy both follow
// from it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace talmira {

// One step of decoding: a character, or an ill-formed subsequence.
struct CaracterUtf8 {
    char32_t punto = 0;     // the code point; 0 when ill-formed
    uint32_t largo = 1;     // bytes taken: 1 to 4, or the ill-formed subpart's 1 to 3
    bool valido = true;
    bool cortado = false;   // ill-formed only because the bytes end inside it
};

// The character at `s`, of which `n` (at least 1) bytes are available.
[[gnu::always_inline]] inline CaracterUtf8 siguiente_utf8(const unsigned char* s, size_t n) {
    CaracterUtf8 r;
    const unsigned char b0 = s[0];
    if (b0 < 0x80) {
        r.punto = b0;
        return r;
    }
    // The second byte's range rules out overlong forms (E0, F0), surrogates
    // (ED) and code points past U+10FFFF (F4).
    uint32_t largo;
    unsigned char min2 = 0x80, max2 = 0xBF;
    char32_t punto;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        largo = 2;
        punto = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        largo = 3;
        punto = b0 & 0x0F;
        if (b0 == 0xE0) min2 = 0xA0;
        if (b0 == 0xED) max2 = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        largo = 4;
        punto = b0 & 0x07;
        if (b0 == 0xF0) min2 = 0x90;
        if (b0 == 0xF4) max2 = 0x8F;
    } else {
        // 80..C1 and F5..FF never begin a character.
        r.valido = false;
        return r;
    }
    uint32_t j = 1;
    for (; j < largo; ++j) {
        if (j >= n) {
            r.valido = false;
            r.cortado = true;
            r.largo = j;
            return r;
        }
        const unsigned char b = s[j];
        if (b < (j == 1 ? min2 : 0x80) || b > (j == 1 ? max2 : 0xBF)) {
            r.valido = false;
            r.largo = j;
            return r;
        }
        punto = (punto << 6) | (b & 0x3F);
    }
    r.punto = punto;
    r.largo = largo;
    return r;
}

// Offset of the first ill-formed subsequence (left in `mal`), or npos.
inline size_t primer_error_utf8(std::string_view bytes, CaracterUtf8* mal = nullptr) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // ASCII runs, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const CaracterUtf8 c = siguiente_utf8(s + i, n - i);
        if (!c.valido) {
            if (mal) *mal = c;
            return i;
        }
        i += c.largo;
    }
    return std::string_view::npos;
}

inline bool es_utf8_valido(std::string_view bytes) { return primer_error_utf8(bytes) == std::string_view::npos; }

// `bytes` with every ill-formed subsequence replaced by U+FFFD.
inline void agregar_utf8_con_reemplazo(std::string& destino, std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0, tramo = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const CaracterUtf8 c = siguiente_utf8(s + i, n - i);
        if (!c.valido) {
            destino.append(bytes.data() + tramo, i - tramo);
            destino.append("\xEF\xBF\xBD");
            tramo = i + c.largo;
        }
        i += c.largo;
    }
    destino.append(bytes.data() + tramo, n - tramo);
}

inline std::string utf8_con_reemplazo(std::string_view bytes) {
    std::string r;
    r.reserve(bytes.size());
    agregar_utf8_con_reemplazo(r, bytes);
    return r;
}

// Appends a code point as UTF-8. The caller passes a scalar value: JSON
// escapes are paired into one before they come here.
inline void agregar_utf8(std::string& d, uint32_t cp) {
    if (cp < 0x80) {
        d.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        d.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        d.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        d.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        d.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        d.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace talmira
