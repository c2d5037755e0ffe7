#pragma once
// Result of an operation that can fail: the value, or the Spanish error text.
// Failures travel as values across module borders, never as exceptions.

#include <string>
#include <utility>
#include <variant>

namespace talmira {

struct Fallo {
    std::string texto;
};

template <class T>
class Resultado {
public:
    Resultado(T valor) : dato_(std::in_place_index<0>, std::move(valor)) {}
    Resultado(Fallo fallo) : dato_(std::in_place_index<1>, std::move(fallo.texto)) {}

    bool ok() const { return dato_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& valor() & { return std::get<0>(dato_); }
    const T& valor() const& { return std::get<0>(dato_); }
    T&& valor() && { return std::get<0>(std::move(dato_)); }
    T& operator*() & { return std::get<0>(dato_); }
    const T& operator*() const& { return std::get<0>(dato_); }
    T* operator->() { return &std::get<0>(dato_); }
    const T* operator->() const { return &std::get<0>(dato_); }

    const std::string& error() const& { return std::get<1>(dato_); }
    std::string&& error() && { return std::get<1>(std::move(dato_)); }

private:
    std::variant<T, std::string> dato_;
};

// For operations whose success carries nothing.
struct Nada {};

}  // namespace talmira
