#include "json/texto.h"

#include <unicode/uchar.h>

#include "comun/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace talmira::json {

namespace {

// Length of the well-formed sequence at s[i], or 0 when it is ill-formed; in
// that case `consumidos` holds the length of its maximal subpart (at least 1).
size_t secuencia_utf8(const unsigned char* s, size_t n, size_t i, size_t& consumidos) {
    unsigned char b0 = s[i];
    if (b0 < 0x80) return 1;
    size_t largo;
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        largo = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        largo = 3;
        if (b0 == 0xE0) min2 = 0xA0;
        if (b0 == 0xED) max2 = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        largo = 4;
        if (b0 == 0xF0) min2 = 0x90;
        if (b0 == 0xF4) max2 = 0x8F;
    } else {
        consumidos = 1;
        return 0;
    }
    size_t j = 1;
    for (; j < largo; ++j) {
        if (i + j >= n) break;
        unsigned char b = s[i + j];
        unsigned char lo = j == 1 ? min2 : 0x80, hi = j == 1 ? max2 : 0xBF;
        if (b < lo || b > hi) break;
    }
    if (j == largo) return largo;
    consumidos = j;
    return 0;
}

}  // namespace

bool es_utf8_valido(std::string_view bytes) {
    auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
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
        size_t c = 0;
        size_t l = secuencia_utf8(s, n, i, c);
        if (l == 0) return false;
        i += l;
    }
    return true;
}

void agregar_utf8_con_reemplazo(std::string& destino, std::string_view bytes) {
    auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0, tramo = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        size_t c = 0;
        size_t l = secuencia_utf8(s, n, i, c);
        if (l) {
            i += l;
            continue;
        }
        destino.append(bytes.data() + tramo, i - tramo);
        destino.append("\xEF\xBF\xBD");
        i += c;
        tramo = i;
    }
    destino.append(bytes.data() + tramo, n - tramo);
}

std::string utf8_con_reemplazo(std::string_view bytes) {
    std::string r;
    r.reserve(bytes.size());
    agregar_utf8_con_reemplazo(r, bytes);
    return r;
}

namespace {

bool se_escapa(uint32_t cp) {
    if (cp == 0x20) return false;
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND)) return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR:          // Cc
        case U_FORMAT_CHAR:           // Cf
        case U_SURROGATE:             // Cs
        case U_PRIVATE_USE_CHAR:      // Co
        case U_UNASSIGNED:            // Cn
        case U_LINE_SEPARATOR:        // Zl
        case U_PARAGRAPH_SEPARATOR:   // Zp
        case U_SPACE_SEPARATOR:       // Zs
            return true;
        default:
            return false;
    }
}

uint32_t decodificar(const unsigned char* s, size_t largo) {
    switch (largo) {
        case 1: return s[0];
        case 2: return (uint32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        case 3: return (uint32_t(s[0] & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        default:
            return (uint32_t(s[0] & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) |
                   (uint32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    }
}

}  // namespace

std::string cita_cadena(std::string_view texto) {
    std::string r;
    r.reserve(texto.size() + 2);
    r.push_back('"');
    auto* s = reinterpret_cast<const unsigned char*>(texto.data());
    size_t n = texto.size(), i = 0;
    while (i < n) {
        size_t c = 0;
        size_t l = secuencia_utf8(s, n, i, c);
        if (l == 0) {  // not reached for valid text; keep the bytes visible
            r.append("\xEF\xBF\xBD");
            i += c;
            continue;
        }
        uint32_t cp = decodificar(s + i, l);
        switch (cp) {
            case '"': r.append("\\\""); break;
            case '\\': r.append("\\\\"); break;
            case 0: r.append("\\0"); break;
            case '\t': r.append("\\t"); break;
            case '\r': r.append("\\r"); break;
            case '\n': r.append("\\n"); break;
            default:
                if (se_escapa(cp)) {
                    char hex[16];
                    auto fin = std::to_chars(hex, hex + sizeof hex, cp, 16).ptr;
                    r.append("\\u{");
                    r.append(hex, fin);
                    r.push_back('}');
                } else {
                    r.append(texto.data() + i, l);
                }
        }
        i += l;
    }
    r.push_back('"');
    return r;
}

DigitosCortos digitos_cortos(double valor) {
    DigitosCortos d;
    d.negativo = std::signbit(valor);
    if (valor == 0) {
        d.digitos[0] = '0';
        d.n = 1;
        d.k = 1;
        return d;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e±x
    char buf[64];
    auto fin = std::to_chars(buf, buf + sizeof buf, valor < 0 ? -valor : valor,
                             std::chars_format::scientific).ptr;
    const char* p = buf;
    int exp10 = 0;
    for (; p < fin && *p != 'e'; ++p) {
        if (*p != '.') d.digitos[d.n++] = *p;
    }
    if (p < fin) std::from_chars(p + 1 + (p[1] == '+'), fin, exp10);
    while (d.n > 1 && d.digitos[d.n - 1] == '0') --d.n;
    d.k = exp10 + 1;
    return d;
}

std::string texto_flotante(double valor) {
    if (std::isnan(valor)) return "NaN";
    if (std::isinf(valor)) return valor < 0 ? "-inf" : "inf";
    DigitosCortos d = digitos_cortos(valor);
    std::string r;
    if (d.negativo) r.push_back('-');
    if (valor == 0) {
        r.append("0.0");
        return r;
    }
    int n = d.n, k = d.k;
    std::string_view dig(d.digitos, static_cast<size_t>(n));
    if (k >= n && k <= 16) {
        r.append(dig);
        r.append(static_cast<size_t>(k - n), '0');
        r.append(".0");
    } else if (k > 0 && k <= 16) {
        r.append(dig.substr(0, static_cast<size_t>(k)));
        r.push_back('.');
        r.append(dig.substr(static_cast<size_t>(k)));
    } else if (k > -5 && k <= 0) {
        r.append("0.");
        r.append(static_cast<size_t>(-k), '0');
        r.append(dig);
    } else {
        r.push_back(dig[0]);
        if (n > 1) {
            r.push_back('.');
            r.append(dig.substr(1));
        }
        r.push_back('e');
        r.append(std::to_string(k - 1));
    }
    return r;
}

}  // namespace talmira::json
