#pragma once
// A JSON reader for typed records: one pass over a body in memory, the error
// messages and positions the till receives, a nesting limit of 127 levels for
// what is read into records, and iterative skipping of unknown values.
//
// Readers return false on failure and leave the error in the Lector. Some
// errors are raised without a position (invalid type, missing field, ...) and
// get one later, where the enclosing value ends its reading (fijar_posicion).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talmira::json {

enum class Sintaxis : uint8_t {
    EofValor,
    EofLista,
    EofObjeto,
    EofCadena,
    EsperabaDosPuntos,
    EsperabaComaOCorchete,
    EsperabaComaOLlave,
    EsperabaIdent,
    EsperabaValor,
    EscapeInvalido,
    NumeroInvalido,
    NumeroFueraDeRango,
    PuntoCodigoInvalido,
    CaracterControl,
    ClaveNoCadena,
    SustitutoSolitario,
    FinEscapeHex,
    ComaFinal,
    CaracteresFinales,
    LimiteRecursion,
};

const char* mensaje_sintaxis(Sintaxis s);

// A number as read: unsigned or signed integer, or a double (kept as its
// token; the value is computed when asked for).
struct Numero {
    enum Tipo : uint8_t { Natural, Entero, Real } tipo = Natural;
    bool negativo = false;
    uint64_t u = 0;
    int64_t i = 0;
    size_t ini = 0, fin = 0;  // token bytes, sign included
    // Of a Real: where the integer digits end (the point, if any), where the
    // mantissa ends, and the exponent's value (held within +-10^9).
    size_t punto = 0, fin_mantisa = 0;
    int64_t exponente = 0;
};

// What a value of the wrong type or range was, for the messages.
struct Hallado {
    enum Tipo : uint8_t { Nulo, Booleano, Natural, Entero, Real, Cadena, Secuencia, Mapa } tipo = Nulo;
    bool b = false;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;
    std::string_view s;
};

// The U part of "invalid type: U, expected E".
std::string describir(const Hallado& h);

struct Posicion {
    size_t linea = 1, columna = 0;
};

namespace detalle {
// Per byte: 1 ends a plain run inside a string ('"', '\\', controls),
// 2 is a byte of a multi-byte character.
struct TablaCadena {
    uint8_t v[256];
};
extern const TablaCadena TABLA_CADENA;
}  // namespace detalle

class Lector {
public:
    static constexpr int PRESUPUESTO_ANIDAMIENTO = 128;

    explicit Lector(std::string_view texto) : s_(texto.data()), n_(texto.size()) {}

    std::string_view texto() const { return {s_, n_}; }
    size_t pos() const { return pos_; }

    // ---- errors
    bool fallo() const { return fallo_; }
    const std::string& mensaje() const { return mensaje_; }
    Posicion posicion_de(size_t p) const;
    // "message at line L column C"
    std::string mensaje_con_posicion() const;

    bool error_aqui(Sintaxis c);     // at the current offset
    bool error_vistazo(Sintaxis c);  // just behind the next byte (or at the end)
    bool error_sin_posicion(std::string mensaje);
    bool tipo_invalido(const Hallado& h, std::string_view esperado);
    bool valor_invalido(const Hallado& h, std::string_view esperado);
    // The pending error takes the current offset when it has none yet.
    void fijar_posicion() {
        if (fallo_ && !con_posicion_) {
            pos_error_ = pos_;
            con_posicion_ = true;
        }
    }

    // ---- bytes
    int vistazo() const { return pos_ < n_ ? static_cast<unsigned char>(s_[pos_]) : -1; }
    int vistazo_tras_blancos() {
        // Compact bodies have no whitespace between tokens: one test.
        if (pos_ < n_ && static_cast<unsigned char>(s_[pos_]) > ' ') return static_cast<unsigned char>(s_[pos_]);
        while (pos_ < n_) {
            char c = s_[pos_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
            ++pos_;
        }
        return -1;
    }
    void comer() { ++pos_; }
    // Past bytes that the caller has read itself (p at most the length).
    void ir_a(size_t p) { pos_ = p; }

    // ---- nesting: one level per array or object read into a record
    bool entrar() {
        if (--presupuesto_ == 0) return error_vistazo(Sintaxis::LimiteRecursion);
        return true;
    }
    void salir() { ++presupuesto_; }

    // ---- scalars (called with the first byte ahead, or already eaten where named)
    // After the opening quote: the decoded string, valid until the next string read.
    [[gnu::always_inline]] bool leer_cadena(std::string_view& destino) {
        // Short plain ASCII strings (keys, most names) end here.
#if defined(__SSE2__)
        if (n_ - pos_ >= 16) {
            // One look at 16 bytes: the first quote, backslash, control or
            // non-ASCII byte; a plain string ends at a quote.
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + pos_));
            __m128i control = _mm_set1_epi8(0x1F);
            __m128i m = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
            unsigned k = static_cast<unsigned>(_mm_movemask_epi8(m));
            if (k) {
                unsigned largo = static_cast<unsigned>(__builtin_ctz(k));
                size_t p = pos_ + largo;
                if (s_[p] == '"') {
                    // Non-ASCII bytes before the quote: checked as UTF-8 here.
                    unsigned alto = static_cast<unsigned>(_mm_movemask_epi8(x)) & ((1u << largo) - 1);
                    if (alto && !utf8_valido(s_ + pos_, largo)) return leer_cadena_lenta(destino);
                    destino = std::string_view(s_ + pos_, largo);
                    pos_ = p + 1;
                    return true;
                }
            }
            return leer_cadena_lenta(destino);
        }
#endif
        size_t p = pos_, tope = pos_ + 24 < n_ ? pos_ + 24 : n_;
        for (; p < tope; ++p) {
            uint8_t k = detalle::TABLA_CADENA.v[static_cast<unsigned char>(s_[p])];
            if (k) {
                if (k == 1 && s_[p] == '"') {
                    destino = std::string_view(s_ + pos_, p - pos_);
                    pos_ = p + 1;
                    return true;
                }
                break;
            }
        }
        return leer_cadena_lenta(destino);
    }
    // The rest of null/true/false after its first letter.
    bool leer_ident(const char* resto);
    // After the '-' when negative, else at the first digit.
    bool leer_numero(bool positivo, Numero& n);
    double valor_real(const Numero& n) const;  // the nearest double of a Real
    Hallado hallado(const Numero& n) const;

    // A whole value checked and dropped, without recursion and without a
    // nesting limit; strings are checked for their escapes only.
    bool ignorar_valor();

    // Describes the value ahead and fails with "invalid type"; arrays and
    // objects are not read. Always false.
    bool tipo_invalido_vistazo(std::string_view esperado);

    // ---- containers
    // Next element of an array: 1 with the element ahead, 0 at ']', -1 on error.
    [[gnu::always_inline]] int siguiente_elemento(bool& primero) {
        int c = vistazo_tras_blancos();
        if (c == ']') return 0;
        if (!primero && c == ',') {
            comer();
            c = vistazo_tras_blancos();
            if (c >= 0 && c != ']') return 1;
            return fallo_tras_coma(c, Sintaxis::EofValor);
        }
        if (primero && c >= 0) {
            primero = false;
            return 1;
        }
        error_vistazo(c < 0 ? Sintaxis::EofLista : Sintaxis::EsperabaComaOCorchete);
        return -1;
    }
    // Next key of an object: 1 with the key read, 0 at '}', -1 on error.
    [[gnu::always_inline]] int siguiente_clave(bool& primero, std::string_view& clave) {
        // Compact bodies: the key's quote right after the brace or the comma.
        if (primero ? pos_ < n_ && s_[pos_] == '"' : n_ - pos_ >= 2 && s_[pos_] == ',' && s_[pos_ + 1] == '"') {
            pos_ += primero ? 1 : 2;
            primero = false;
            return leer_cadena(clave) ? 1 : -1;
        }
        int c = vistazo_tras_blancos();
        if (c == '}') return 0;
        if (!primero && c == ',') {
            comer();
            c = vistazo_tras_blancos();
            // A body that ends right after a comma inside an object ends inside the object.
            if (c != '"') return fallo_tras_coma(c, Sintaxis::EofObjeto);
        } else if (primero && c >= 0) {
            primero = false;
            if (c != '"') {
                error_vistazo(Sintaxis::ClaveNoCadena);
                return -1;
            }
        } else {
            error_vistazo(c < 0 ? Sintaxis::EofObjeto : Sintaxis::EsperabaComaOLlave);
            return -1;
        }
        comer();
        return leer_cadena(clave) ? 1 : -1;
    }
    bool dos_puntos() {
        if (pos_ < n_ && s_[pos_] == ':') {
            comer();
            return true;
        }
        if (vistazo_tras_blancos() == ':') {
            comer();
            return true;
        }
        return dos_puntos_fallido();
    }
    // Close an array/object opened by the caller. With ok false the pending
    // error is kept (a position-less one sees the offset move as closing does).
    bool cerrar_secuencia(bool ok);
    bool cerrar_mapa(bool ok);
    // Nothing but whitespace may follow the body's value.
    bool fin();

    // ---- typed values
    bool leer_texto(std::string& destino);  // "a string"
    bool leer_booleano(bool& destino);      // "a boolean"
    bool leer_i64(int64_t& destino);        // "i64"
    bool leer_f32(float& destino);          // "f32"

private:
    bool leer_cadena_lenta(std::string_view& destino);
    static bool utf8_valido(const char* p, size_t n);
    // A number ahead, or the invalid-type error naming `esperado`.
    bool leer_numero_de(Numero& n, std::string_view esperado);
    // After a comma: a closing bracket, the end, or (in an object) no key.
    int fallo_tras_coma(int c, Sintaxis al_final) {
        error_vistazo(c == ']' || c == '}' ? Sintaxis::ComaFinal
                      : c < 0             ? al_final
                                          : Sintaxis::ClaveNoCadena);
        return -1;
    }
    bool dos_puntos_fallido();
    bool escape(std::string& destino);
    bool escape_unicode(std::string& destino);
    bool hex4(uint16_t& v);
    bool ignorar_cadena();
    template <bool Valores>
    bool escanear_numero(bool positivo, Numero& n);
    bool ignorar_numero();
    bool fallar(std::string mensaje, bool con_posicion, size_t p);

    const char* s_;
    size_t n_;
    size_t pos_ = 0;
    int presupuesto_ = PRESUPUESTO_ANIDAMIENTO;

    bool fallo_ = false;
    bool con_posicion_ = false;
    size_t pos_error_ = 0;
    std::string mensaje_;

    std::string borrador_;  // decoded strings with escapes
    std::string pila_;      // open containers while skipping
};

// One field of a record T: its key in the object form (its place in the table
// is its place in the array form), how its value is read into T, and whether
// it may be absent, keeping its default.
template <class T>
struct Campo {
    const char* nombre;
    bool (*leer)(Lector&, T&);
    bool opcional = false;
};

// A record's one table of fields, from which its key lookup, the field names
// in messages and the reading of each field all come.
template <class T, int N>
struct TablaCampos {
    using Registro = T;
    static constexpr int CAMPOS = N;
    std::string_view esperado;  // "struct X" in "invalid type" messages
    Campo<T> campos[N];
};

namespace detalle {

template <const auto& TABLA, size_t I>
[[gnu::always_inline]] inline bool es_clave(std::string_view clave) {
    // A literal of known length: the compiler inlines the comparison.
    constexpr std::string_view nombre = TABLA.campos[I].nombre;
    return clave.size() == nombre.size() && std::memcmp(clave.data(), nombre.data(), nombre.size()) == 0;
}

template <const auto& TABLA, size_t... I>
[[gnu::always_inline]] inline int buscar_campo(std::string_view clave, std::index_sequence<I...>) {
    int i = static_cast<int>(sizeof...(I));
    (void)((es_clave<TABLA, I>(clave) && (i = static_cast<int>(I), true)) || ...);
    return i;
}

template <const auto& TABLA, size_t I, class T>
[[gnu::always_inline]] inline bool leer_uno(Lector& l, T& r) {
    // A constant pointer: the call is direct, and inlined where it pays.
    constexpr auto leer = TABLA.campos[I].leer;
    return leer(l, r);
}

template <const auto& TABLA, class T, size_t... I>
[[gnu::always_inline]] inline bool leer_campo(Lector& l, T& r, int i, std::index_sequence<I...>) {
    bool ok = false;
    (void)((i == static_cast<int>(I) && (ok = leer_uno<TABLA, I>(l, r), true)) || ...);
    return ok;
}

}  // namespace detalle

// A record in object or array form, read by its table of fields.
template <const auto& TABLA>
bool leer_registro(Lector& l, typename std::remove_cvref_t<decltype(TABLA)>::Registro& r) {
    using Tabla = std::remove_cvref_t<decltype(TABLA)>;
    constexpr int CAMPOS = Tabla::CAMPOS;
    constexpr auto indices = std::make_index_sequence<CAMPOS>();
    int c = l.vistazo_tras_blancos();
    if (c < 0) return l.error_vistazo(Sintaxis::EofValor);
    bool ok = true;
    if (c == '[') {
        if (!l.entrar()) return false;
        l.comer();
        bool primero = true;
        for (int i = 0; i < CAMPOS && ok; ++i) {
            int e = l.siguiente_elemento(primero);
            if (e < 0) {
                ok = false;
            } else if (e == 0) {
                if (!TABLA.campos[i].opcional) {
                    ok = l.error_sin_posicion("invalid length " + std::to_string(i) + ", expected " +
                                              std::string(TABLA.esperado) + " with " +
                                              std::to_string(CAMPOS) + " elements");
                }
                break;
            } else {
                ok = detalle::leer_campo<TABLA>(l, r, i, indices);
            }
        }
        l.salir();
        ok = l.cerrar_secuencia(ok);
    } else if (c == '{') {
        if (!l.entrar()) return false;
        l.comer();
        bool vistos[CAMPOS] = {};
        bool primero = true;
        for (;;) {
            std::string_view clave;
            int e = l.siguiente_clave(primero, clave);
            if (e <= 0) {
                ok = e == 0;
                break;
            }
            int i = detalle::buscar_campo<TABLA>(clave, indices);
            if (i >= CAMPOS) {
                if (!l.dos_puntos() || !l.ignorar_valor()) {
                    ok = false;
                    break;
                }
                continue;
            }
            if (vistos[i]) {
                ok = l.error_sin_posicion(std::string("duplicate field `") + TABLA.campos[i].nombre + "`");
                break;
            }
            if (!l.dos_puntos() || !detalle::leer_campo<TABLA>(l, r, i, indices)) {
                ok = false;
                break;
            }
            vistos[i] = true;
        }
        for (int i = 0; ok && i < CAMPOS; ++i) {
            if (!vistos[i] && !TABLA.campos[i].opcional) {
                ok = l.error_sin_posicion(std::string("missing field `") + TABLA.campos[i].nombre + "`");
            }
        }
        l.salir();
        ok = l.cerrar_mapa(ok);
    } else {
        return l.tipo_invalido_vistazo(TABLA.esperado);
    }
    if (!ok) l.fijar_posicion();
    return ok;
}

// A list: a JSON array whose elements `elemento(l)` reads one after another.
template <class F>
bool leer_lista(Lector& l, F&& elemento) {
    int c = l.vistazo_tras_blancos();
    if (c < 0) return l.error_vistazo(Sintaxis::EofValor);
    if (c != '[') return l.tipo_invalido_vistazo("a sequence");
    if (!l.entrar()) return false;
    l.comer();
    bool primero = true, ok = true;
    for (;;) {
        int e = l.siguiente_elemento(primero);
        if (e <= 0) {
            ok = e == 0;
            break;
        }
        if (!elemento(l)) {
            ok = false;
            break;
        }
    }
    l.salir();
    ok = l.cerrar_secuencia(ok);
    if (!ok) l.fijar_posicion();
    return ok;
}

}  // namespace talmira::json
