#pragma once
// Exact decimal of quantities and amounts: 96-bit unsigned mantissa, a sign and
// a scale from 0 to 28. Value = (-1)^negativo * mantisa / 10^escala.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmira {

class NumeroDecimal {
public:
    static constexpr uint32_t ESCALA_MAXIMA = 28;

    NumeroDecimal() = default;  // 0

    // Mantissa given as three 32-bit words, least significant first.
    // Returns nullopt when the scale is above 28.
    static std::optional<NumeroDecimal> desde_partes(uint32_t bajo, uint32_t medio, uint32_t alto,
                                                     bool negativo, uint32_t escala);
    static NumeroDecimal desde_entero(int64_t v);
    static NumeroDecimal desde_natural(uint64_t v);

    // Decimal text: optional sign (+ or -), digits, optional '.' with digits
    // (digits on at least one side of the point). More than 28 fraction digits
    // are rounded half to even to 28; nullopt when the magnitude does not fit
    // in 96 bits or the text breaks the grammar.
    static std::optional<NumeroDecimal> desde_texto(std::string_view texto);
    // Scientific notation: a decimal mantissa as above, 'e' or 'E', an exponent
    // with an optional sign. nullopt when it does not fit or breaks the grammar.
    static std::optional<NumeroDecimal> desde_cientifico(std::string_view texto);
    // digits (ASCII, no sign, no leading zeros needed) times 10^exponente,
    // negated when negativo. Fraction digits beyond 28 rounded half to even.
    static std::optional<NumeroDecimal> desde_digitos(std::string_view digitos, int32_t exponente,
                                                      bool negativo);

    bool es_cero() const { return bajo_ == 0 && medio_ == 0 && alto_ == 0; }
    bool negativo() const { return negativo_; }
    uint32_t escala() const { return escala_; }
    uint32_t bajo() const { return bajo_; }
    uint32_t medio() const { return medio_; }
    uint32_t alto() const { return alto_; }

    // Half to even to n places; unchanged when the scale is n or less.
    NumeroDecimal redondear(uint32_t decimales) const;
    // Zero loses its sign and scale; trailing fraction zeros are removed.
    NumeroDecimal normalizar() const;
    // Plain positional text: "-" when the sign is set, integer digits (at least
    // one), then '.' and exactly `escala` fraction digits when the scale is > 0.
    std::string texto() const;
    // Longest plain text: sign, 29 digits and the point.
    static constexpr size_t LARGO_TEXTO_MAXIMO = 31;
    // Writes the plain text into `destino` (room for LARGO_TEXTO_MAXIMO bytes,
    // no terminator) and returns its length; lets callers avoid a string.
    size_t escribir_texto(char* destino) const;

    // Exact arithmetic; nullopt when the exact result does not fit. When the
    // exact result needs a scale above 28 it is rounded half to even.
    std::optional<NumeroDecimal> sumar(const NumeroDecimal& otro) const;
    std::optional<NumeroDecimal> restar(const NumeroDecimal& otro) const;

    // Comparison by value: 1.0 == 1, 0 == -0.
    std::strong_ordering comparar(const NumeroDecimal& otro) const;
    friend bool operator==(const NumeroDecimal& a, const NumeroDecimal& b) {
        return a.comparar(b) == 0;
    }
    friend std::strong_ordering operator<=>(const NumeroDecimal& a, const NumeroDecimal& b) {
        return a.comparar(b);
    }

    // Same representation (mantissa, sign and scale), not only the same value.
    bool identico(const NumeroDecimal& o) const {
        return bajo_ == o.bajo_ && medio_ == o.medio_ && alto_ == o.alto_ &&
               negativo_ == o.negativo_ && escala_ == o.escala_;
    }

private:
    uint32_t bajo_ = 0, medio_ = 0, alto_ = 0;
    bool negativo_ = false;
    uint32_t escala_ = 0;
};

}  // namespace talmira
