/*
 * Reads JSON from the buffer s_ of n_ bytes at offset pos_, either into typed values (strings,
 * booleans, integers, floats) or by skipping whole values, and records the first failure through
 * fallar as a message, a flag for whether a position applies, and a byte offset that posicion_de
 * turns into line and column only when the text is asked for. Strings are scanned with
 * buscar_especial: without escapes the result is a view into the input, with escapes it is built
 * in borrador_, and UTF-8 is checked only when a high byte or an escape was seen. Numbers share
 * one template that either classifies the token as natural, negative integer or real, or only
 * passes over it; a real's double is parsed from the token text on demand. Skipping walks nested
 * containers with an explicit stack in pila_ instead of recursion.
 */
#include "json/lector.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comun/utf8.h"
#include "json/texto.h"

namespace talmira::json {

// Gives the fixed English text for each syntax code; these are the words that end up in mensaje_.
const char* mensaje_sintaxis(Sintaxis s) {
    switch (s) {
        case Sintaxis::EofValor: return "EOF while parsing a value";
        case Sintaxis::EofLista: return "EOF while parsing a list";
        case Sintaxis::EofObjeto: return "EOF while parsing an object";
        case Sintaxis::EofCadena: return "EOF while parsing a string";
        case Sintaxis::EsperabaDosPuntos: return "expected `:`";
        case Sintaxis::EsperabaComaOCorchete: return "expected `,` or `]`";
        case Sintaxis::EsperabaComaOLlave: return "expected `,` or `}`";
        case Sintaxis::EsperabaIdent: return "expected ident";
        case Sintaxis::EsperabaValor: return "expected value";
        case Sintaxis::EscapeInvalido: return "invalid escape";
        case Sintaxis::NumeroInvalido: return "invalid number";
        case Sintaxis::NumeroFueraDeRango: return "number out of range";
        case Sintaxis::PuntoCodigoInvalido: return "invalid unicode code point";
        case Sintaxis::CaracterControl:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case Sintaxis::ClaveNoCadena: return "key must be a string";
        case Sintaxis::SustitutoSolitario: return "lone leading surrogate in hex escape";
        case Sintaxis::FinEscapeHex: return "unexpected end of hex escape";
        case Sintaxis::ComaFinal: return "trailing comma";
        case Sintaxis::CaracteresFinales: return "trailing characters";
        case Sintaxis::LimiteRecursion: return "recursion limit exceeded";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

// Builds the "found" part of a type or value error: numbers are printed in their own kind, strings
// quoted with cita_cadena, and containers only named, since they are never read for a message.
std::string describir(const Hallado& h) {
    switch (h.tipo) {
        case Hallado::Nulo: return "null";
        case Hallado::Booleano: return h.b ? "boolean `true`" : "boolean `false`";
        case Hallado::Natural: return "integer `" + std::to_string(h.u) + "`";
        case Hallado::Entero: return "integer `" + std::to_string(h.i) + "`";
        case Hallado::Real: return "floating point `" + texto_flotante(h.d) + "`";
        case Hallado::Cadena: return "string " + cita_cadena(h.s);
        case Hallado::Secuencia: return "sequence";
        case Hallado::Mapa: return "map";
    }
    return "";
}

// ---------------------------------------------------------------- errors

Posicion Lector::posicion_de(size_t p) const {
    // Counts the line feeds before offset p, adding one to r.linea for each; the column is p minus
    // the offset just after the last one. Example: in "a\nbc" with p = 3 one line feed is found at
    // 1, inicio_linea becomes 2 and the column is 1.
    Posicion r;
    size_t inicio_linea = 0;
    const char* q = s_;
    const char* fin = s_ + p;
    while (q < fin) {
        // memchr jumps between line feeds instead of testing each byte; the scan runs only when
        // the message is built, so a successful read never pays for it.
        auto* nl = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(fin - q)));
        if (!nl) break;
        ++r.linea;
        inicio_linea = static_cast<size_t>(nl - s_) + 1;
        q = nl + 1;
    }
    r.columna = p - inicio_linea;
    return r;
}

std::string Lector::mensaje_con_posicion() const {
    Posicion p = posicion_de(pos_error_);
    return mensaje_ + " at line " + std::to_string(p.linea) + " column " + std::to_string(p.columna);
}

// Every failure goes through here and overwrites the earlier message, so the last call wins; it
// returns false so callers can write return fallar(...).
bool Lector::fallar(std::string mensaje, bool con_posicion, size_t p) {
    fallo_ = true;
    mensaje_ = std::move(mensaje);
    con_posicion_ = con_posicion;
    pos_error_ = p;
    return false;
}

bool Lector::error_aqui(Sintaxis c) { return fallar(mensaje_sintaxis(c), true, pos_); }

// Places the error one byte past pos_, as if the peeked byte had been consumed, and at n_ when the
// input is exhausted. Example: pos_ = 5, n_ = 10 gives 6; pos_ = 10 gives 10.
bool Lector::error_vistazo(Sintaxis c) {
    return fallar(mensaje_sintaxis(c), true, pos_ < n_ ? pos_ + 1 : n_);
}

// For errors with no offset; the 0 is never turned into a line and column because con_posicion_ is
// false.
bool Lector::error_sin_posicion(std::string mensaje) { return fallar(std::move(mensaje), false, 0); }

// Type and value errors carry no offset here; the callers follow them with fijar_posicion.
bool Lector::tipo_invalido(const Hallado& h, std::string_view esperado) {
    return fallar("invalid type: " + describir(h) + ", expected " + std::string(esperado), false, 0);
}

bool Lector::valor_invalido(const Hallado& h, std::string_view esperado) {
    return fallar("invalid value: " + describir(h) + ", expected " + std::string(esperado), false, 0);
}

// ---------------------------------------------------------------- strings

namespace detalle {
// 1 marks the bytes that stop a string scan (controls below 0x20, quote, backslash), 2 marks bytes
// of 0x80 and above, 0 the rest; the one-byte tail of buscar_especial reads it.
const TablaCadena TABLA_CADENA = [] {
    TablaCadena t{};
    for (int c = 0; c < 0x20; ++c) t.v[c] = 1;
    t.v[static_cast<unsigned char>('"')] = 1;
    t.v[static_cast<unsigned char>('\\')] = 1;
    for (int c = 0x80; c < 256; ++c) t.v[c] = 2;
    return t;
}();
}  // namespace detalle

namespace {

using detalle::TABLA_CADENA;

// Offset of the first '"', '\\' or control byte at or after `p` (or `n`),
// and whether a byte of 0x80 or above was passed on the way: a string without
// one needs no UTF-8 check.
inline size_t buscar_especial(const char* s, size_t p, size_t n, bool& no_ascii) {
    // 16 bytes at a time, then the last few one by one.
#if defined(__SSE2__)
    const __m128i comilla = _mm_set1_epi8('"');
    const __m128i barra = _mm_set1_epi8('\\');
    // max_epu8(x, 0x1F) equals 0x1F exactly when x is 0x1F or below as an unsigned byte, so this
    // catches the control bytes 0 to 31 without also catching the high bytes a signed compare
    // would.
    const __m128i control = _mm_set1_epi8(0x1F);
    while (p + 16 <= n) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
        __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, comilla), _mm_cmpeq_epi8(x, barra)),
                                 _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
        unsigned especial = static_cast<unsigned>(_mm_movemask_epi8(m));
        // movemask takes each byte's top bit, which is set exactly for the bytes of 0x80 and
        // above.
        unsigned alto = static_cast<unsigned>(_mm_movemask_epi8(x));
        if (especial) {
            // k is the index of the first stopping byte, and only high bytes before it count.
            // Example: especial = 0b1000 gives k = 3 and the mask 0b111.
            unsigned k = static_cast<unsigned>(__builtin_ctz(especial));
            if (alto & ((1u << k) - 1)) no_ascii = true;
            return p + k;
        }
        // No stopping byte among these 16, so any high byte in them is passed.
        if (alto) no_ascii = true;
        p += 16;
    }
#endif
    // Also the whole scan when SSE2 is absent.
    for (; p < n; ++p) {
        uint8_t k = TABLA_CADENA.v[static_cast<unsigned char>(s[p])];
        if (k == 1) return p;
        if (k) no_ascii = true;
    }
    return n;
}

// Returns -1 for a non-hex byte, which makes the OR of the four results in hex4 negative.
inline int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool Lector::utf8_valido(const char* p, size_t n) { return es_utf8_valido(std::string_view(p, n)); }

// tramo is the start of the run not yet copied. Without an escape the result is a view into the
// input; after the first backslash every run and each decoded escape are appended to borrador_, so
// destino then refers to borrador_ and holds only until the next string is read.
bool Lector::leer_cadena_lenta(std::string_view& destino) {
    size_t tramo = pos_;
    bool con_escape = false, no_ascii = false;
    for (;;) {
        pos_ = buscar_especial(s_, pos_, n_, no_ascii);
        if (pos_ >= n_) return error_aqui(Sintaxis::EofCadena);
        char c = s_[pos_];
        if (c == '"') {
            if (con_escape) {
                borrador_.append(s_ + tramo, pos_ - tramo);
                destino = borrador_;
                no_ascii = true;  // escapes may have written any code point
            } else {
                destino = std::string_view(s_ + tramo, pos_ - tramo);
            }
            ++pos_;
            // pos_ is already past the closing quote, so an encoding error is reported there.
            if (no_ascii && !es_utf8_valido(destino)) return error_aqui(Sintaxis::PuntoCodigoInvalido);
            return true;
        }
        if (c == '\\') {
            // borrador_ is cleared only at a string's first escape, so text from an earlier string
            // is dropped while the runs of this one accumulate.
            if (!con_escape) {
                borrador_.clear();
                con_escape = true;
            }
            borrador_.append(s_ + tramo, pos_ - tramo);
            ++pos_;
            if (!escape(borrador_)) return false;
            tramo = pos_;
            continue;
        }
        // A raw control byte inside a string is an error placed just past it.
        ++pos_;
        return error_aqui(Sintaxis::CaracterControl);
    }
}

bool Lector::escape(std::string& d) {
    if (pos_ >= n_) return error_aqui(Sintaxis::EofCadena);
    char c = s_[pos_++];
    switch (c) {
        case '"': d.push_back('"'); return true;
        case '\\': d.push_back('\\'); return true;
        case '/': d.push_back('/'); return true;
        case 'b': d.push_back('\b'); return true;
        case 'f': d.push_back('\f'); return true;
        case 'n': d.push_back('\n'); return true;
        case 'r': d.push_back('\r'); return true;
        case 't': d.push_back('\t'); return true;
        case 'u': return escape_unicode(d);
        default: return error_aqui(Sintaxis::EscapeInvalido);
    }
}

bool Lector::hex4(uint16_t& v) {
    // Fewer than four bytes left: the body ends inside the escape, whatever
    // those bytes are, and the error stands at its end.
    if (n_ - pos_ < 4) {
        // Moving to n_ first puts the error at the end of the body.
        pos_ = n_;
        return error_aqui(Sintaxis::EofCadena);
    }
    int a = hex(s_[pos_]), b = hex(s_[pos_ + 1]), c = hex(s_[pos_ + 2]), e = hex(s_[pos_ + 3]);
    // The OR is negative exactly when at least one of the four is -1.
    if ((a | b | c | e) >= 0) {
        pos_ += 4;
        v = static_cast<uint16_t>((a << 12) | (b << 8) | (c << 4) | e);
        return true;
    }
    // Otherwise just behind the first byte that is not a hex digit (a quote
    // or a line feed among them); one of the four is not.
    while (hex(s_[pos_++]) >= 0) {
    }
    return error_aqui(Sintaxis::EscapeInvalido);
}

// A trailing surrogate alone is an error; code units outside both surrogate ranges are appended as
// they are.
bool Lector::escape_unicode(std::string& d) {
    uint16_t n = 0;
    if (!hex4(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return error_aqui(Sintaxis::SustitutoSolitario);
    if (n < 0xD800 || n > 0xDBFF) {
        agregar_utf8(d, n);
        return true;
    }
    // A leading surrogate must be followed at once by \u and a trailing one.
    for (char esperado : {'\\', 'u'}) {
        if (pos_ >= n_) return error_aqui(Sintaxis::EofCadena);
        bool bien = s_[pos_] == esperado;
        ++pos_;
        if (!bien) return error_aqui(Sintaxis::FinEscapeHex);
    }
    uint16_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error_aqui(Sintaxis::SustitutoSolitario);
    agregar_utf8(d, ((uint32_t(n - 0xD800) << 10) | uint32_t(n2 - 0xDC00)) + 0x10000);
    return true;
}

bool Lector::ignorar_cadena() {
    bool no_ascii = false;  // not checked in skipped values
    for (;;) {
        pos_ = buscar_especial(s_, pos_, n_, no_ascii);
        if (pos_ >= n_) return error_aqui(Sintaxis::EofCadena);
        char c = s_[pos_++];
        if (c == '"') return true;
        if (c != '\\') return error_aqui(Sintaxis::CaracterControl);
        if (pos_ >= n_) return error_aqui(Sintaxis::EofCadena);
        char e = s_[pos_++];
        switch (e) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                break;
            case 'u': {
                uint16_t v = 0;
                if (!hex4(v)) return false;
                break;
            }
            default:
                return error_aqui(Sintaxis::EscapeInvalido);
        }
    }
}

// Matches the rest of a literal after its first byte has been consumed; a mismatch is reported
// just past the wrong byte.
bool Lector::leer_ident(const char* resto) {
    for (; *resto; ++resto) {
        if (pos_ >= n_) return error_aqui(Sintaxis::EofValor);
        if (s_[pos_++] != *resto) return error_aqui(Sintaxis::EsperabaIdent);
    }
    return true;
}

// ---------------------------------------------------------------- numbers

namespace {
inline bool digito(int c) { return c >= '0' && c <= '9'; }
}  // namespace

// The number grammar, once. With `Valores` the digits, the point and the
// exponent are kept in `n` and a double beyond range fails; without, the token
// is only passed over (what is computed for `n` then is dead and dropped by the
// compiler). A number cut short by the end of the body is "EOF while parsing a
// value" when read but "invalid number" when skipped: the till has always been
// told so, and skipping checks nothing it need not.
template <bool Valores>
[[gnu::always_inline]] inline bool Lector::escanear_numero(bool positivo, Numero& n) {
    constexpr Sintaxis al_final = Valores ? Sintaxis::EofValor : Sintaxis::NumeroInvalido;
    n.negativo = !positivo;
    // A negative sign was already consumed by the caller, so the token begins one byte earlier and
    // n.ini covers the '-' for from_chars.
    n.ini = positivo ? pos_ : pos_ - 1;
    if (pos_ >= n_) return error_aqui(al_final);
    char c = s_[pos_++];
    uint64_t u = 0;
    bool desborde = false;
    if (c == '0') {
        // A leading zero followed by a digit, as in "01", is rejected.
        if (digito(vistazo())) return error_vistazo(Sintaxis::NumeroInvalido);
    } else if (c >= '1' && c <= '9') {
        u = static_cast<uint64_t>(c - '0');
        while (pos_ < n_ && digito(s_[pos_])) {
            uint64_t d = static_cast<uint64_t>(s_[pos_] - '0');
            if (!desborde) {
                // u * 10 + d fits in 64 bits exactly when u is at most (UINT64_MAX - d) / 10.
                // After an overflow u stays frozen, the remaining digits are still consumed, and
                // the number is treated as real; 18446744073709551616 (2 to the 64th) ends up that
                // way.
                if (u > (UINT64_MAX - d) / 10) desborde = true;
                else u = u * 10 + d;
            }
            ++pos_;
        }
    } else {
        return error_aqui(Sintaxis::NumeroInvalido);
    }
    bool real = desborde;
    n.punto = pos_;
    if (vistazo() == '.') {
        ++pos_;
        size_t d0 = pos_;
        while (pos_ < n_ && digito(s_[pos_])) ++pos_;
        if (pos_ == d0) {
            // A point with no digits after it; at the end of the body it counts as cut short.
            return error_vistazo(pos_ < n_ ? Sintaxis::NumeroInvalido : al_final);
        }
        real = true;
    }
    n.fin_mantisa = pos_;
    int64_t exponente = 0;
    if (vistazo() == 'e' || vistazo() == 'E') {
        ++pos_;
        bool exp_negativo = false;
        if (vistazo() == '+' || vistazo() == '-') exp_negativo = s_[pos_++] == '-';
        if (pos_ >= n_) return error_aqui(al_final);
        if (!digito(s_[pos_++])) return error_aqui(Sintaxis::NumeroInvalido);
        exponente = s_[pos_ - 1] - '0';
        while (pos_ < n_ && digito(s_[pos_])) {
            // The exponent stops growing once it reaches 1000000000, so it cannot overflow int64,
            // and a value that large is already far outside the double range.
            if (exponente < 1000000000) exponente = exponente * 10 + (s_[pos_] - '0');
            ++pos_;
        }
        if (exp_negativo) exponente = -exponente;
        real = true;
    }
    // When only skipping, nothing is classified.
    if constexpr (!Valores) return true;
    n.fin = pos_;
    n.exponente = exponente;
    if (!real) {
        if (positivo) {
            n.tipo = Numero::Natural;
            n.u = u;
        } else if (u == 0 || u > uint64_t(1) << 63) {
            n.tipo = Numero::Real;  // -0 and integers below the signed range
        } else {
            n.tipo = Numero::Entero;
            // 2 to the 63rd is mapped straight to INT64_MIN, because negating it as an int64 would
            // overflow.
            n.i = u == uint64_t(1) << 63 ? INT64_MIN : -static_cast<int64_t>(u);
        }
        return true;
    }
    n.tipo = Numero::Real;
    // Only a large decimal magnitude can leave the double range.
    int64_t cifras_enteras = static_cast<int64_t>(n.punto - n.ini) - (positivo ? 0 : 1);
    if (cifras_enteras + exponente >= 300 && std::isinf(valor_real(n))) {
        return error_aqui(Sintaxis::NumeroFueraDeRango);
    }
    return true;
}

bool Lector::leer_numero(bool positivo, Numero& n) { return escanear_numero<true>(positivo, n); }

bool Lector::ignorar_numero() {
    Numero descartado;
    return escanear_numero<false>(true, descartado);
}

// Integers convert directly; reals are parsed from the token text with its sign.
double Lector::valor_real(const Numero& n) const {
    if (n.tipo == Numero::Natural) return static_cast<double>(n.u);
    if (n.tipo == Numero::Entero) return static_cast<double>(n.i);
    double d = 0;
    auto r = std::from_chars(s_ + n.ini, s_ + n.fin, d);
    // On out-of-range from_chars leaves d unset, so overflow and underflow are told apart by the
    // decimal exponent of the first significant digit. Example: "1e-400" gives 0 - 400 and so 0.0;
    // "0.0012e-330" has no integer digits, two zeros after the point, -3 - 330 and so 0.0.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow or underflow, by the decimal magnitude of the first
        // significant digit.
        size_t a = n.ini + (n.negativo ? 1 : 0);
        int64_t enteras = 0, ceros = 0;
        size_t k = a;
        while (k < n.punto && s_[k] == '0') ++k;
        enteras = static_cast<int64_t>(n.punto - k);
        if (enteras == 0)
            for (size_t j = n.punto + 1; j < n.fin_mantisa && s_[j] == '0'; ++j) ++ceros;
        int64_t magnitud = (enteras > 0 ? enteras - 1 : -ceros - 1) + n.exponente;
        d = magnitud >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
        if (n.negativo) d = -d;
    }
    return d;
}

// Turns a scanned number into the value quoted by error messages.
Hallado Lector::hallado(const Numero& n) const {
    Hallado h;
    switch (n.tipo) {
        case Numero::Natural: h.tipo = Hallado::Natural; h.u = n.u; break;
        case Numero::Entero: h.tipo = Hallado::Entero; h.i = n.i; break;
        case Numero::Real: h.tipo = Hallado::Real; h.d = valor_real(n); break;
    }
    return h;
}

// ---------------------------------------------------------------- skipping

bool Lector::ignorar_valor() {
    // Open containers are kept on pila_ ('[' or '{'), one byte each, so the
    // depth is bounded only by the body's length.
    size_t base = pila_.size();
    // Each round consumes one value, either a scalar or an opening bracket, then closes every
    // container that ends there, then stops at the next element or member. base lets the skip
    // start inside containers whose entries are already on pila_ and stop when it is back to that
    // depth.
    for (;;) {
        int c = vistazo_tras_blancos();
        if (c < 0) return error_vistazo(Sintaxis::EofValor);
        bool abre = false;
        switch (c) {
            case 'n': comer(); if (!leer_ident("ull")) return false; break;
            case 't': comer(); if (!leer_ident("rue")) return false; break;
            case 'f': comer(); if (!leer_ident("alse")) return false; break;
            case '-': comer(); if (!ignorar_numero()) return false; break;
            case '"': comer(); if (!ignorar_cadena()) return false; break;
            case '[':
            case '{':
                comer();
                pila_.push_back(static_cast<char>(c));
                abre = true;
                break;
            default:
                if (digito(c)) {
                    if (!ignorar_numero()) return false;
                    break;
                }
                return error_vistazo(Sintaxis::EsperabaValor);
        }
        // Right after an opening bracket a comma is not accepted, so "[," falls through to the
        // value read and fails as expected value.
        bool acepta_coma = !abre, tras_coma = false;
        // A scalar at the starting depth is the whole value.
        if (!abre && pila_.size() == base) return true;
        // Close what ends here; stop when a further element or member follows.
        for (;;) {
            char marco = pila_.back();
            int d = vistazo_tras_blancos();
            // A comma ends the closing loop; the next round reads the following element.
            if (d == ',' && acepta_coma) {
                comer();
                tras_coma = true;
                break;
            }
            if ((d == ']' && marco == '[') || (d == '}' && marco == '{')) {
                comer();
                pila_.pop_back();
                if (pila_.size() == base) return true;
                acepta_coma = true;
                continue;
            }
            if (d < 0) return error_vistazo(marco == '[' ? Sintaxis::EofLista : Sintaxis::EofObjeto);
            if (acepta_coma) {
                return error_vistazo(marco == '[' ? Sintaxis::EsperabaComaOCorchete
                                                  : Sintaxis::EsperabaComaOLlave);
            }
            break;
        }
        if (tras_coma) {
            // As where values are read: ']' right after a comma in an array,
            // either bracket in an object.
            int d = vistazo_tras_blancos();
            if (d == ']' || (d == '}' && pila_.back() == '{')) return error_vistazo(Sintaxis::ComaFinal);
        }
        // In an object each member starts with a key and a colon, both after '{' and after a
        // comma.
        if (pila_.back() == '{') {
            int d = vistazo_tras_blancos();
            if (d < 0) return error_vistazo(Sintaxis::EofObjeto);
            if (d != '"') return error_vistazo(Sintaxis::ClaveNoCadena);
            comer();
            if (!ignorar_cadena()) return false;
            if (!dos_puntos()) return false;
        }
    }
}

// ---------------------------------------------------------------- wrong types

bool Lector::tipo_invalido_vistazo(std::string_view esperado) {
    // The offending scalar is read in full so the message can quote it; brackets are only named
    // and not consumed.
    Hallado h;
    int c = vistazo();
    switch (c) {
        case 'n':
            comer();
            if (!leer_ident("ull")) return false;
            h.tipo = Hallado::Nulo;
            break;
        case 't':
            comer();
            if (!leer_ident("rue")) return false;
            h.tipo = Hallado::Booleano;
            h.b = true;
            break;
        case 'f':
            comer();
            if (!leer_ident("alse")) return false;
            h.tipo = Hallado::Booleano;
            break;
        case '-': {
            comer();
            Numero n;
            if (!leer_numero(false, n)) return false;
            h = hallado(n);
            break;
        }
        case '"': {
            comer();
            if (!leer_cadena(h.s)) return false;
            h.tipo = Hallado::Cadena;
            break;
        }
        case '[': h.tipo = Hallado::Secuencia; break;
        case '{': h.tipo = Hallado::Mapa; break;
        default:
            if (digito(c)) {
                Numero n;
                if (!leer_numero(true, n)) return false;
                h = hallado(n);
                break;
            }
            return error_vistazo(Sintaxis::EsperabaValor);
    }
    // The error is recorded with no offset, and fijar_posicion follows.
    tipo_invalido(h, esperado);
    fijar_posicion();
    return false;
}

// ---------------------------------------------------------------- containers

bool Lector::dos_puntos_fallido() {
    // At end of input this is an unterminated object rather than a missing colon.
    return error_vistazo(vistazo() < 0 ? Sintaxis::EofObjeto : Sintaxis::EsperabaDosPuntos);
}

// Called after a list's elements. When ok is false an error is already recorded; if it has no
// offset the closing bracket, or a comma and the blanks after it, are still consumed.
bool Lector::cerrar_secuencia(bool ok) {
    int c = vistazo_tras_blancos();
    if (!ok) {
        if (!con_posicion_) {
            if (c == ']') {
                comer();
            } else if (c == ',') {
                comer();
                vistazo_tras_blancos();
            }
        }
        return false;
    }
    if (c == ']') {
        comer();
        return true;
    }
    if (c == ',') {
        comer();
        // After a comma, ']' is a trailing comma and anything else is trailing characters, because
        // the element count was already satisfied.
        return error_vistazo(vistazo_tras_blancos() == ']' ? Sintaxis::ComaFinal
                                                           : Sintaxis::CaracteresFinales);
    }
    return error_vistazo(c < 0 ? Sintaxis::EofLista : Sintaxis::CaracteresFinales);
}

// Like cerrar_secuencia for maps; here any comma where '}' should be is reported as a trailing
// comma.
bool Lector::cerrar_mapa(bool ok) {
    int c = vistazo_tras_blancos();
    if (!ok) {
        if (!con_posicion_ && c == '}') comer();
        return false;
    }
    if (c == '}') {
        comer();
        return true;
    }
    if (c == ',') return error_vistazo(Sintaxis::ComaFinal);
    return error_vistazo(c < 0 ? Sintaxis::EofObjeto : Sintaxis::CaracteresFinales);
}

bool Lector::fin() {
    // Anything but blanks after the top-level value is trailing characters.
    if (vistazo_tras_blancos() >= 0) return error_vistazo(Sintaxis::CaracteresFinales);
    return true;
}

// ---------------------------------------------------------------- typed values

bool Lector::leer_texto(std::string& destino) {
    int c = vistazo_tras_blancos();
    if (c < 0) return error_vistazo(Sintaxis::EofValor);
    if (c != '"') return tipo_invalido_vistazo("a string");
    comer();
    std::string_view v;
    if (!leer_cadena(v)) return false;
    // Copied because the view may point into borrador_, which the next string overwrites.
    destino.assign(v);
    return true;
}

bool Lector::leer_booleano(bool& destino) {
    int c = vistazo_tras_blancos();
    if (c < 0) return error_vistazo(Sintaxis::EofValor);
    if (c == 't' || c == 'f') {
        comer();
        // The first letter picks the literal; "tru" at end of body fails with EOF while parsing a
        // value.
        if (!leer_ident(c == 't' ? "rue" : "alse")) return false;
        destino = c == 't';
        return true;
    }
    return tipo_invalido_vistazo("a boolean");
}

bool Lector::leer_numero_de(Numero& n, std::string_view esperado) {
    int c = vistazo_tras_blancos();
    if (c < 0) return error_vistazo(Sintaxis::EofValor);
    if (c == '-') {
        // The sign is consumed here, which is why escanear_numero steps n.ini back one byte for
        // negatives.
        comer();
        return leer_numero(false, n);
    }
    if (digito(c)) return leer_numero(true, n);
    return tipo_invalido_vistazo(esperado);
}

bool Lector::leer_i64(int64_t& destino) {
    Numero n;
    if (!leer_numero_de(n, "i64")) return false;
    switch (n.tipo) {
        case Numero::Natural:
            // A natural above INT64_MAX is a value error, a real is a type error. Example:
            // 9223372036854775808 reports invalid value: integer `9223372036854775808`, expected
            // i64.
            if (n.u > static_cast<uint64_t>(INT64_MAX)) {
                valor_invalido(hallado(n), "i64");
                fijar_posicion();
                return false;
            }
            destino = static_cast<int64_t>(n.u);
            return true;
        case Numero::Entero:
            destino = n.i;
            return true;
        case Numero::Real:
            tipo_invalido(hallado(n), "i64");
            fijar_posicion();
            return false;
    }
    return false;
}

bool Lector::leer_f32(float& destino) {
    Numero n;
    if (!leer_numero_de(n, "f32")) return false;
    switch (n.tipo) {
        case Numero::Natural: destino = static_cast<float>(n.u); break;
        case Numero::Entero: destino = static_cast<float>(n.i); break;
        case Numero::Real: {
            double d = valor_real(n);
            // Beyond the single range the nearest value is infinite (or the
            // largest float within half a step of it).
            constexpr double limite = static_cast<double>(FLT_MAX) + 0x1p103;
            if (std::fabs(d) >= limite) {
                destino = d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
            } else if (std::fabs(d) > FLT_MAX) {
                destino = d > 0 ? FLT_MAX : -FLT_MAX;
            } else {
                // Within the float range the conversion rounds to the nearest float.
                destino = static_cast<float>(d);
            }
            break;
        }
    }
    return true;
}

}  // namespace talmira::json
