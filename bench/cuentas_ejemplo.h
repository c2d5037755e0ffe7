#pragma once
// Bill bodies of a given size, as a till sends them, for benchmarks and seeds.

#include <string>

namespace talmira {

// A "cuenta" body of about `bytes` bytes: lines with names of shop length, a
// note on every third line, a discount on every fifth, a sub-line on every
// fourth; amounts as JSON numbers and as strings.
inline std::string cuenta_de_tamano(size_t bytes) {
    static const char* const nombres[] = {"Caf\u00e9 americano", "Tostada con tomate", "Zumo de naranja natural",
                                          "Croissant", "Agua mineral 50 cl", "CaÃ±" "a de cerveza"};
    std::string lineas;
    for (int i = 0; lineas.size() + 300 < bytes || i == 0; ++i) {
        if (i) lineas += ',';
        std::string n = std::to_string(i);
        lineas += R"({"cant":)" + std::to_string(1 + i % 3) + R"(,"nom":")" + nombres[i % 6] +
                  R"(","pu":)" + std::to_string(1 + i % 9) + ".5" + R"(,"subtotal":")" +
                  std::to_string(12 + i % 7) + R"(.50","notas":[)";
        if (i % 3 == 0) lineas += R"({"tipo":"Manual","id_gn":"n)" + n + R"(","texto":"Sin azúcar"})";
        lineas += R"(],"descuentos":[)";
        if (i % 5 == 0) lineas += R"({"nom":"Promo 2x1","monto":0.75})";
        lineas += R"(],"sup_parts":[)";
        if (i % 4 == 0)
            lineas += R"({"cant":-1,"nom":"Leche","pu":0,"subtotal":0,"notas":[],"descuentos":[],"sup_parts":[]})";
        lineas += "]}";
    }
    return R"({"nom":"Mesa 4","cerrado":false,"partidas":[)" + lineas +
           R"(],"descuentos":[{"nom":"Cliente frecuente","monto":"15.00"}],"desc_glob":15,"srvex":5.5,"total":1234.56,"cambio":0})";
}

}  // namespace talmira
