#include "decimal/numero_decimal.h"

#include <algorithm>
#include <array>

namespace talmira {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr u128 MAXIMO = (u128(1) << 96) - 1;
// Exponents stop growing past this (so they stay far inside 64 bits): no text
// is long enough to bring such a value back into range.
constexpr int64_t EXPONENTE_TOPE = 100'000'000'000'000'000;

constexpr std::array<u128, 29> POTENCIAS = [] {
    std::array<u128, 29> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

constexpr bool es_cifra(char c) { return c >= '0' && c <= '9'; }

// Half to even: q goes up by one when the part dropped from it is more than
// half a unit, or exactly half with q odd. `mitad` compares the dropped part
// with half a unit: below zero less, zero exactly half, above zero more.
constexpr bool sube(int mitad, bool impar) { return mitad > 0 || (mitad == 0 && impar); }

// The dropped part told by its first digit and whether anything non-zero follows it.
constexpr int frente_a_la_mitad(uint32_t primera, bool resto) {
    return primera != 5 ? (primera > 5 ? 1 : -1) : (resto ? 1 : 0);
}

// m / divisor rounded half to even; the remainder r is compared against
// divisor - r, since 2r can pass the type's range.
template <class U>
constexpr U cociente_redondeado(U m, U divisor) {
    const U q = m / divisor, r = m % divisor;
    const int mitad = r > divisor - r ? 1 : (r == divisor - r ? 0 : -1);
    return sube(mitad, (q & 1) != 0) ? q + 1 : q;
}

// Unsigned 192-bit integer, little-endian 32-bit words: room for a 96-bit
// mantissa times 10^28, doubled.
struct Ancho {
    std::array<uint32_t, 6> w{};

    static Ancho de(u128 m) {
        Ancho a;
        for (size_t i = 0; i < 4; ++i) a.w[i] = static_cast<uint32_t>(m >> (32 * i));
        return a;
    }
    void multiplicar(uint32_t f) {
        uint64_t acarreo = 0;
        for (auto& x : w) {
            uint64_t p = uint64_t(x) * f + acarreo;
            x = static_cast<uint32_t>(p);
            acarreo = p >> 32;
        }
    }
    void escalar(uint32_t potencia) {
        for (; potencia >= 9; potencia -= 9) multiplicar(1'000'000'000);
        if (potencia > 0) multiplicar(static_cast<uint32_t>(POTENCIAS[potencia]));
    }
    uint32_t dividir(uint32_t d) {
        uint64_t resto = 0;
        for (size_t i = w.size(); i-- > 0;) {
            uint64_t actual = (resto << 32) | w[i];
            w[i] = static_cast<uint32_t>(actual / d);
            resto = actual % d;
        }
        return static_cast<uint32_t>(resto);
    }
    void sumar(const Ancho& o) {
        uint64_t acarreo = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            uint64_t s = uint64_t(w[i]) + o.w[i] + acarreo;
            w[i] = static_cast<uint32_t>(s);
            acarreo = s >> 32;
        }
    }
    // Requires *this >= o.
    void restar(const Ancho& o) {
        uint64_t prestamo = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            uint64_t r = uint64_t(w[i]) - o.w[i] - prestamo;
            w[i] = static_cast<uint32_t>(r);
            prestamo = (r >> 32) & 1;
        }
    }
    int comparar(const Ancho& o) const {
        for (size_t i = w.size(); i-- > 0;)
            if (w[i] != o.w[i]) return w[i] < o.w[i] ? -1 : 1;
        return 0;
    }
    bool cabe_96() const { return w[3] == 0 && w[4] == 0 && w[5] == 0; }
    u128 bajo_96() const { return u128(w[0]) | (u128(w[1]) << 32) | (u128(w[2]) << 64); }
};

// The digits of a number given in up to two pieces (integer and fraction
// digits of a text), read without copying them together.
struct Cifras {
    std::string_view a, b;
    size_t size() const { return a.size() + b.size(); }
    char operator[](size_t i) const { return i < a.size() ? a[i] : b[i - a.size()]; }
};

// Sign, integer digits and fraction digits of a decimal text; false when the
// text breaks the grammar.
struct Mantisa {
    bool negativo = false;
    std::string_view entera, fraccion;
};

bool leer_mantisa(std::string_view t, Mantisa& m) {
    size_t p = 0;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) m.negativo = t[p++] == '-';
    size_t inicio = p;
    while (p < t.size() && es_cifra(t[p])) ++p;
    m.entera = t.substr(inicio, p - inicio);
    if (p < t.size() && t[p] == '.') {
        inicio = ++p;
        while (p < t.size() && es_cifra(t[p])) ++p;
        m.fraccion = t.substr(inicio, p - inicio);
    }
    return p == t.size() && !(m.entera.empty() && m.fraccion.empty());
}

// Builds the value from a mantissa of at most 96 bits (checked by the callers).
NumeroDecimal armar(u128 m, bool negativo, uint32_t escala) {
    return *NumeroDecimal::desde_partes(static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32),
                                        static_cast<uint32_t>(m >> 64), negativo, escala);
}

// m with the dropped part rounded in, half to even (see sube). A carry to
// 2^96 (...336) leaves the 96 bits: one place less, which rounds up again.
inline std::optional<NumeroDecimal> armar_redondeado(u128 m, uint32_t primera, bool resto, bool negativo,
                                                     uint32_t escala) {
    if (sube(frente_a_la_mitad(primera, resto), (m & 1) != 0) && ++m > MAXIMO) {
        if (escala == 0) return std::nullopt;
        m = m / 10 + 1;
        --escala;
    }
    return armar(m, negativo, escala);
}

u128 mantisa_de(const NumeroDecimal& d) {
    return u128(d.bajo()) | (u128(d.medio()) << 32) | (u128(d.alto()) << 64);
}

// digits × 10^exponente: keeps as many fraction digits as 28 places and the
// 96 bits allow and rounds the rest away, half to even.
std::optional<NumeroDecimal> componer(Cifras c, int64_t exponente, bool negativo) {
    const size_t n = c.size();
    if (n <= 19 && exponente <= 0 && exponente >= -int64_t(NumeroDecimal::ESCALA_MAXIMA)) {
        uint64_t v = 0;  // fits as it is: no rounding, no 128-bit work
        for (char d : c.a) v = v * 10 + static_cast<uint64_t>(d - '0');
        for (char d : c.b) v = v * 10 + static_cast<uint64_t>(d - '0');
        return armar(v, negativo, static_cast<uint32_t>(-exponente));
    }
    size_t i = 0;
    while (i < n && c[i] == '0') ++i;
    if (i == n) {
        uint32_t escala =
            exponente < 0 ? static_cast<uint32_t>(std::min<int64_t>(-exponente, 28)) : 0;
        return armar(0, negativo, escala);
    }
    // Power of ten of the first significant digit.
    int64_t lugar = static_cast<int64_t>(n - i) - 1 + exponente;
    if (lugar >= 29) return std::nullopt;  // at least 10^29
    // Below half a unit of the 28th place: the digit there would be an implied 0.
    if (lugar < -29) return armar(0, negativo, NumeroDecimal::ESCALA_MAXIMA);
    u128 m = 0;
    for (; i < n; ++i, --lugar) {
        if (lugar < -int64_t(NumeroDecimal::ESCALA_MAXIMA)) break;
        u128 siguiente = m * 10 + static_cast<uint32_t>(c[i] - '0');
        if (siguiente > MAXIMO) {
            if (lugar >= 0) return std::nullopt;  // the integer part does not fit
            break;
        }
        m = siguiente;
    }
    if (i == n) {
        if (exponente <= 0) return armar(m, negativo, static_cast<uint32_t>(-exponente));
        // lugar < 29 bounds exponente by 28 and m × 10^exponente below 10^29.
        m *= POTENCIAS[static_cast<size_t>(exponente)];
        if (m > MAXIMO) return std::nullopt;
        return armar(m, negativo, 0);
    }
    // c[i], at place lugar < 0, is the first dropped digit.
    uint32_t escala = static_cast<uint32_t>(-(lugar + 1));
    uint32_t primera = static_cast<uint32_t>(c[i] - '0');
    bool resto = false;
    for (size_t j = i + 1; j < n && !resto; ++j) resto = c[j] != '0';
    return armar_redondeado(m, primera, resto, negativo, escala);
}

// Fits a 192-bit magnitude into 96 bits by lowering the scale, half to even.
std::optional<NumeroDecimal> ajustar(Ancho v, bool negativo, uint32_t escala) {
    uint32_t primera = 0;
    bool resto = false;
    while (!v.cabe_96()) {
        if (escala == 0) return std::nullopt;
        resto = resto || primera != 0;
        primera = v.dividir(10);
        --escala;
    }
    u128 m = v.bajo_96();
    return armar_redondeado(m, primera, resto, negativo, escala);
}

// Both magnitudes brought to the larger of the two scales.
uint32_t alinear(const NumeroDecimal& a, const NumeroDecimal& b, Ancho& x, Ancho& y) {
    uint32_t escala = std::max(a.escala(), b.escala());
    x = Ancho::de(mantisa_de(a));
    y = Ancho::de(mantisa_de(b));
    x.escalar(escala - a.escala());
    y.escalar(escala - b.escala());
    return escala;
}

std::optional<NumeroDecimal> combinar(const NumeroDecimal& a, const NumeroDecimal& b,
                                      bool negativo_b) {
    Ancho x, y;
    uint32_t escala = alinear(a, b, x, y);
    if (a.negativo() == negativo_b) {
        x.sumar(y);
        return ajustar(x, negativo_b, escala);
    }
    int c = x.comparar(y);
    if (c == 0) return armar(0, false, escala);  // opposite values cancel to +0
    if (c > 0) {
        x.restar(y);
        return ajustar(x, a.negativo(), escala);
    }
    y.restar(x);
    return ajustar(y, negativo_b, escala);
}

}  // namespace

std::optional<NumeroDecimal> NumeroDecimal::desde_partes(uint32_t bajo, uint32_t medio,
                                                         uint32_t alto, bool negativo,
                                                         uint32_t escala) {
    if (escala > ESCALA_MAXIMA) return std::nullopt;
    NumeroDecimal d;
    d.bajo_ = bajo;
    d.medio_ = medio;
    d.alto_ = alto;
    d.negativo_ = negativo;
    d.escala_ = escala;
    return d;
}

NumeroDecimal NumeroDecimal::desde_entero(int64_t v) {
    // Unsigned negation keeps INT64_MIN exact.
    uint64_t magnitud = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return armar(magnitud, v < 0, 0);
}

NumeroDecimal NumeroDecimal::desde_natural(uint64_t v) { return armar(v, false, 0); }

// "1." and ".5" are accepted, as decimal readers commonly do.
std::optional<NumeroDecimal> NumeroDecimal::desde_texto(std::string_view texto) {
    Mantisa m;
    if (!leer_mantisa(texto, m)) return std::nullopt;
    return componer({m.entera, m.fraccion}, -static_cast<int64_t>(m.fraccion.size()), m.negativo);
}

std::optional<NumeroDecimal> NumeroDecimal::desde_cientifico(std::string_view texto) {
    size_t e = texto.find_first_of("eE");
    if (e == std::string_view::npos) return std::nullopt;
    Mantisa m;
    if (!leer_mantisa(texto.substr(0, e), m)) return std::nullopt;
    std::string_view t = texto.substr(e + 1);
    size_t p = 0;
    bool negativo = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) negativo = t[p++] == '-';
    if (p == t.size()) return std::nullopt;
    int64_t exponente = 0;
    for (; p < t.size(); ++p) {
        if (!es_cifra(t[p])) return std::nullopt;
        if (exponente <= EXPONENTE_TOPE) exponente = exponente * 10 + (t[p] - '0');
    }
    if (negativo) exponente = -exponente;
    return componer({m.entera, m.fraccion}, exponente - static_cast<int64_t>(m.fraccion.size()),
                    m.negativo);
}

std::optional<NumeroDecimal> NumeroDecimal::desde_digitos(std::string_view digitos,
                                                          int32_t exponente, bool negativo) {
    if (digitos.empty()) return std::nullopt;
    // A double's shortest digits (17 at most) usually fit in 64 bits as they are.
    if (digitos.size() <= 19 && exponente <= 0 && exponente >= -int32_t(ESCALA_MAXIMA)) {
        uint64_t v = 0;
        for (char c : digitos) {
            if (!es_cifra(c)) return std::nullopt;
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        return armar(v, negativo, static_cast<uint32_t>(-exponente));
    }
    for (char c : digitos)
        if (!es_cifra(c)) return std::nullopt;
    return componer({digitos, {}}, exponente, negativo);
}

NumeroDecimal NumeroDecimal::redondear(uint32_t decimales) const {
    if (escala_ <= decimales) return *this;
    const uint32_t k = escala_ - decimales;
    if (alto_ == 0 && k <= 19) {  // the usual amount: 64-bit division is much cheaper
        const uint64_t m = (uint64_t(medio_) << 32) | bajo_;
        return armar(cociente_redondeado(m, static_cast<uint64_t>(POTENCIAS[k])), negativo_, decimales);
    }
    return armar(cociente_redondeado(mantisa_de(*this), POTENCIAS[k]), negativo_, decimales);
}

NumeroDecimal NumeroDecimal::normalizar() const {
    if (es_cero()) return {};
    uint32_t escala = escala_;
    if (alto_ == 0) {
        uint64_t m = (uint64_t(medio_) << 32) | bajo_;
        for (; escala > 0 && m % 10 == 0; --escala) m /= 10;
        return armar(m, negativo_, escala);
    }
    u128 m = mantisa_de(*this);
    for (; escala > 0 && m % 10 == 0; --escala) m /= 10;
    return armar(m, negativo_, escala);
}

size_t NumeroDecimal::escribir_texto(char* destino) const {
    // Digits from the last one, two at a time, in 64 bits (a wide mantissa
    // is split once at 10^19).
    static constexpr char PARES[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char cifras[29];
    size_t n = 0;
    auto volcar = [&](uint64_t v) {
        for (; v >= 10; v /= 100) {
            size_t r = static_cast<size_t>(v % 100) * 2;
            cifras[n++] = PARES[r + 1];
            cifras[n++] = PARES[r];
        }
        if (v != 0) cifras[n++] = static_cast<char>('0' + v);
    };
    constexpr uint64_t DIEZ_19 = 10'000'000'000'000'000'000u;
    if (alto_ == 0) {
        volcar((uint64_t(medio_) << 32) | bajo_);
    } else {
        u128 m = mantisa_de(*this);
        volcar(static_cast<uint64_t>(m % DIEZ_19));
        while (n < 19) cifras[n++] = '0';            // zeros inside the low part
        volcar(static_cast<uint64_t>(m / DIEZ_19));  // not 0: m >= 2^64 > 10^19
    }
    // n is 0 for a zero mantissa.
    char* p = destino;
    if (negativo_) *p++ = '-';
    size_t enteras = n > escala_ ? n - escala_ : 0;
    if (enteras == 0) *p++ = '0';
    for (size_t i = 0; i < enteras; ++i) *p++ = cifras[n - 1 - i];
    if (escala_ > 0) {
        *p++ = '.';
        for (size_t i = n; i < escala_; ++i) *p++ = '0';
        for (size_t i = n - enteras; i-- > 0;) *p++ = cifras[i];
    }
    return static_cast<size_t>(p - destino);
}

std::string NumeroDecimal::texto() const {
    char b[LARGO_TEXTO_MAXIMO];
    return std::string(b, escribir_texto(b));
}

std::optional<NumeroDecimal> NumeroDecimal::sumar(const NumeroDecimal& otro) const {
    return combinar(*this, otro, otro.negativo_);
}

std::optional<NumeroDecimal> NumeroDecimal::restar(const NumeroDecimal& otro) const {
    return combinar(*this, otro, !otro.negativo_);
}

std::strong_ordering NumeroDecimal::comparar(const NumeroDecimal& otro) const {
    bool cero_a = es_cero(), cero_b = otro.es_cero();
    if (cero_a && cero_b) return std::strong_ordering::equal;
    bool neg_a = negativo_ && !cero_a, neg_b = otro.negativo_ && !cero_b;
    if (neg_a != neg_b) return neg_a ? std::strong_ordering::less : std::strong_ordering::greater;
    int c;
    if (escala_ == otro.escala_) {
        u128 a = mantisa_de(*this), b = mantisa_de(otro);
        c = a < b ? -1 : (a > b ? 1 : 0);
    } else {
        Ancho x, y;
        alinear(*this, otro, x, y);
        c = x.comparar(y);
    }
    if (neg_a) c = -c;
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

}  // namespace talmira
