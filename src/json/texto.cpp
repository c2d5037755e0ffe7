#include "json/texto.h"

#include <unicode/uchar.h>

#include "comun/utf8.h"

#include <charconv>
#include <cmath>

namespace talmira::json {

namespace {

bool se_escapa(uint32_t cp) {
    // The plain space is a space separator too, yet stays unescaped; other space separators are
    // escaped.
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

}  // namespace

std::string cita_cadena(std::string_view texto) {
    std::string r;
    r.reserve(texto.size() + 2);
    r.push_back('"');
    auto* s = reinterpret_cast<const unsigned char*>(texto.data());
    size_t n = texto.size(), i = 0;
    while (i < n) {
        const CaracterUtf8 car = siguiente_utf8(s + i, n - i);
        const size_t l = car.largo;
        if (!car.valido) {  // not reached for valid text; keep the bytes visible
            r.append("\xEF\xBF\xBD");
            i += l;
            continue;
        }
        const uint32_t cp = car.punto;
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
    // Taken from the sign bit, so -0.0 counts as negative and texto_flotante prints -0.0.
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
    // Digits before the 'e' with the point dropped: 12.5 prints as "1.25e+01", giving digits 125.
    for (; p < fin && *p != 'e'; ++p) {
        if (*p != '.') d.digitos[d.n++] = *p;
    }
    // A '+' is skipped because from_chars takes only '-'; "e+01" gives exp10 1, so k is 2.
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
    // Whole numbers up to 16 digits: 20 has digits 2 and k 2, giving 20.0.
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
