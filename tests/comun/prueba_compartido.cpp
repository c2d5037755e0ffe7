// The lock-order check with a table of its user's own: the nestings and the
// limit come from the table, and locks of two tables never nest.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "comun/compartido.h"

namespace talmira {
namespace {

// Three locks in this test's own table, indexed in declaration order.
enum class Propio : uint8_t { A, B, C };
constexpr const char* NOMBRES[] = {"a", "b", "c"};
// Nesting is allowed only from a lower index into a higher one: a -> b, a -> c and b -> c pass,
// and b -> a is a violation.
bool en_orden(uint8_t fuera, uint8_t dentro) { return fuera < dentro; }  // a -> b -> c
constexpr TablaCerrojos TABLA{NOMBRES, std::size(NOMBRES), en_orden, 3};
// The overload Compartido::crear uses for Propio values, tying each lock to TABLA by its index.
IdCerrojo id_cerrojo(Propio p) { return IdCerrojo{&TABLA, static_cast<uint8_t>(p)}; }

enum class Otro : uint8_t { X };
constexpr const char* NOMBRES_OTRO[] = {"x"};
// Allows any nesting within its own table, which still leaves a -> x and x -> a as violations
// because the two locks belong to different tables.
bool todo(uint8_t, uint8_t) { return true; }
constexpr TablaCerrojos TABLA_OTRA{NOMBRES_OTRO, 1, todo, 8};
IdCerrojo id_cerrojo(Otro o) { return IdCerrojo{&TABLA_OTRA, static_cast<uint8_t>(o)}; }

TEST(Compartido, LaTablaDelUsuarioDecideLosAnidamientosYElLimite) {
    auto a = Compartido<int>::crear(Propio::A, 1);
    auto b = Compartido<int>::crear(Propio::B, 2);
    auto c = Compartido<int>::crear(Propio::C, 3);
    auto x = Compartido<int>::crear(Otro::X, 4);
    struct Caso {
        const Compartido<int>* fuera;
        const Compartido<int>* medio;
        const Compartido<int>* dentro;
        uint64_t violaciones;
        const char* primera;
    } casos[] = {
        {&a, &b, &c, 0, ""},
        {&a, &c, nullptr, 0, ""},
        {&b, &a, nullptr, 1, "b -> a"},
        {&a, &x, nullptr, 1, "a -> x"},  // another table's lock never nests
        {&x, &a, nullptr, 1, "x -> a"},
    };
    // Resetting before each case keeps both the count and the first violation to that case alone.
    for (const Caso& k : casos) {
        orden_cerrojos::reiniciar();
        {
            auto g1 = k.fuera->bloquear();
            auto g2 = k.medio->bloquear();
            // g3 is released at the end of the if statement, but it is taken while g1 and g2 are
            // still held, so a -> b -> c is checked three deep.
            if (k.dentro) auto g3 = k.dentro->bloquear();
        }
        EXPECT_EQ(orden_cerrojos::violaciones(), k.violaciones) << k.primera;
        EXPECT_EQ(orden_cerrojos::primera_violacion(), k.primera);
    }
    orden_cerrojos::reiniciar();
}

// Copies of a Compartido reach one value: a write through the const copy shows through a, and
// handles() counts both.
TEST(Compartido, LasCopiasLleganAlMismoValor) {
    auto a = Compartido<int>::crear(Propio::A, 1);
    const auto copia = a;
    *copia.bloquear() = 7;
    EXPECT_EQ(*a.bloquear(), 7);
    EXPECT_TRUE(a.mismo_valor(copia));
    EXPECT_EQ(a.handles(), 2);
}

}  // namespace
}  // namespace talmira
