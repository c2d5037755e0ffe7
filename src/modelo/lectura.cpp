/*
 * Reads a bill, its lines, notes, discounts, picture lists and settings from JSON through a
 * json::Lector. Records are read by field tables passed to json::leer_registro, lists by
 * leer_lista_de, and amounts by leer_decimal. leer_decimal tries fast paths for the common string
 * and number forms and falls back to full parsing. Memory that a reading builds (strings past
 * their inline size, lists as they grow) is charged through contar_memoria, and a failed charge
 * stops the reading with MEMORIA_AGOTADA. On any failure a visitor returns false with the error
 * recorded in the Lector.
 */
#include "modelo/lectura.h"

#include <optional>

#include "comun/memoria.h"
#include "json/texto.h"
#include "modelo/cuerpo.h"

namespace talmira {

using json::Hallado;
using json::Lector;
using json::Numero;
using json::Sintaxis;

namespace {

// What a reading builds counts in the request's memory budget: a string past
// the inline size, a list each time it grows. Past the budget the reading stops.
bool sin_memoria(Lector& l) { return l.error_sin_posicion(std::string(MEMORIA_AGOTADA)); }

bool texto(Lector& l, std::string& destino) {
    if (!l.leer_texto(destino)) return false;
    // Only a string that left its inline buffer is charged, for its capacity plus one byte for the
    // terminating null.
    if (destino.capacity() > std::string().capacity() && !contar_memoria(destino.capacity() + 1)) {
        return sin_memoria(l);
    }
    return true;
}

}  // namespace


// ---------------------------------------------------------------- decimals

namespace {

// Stores v / 10^escala with its sign (escala at most 28).
inline void poner(NumeroDecimal& destino, uint64_t v, bool negativo, uint32_t escala) {
    // The 64-bit value goes in as the low two 32-bit words with a zero high word, so escala is the
    // only scaling: v 1250 with escala 2 is 12.50.
    destino = *NumeroDecimal::desde_partes(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32), 0,
                                           negativo, escala);
}

// The usual decimal text ("12.50", "-3", ".5"): a sign, up to 19 digits and a
// point, read at once; false sends every other text to the full reading.
inline bool decimal_corto(std::string_view s, NumeroDecimal& destino) {
    size_t p = 0;
    bool negativo = false;
    // A '+' sign is accepted here, unlike in numero_corto.
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negativo = s[p++] == '-';
    uint64_t v = 0;
    uint32_t cifras = 0, fraccion = 0;
    bool punto = false;
    for (; p < s.size(); ++p) {
        char c = s[p];
        if (c >= '0' && c <= '9') {
            v = v * 10 + static_cast<uint64_t>(c - '0');
            ++cifras;
            // fraccion counts the digits after the point: "12.50" gives v 1250 and escala 2, and
            // ".5" gives v 5 and escala 1.
            fraccion += punto;
        } else if (c == '.' && !punto) {
            punto = true;
        } else {
            return false;
        }
    }
    // Nineteen digits always fit in 64 bits and within the 28 places of escala. More digits, or a
    // sign or point alone, go to the full reading.
    if (cifras == 0 || cifras > 19) return false;
    poner(destino, v, negativo, fraccion);
    return true;
}

// The decimal of a double: its shortest digits, read positionally.
bool decimal_de_real(Lector& l, const Numero& n, NumeroDecimal& destino) {
    const char* t = l.texto().data();
    const size_t a = n.ini + (n.negativo ? 1 : 0);
    const int64_t exp = n.exponente;
    const int64_t enteras = static_cast<int64_t>(n.punto - a);
    const int64_t total =
        enteras + static_cast<int64_t>(n.punto < n.fin_mantisa ? n.fin_mantisa - n.punto - 1 : 0);
    // cifra(k) gives the k-th mantissa digit, skipping the point: for "12.50", k from 0 to 3 gives
    // 1, 2, 5, 0.
    auto cifra = [&](int64_t k) {
        return k < enteras ? t[a + static_cast<size_t>(k)] : t[n.punto + 1 + static_cast<size_t>(k - enteras)];
    };
    // primera and ultima trim leading and trailing zeros, so only significant digits are counted.
    int64_t primera = 0, ultima = total - 1;
    while (primera < total && cifra(primera) == '0') ++primera;
    while (ultima >= primera && cifra(ultima) == '0') --ultima;

    std::optional<NumeroDecimal> d;
    bool rapido = false;
    if (primera >= total) {
        // An all-zero mantissa is zero whatever its exponent, and it keeps its sign.
        poner(destino, 0, n.negativo, 0);
        return true;
    } else if (ultima - primera < 15) {
        // Up to 15 significant digits read back as themselves: they are the
        // double's shortest digits, and no conversion is needed.
        int64_t cuantas = ultima - primera + 1;
        // e is the power of ten of the last significant digit. For "12.50e0", enteras is 2 and
        // ultima is 2, so e = 2 - 3 + 0 = -1, and 125 is stored with escala 1.
        int64_t e = enteras - (ultima + 1) + exp;
        if (e <= 0 && e >= -28) {
            uint64_t v = 0;
            for (int64_t k = 0; k < cuantas; ++k) v = v * 10 + static_cast<uint64_t>(cifra(primera + k) - '0');
            poner(destino, v, n.negativo, static_cast<uint32_t>(-e));
            return true;
        }
        // A positive or too small exponent still keeps the digits: "1.5e3" passes digits "15" and
        // e 2 to desde_digitos. When e plus cuantas falls outside ±290, the double is used
        // instead.
        if (e + cuantas > -290 && e + cuantas < 290) {
            char cifras[16];
            for (int64_t k = 0; k < cuantas; ++k) cifras[k] = cifra(primera + k);
            d = NumeroDecimal::desde_digitos(std::string_view(cifras, static_cast<size_t>(cuantas)),
                                             static_cast<int32_t>(e), n.negativo);
            rapido = true;
        }
    }
    if (!rapido) {
        // Otherwise the double's shortest digits are used, with exponent k - n, so the digits are
        // read as a whole number scaled by it.
        json::DigitosCortos dc = json::digitos_cortos(l.valor_real(n));
        d = NumeroDecimal::desde_digitos(std::string_view(dc.digitos, static_cast<size_t>(dc.n)),
                                         dc.k - dc.n, dc.negativo);
    }
    // When desde_digitos gives nothing, the number is reported as an invalid decimal value.
    if (!d) return l.valor_invalido(l.hallado(n), ESPERADO_DECIMAL);
    destino = *d;
    return true;
}

bool decimal_de_numero(Lector& l, const Numero& n, NumeroDecimal& destino) {
    switch (n.tipo) {
        // Naturals and integers convert directly; only reals need the digit work above.
        case Numero::Natural: poner(destino, n.u, false, 0); return true;
        case Numero::Entero:
            // Unsigned negation keeps INT64_MIN exact.
            poner(destino, n.i < 0 ? 0 - static_cast<uint64_t>(n.i) : static_cast<uint64_t>(n.i), n.i < 0, 0);
            return true;
        case Numero::Real: return decimal_de_real(l, n, destino);
    }
    return false;
}

}  // namespace

namespace {

// The usual JSON number of an amount ("2", "-1", "12.5", "0.75"): up to 19
// digits and no exponent; with a fraction, at most 15 significant digits,
// which are then the double's own shortest digits. Stores its decimal and
// moves past it; false, with nothing read, leaves any other number to the
// full reading.
inline bool numero_corto(Lector& l, NumeroDecimal& destino) {
    const char* t = l.texto().data();
    const size_t n = l.texto().size();
    size_t p = l.pos();
    // leer_decimal calls this only after peeking a digit or '-'.
    const bool negativo = t[p] == '-';
    p += negativo;
    if (p >= n) return false;
    auto cifra = [&](size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
    uint64_t v = 0;
    uint32_t cifras = 0, fraccion = 0;
    // A leading zero must stand alone, as JSON requires, so "01" returns false and is left to the
    // full reading.
    if (t[p] == '0') {
        ++p;
        cifras = 1;
        if (cifra(p)) return false;
    } else {
        for (; cifra(p); ++p, ++cifras) v = v * 10 + static_cast<uint64_t>(t[p] - '0');
        if (cifras == 0) return false;
    }
    const bool punto = p < n && t[p] == '.';
    if (punto) {
        ++p;
        for (; cifra(p); ++p, ++fraccion) v = v * 10 + static_cast<uint64_t>(t[p] - '0');
        if (fraccion == 0) return false;
        cifras += fraccion;
    }
    // More than 19 digits, or an exponent, leaves the number to the full reading. Nothing has been
    // consumed yet, because the position moves only at the end.
    if (cifras > 19 || (p < n && (t[p] == 'e' || t[p] == 'E'))) return false;
    if (punto) {
        // Trailing fractional zeros are dropped first: "12.50" becomes v 125 with fraccion 1. What
        // remains must be under 10^15, that is, at most 15 significant digits.
        while (fraccion > 0 && v % 10 == 0) {
            v /= 10;
            --fraccion;
        }
        if (v >= 1'000'000'000'000'000) return false;
    } else if (negativo && v > uint64_t(1) << 63) {
        return false;  // below the signed range: read as a double
    }
    poner(destino, v, negativo, fraccion);
    // Only a successful read moves the Lector, to just past the last digit.
    l.ir_a(p);
    return true;
}

[[gnu::noinline]] bool decimal_de_cadena(Lector& l, std::string_view s, NumeroDecimal& destino) {
    // Plain decimal text is tried first, then scientific notation.
    auto d = NumeroDecimal::desde_texto(s);
    if (!d) d = NumeroDecimal::desde_cientifico(s);
    if (d) {
        destino = *d;
        return true;
    }
    Hallado h;
    h.tipo = Hallado::Cadena;
    h.s = s;
    l.valor_invalido(h, ESPERADO_DECIMAL);
    l.fijar_posicion();
    return false;
}

// Everything but a string: null, flags, containers and numbers of every form.
[[gnu::noinline]] bool leer_decimal_general(Lector& l, int c, NumeroDecimal& destino) {
    // A negative peek means the input has ended.
    if (c < 0) return l.error_vistazo(Sintaxis::EofValor);
    bool ok;
    Hallado h;
    switch (c) {
        case 'n':
        case 't':
        case 'f':
            // The first letter is eaten and the rest must follow, so a misspelt word fails as
            // syntax before any type error is reported.
            l.comer();
            if (!l.leer_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse")) return false;
            h.tipo = c == 'n' ? Hallado::Nulo : Hallado::Booleano;
            h.b = c == 't';
            ok = l.tipo_invalido(h, ESPERADO_DECIMAL);
            break;
        case '[':
        case '{':
            // Examined, not read: it takes a level while it is looked at.
            if (!l.entrar()) return false;
            l.comer();
            h.tipo = c == '[' ? Hallado::Secuencia : Hallado::Mapa;
            l.tipo_invalido(h, ESPERADO_DECIMAL);
            l.salir();
            ok = c == '[' ? l.cerrar_secuencia(false) : l.cerrar_mapa(false);
            break;
        default: {
            // No other byte can start a JSON value here.
            if (c != '-' && (c < '0' || c > '9')) return l.error_vistazo(Sintaxis::EsperabaValor);
            Numero n;
            if (c == '-') l.comer();
            // The flag passed is false exactly when the '-' has already been eaten.
            if (!l.leer_numero(c != '-', n)) return false;
            ok = decimal_de_numero(l, n, destino);
        }
    }
    if (!ok) l.fijar_posicion();
    return ok;
}

}  // namespace

bool leer_decimal(Lector& l, NumeroDecimal& destino) {
    // There are three ways in: a quoted decimal, a bare number through numero_corto, and
    // everything else through leer_decimal_general. The last also takes numbers that numero_corto
    // declined, since it left the position unchanged.
    int c = l.vistazo_tras_blancos();
    if (c == '"') {
        l.comer();
        std::string_view s;
        if (!l.leer_cadena(s)) return false;
        // Inside quotes, decimal_corto takes the usual forms and decimal_de_cadena takes the rest.
        return decimal_corto(s, destino) || decimal_de_cadena(l, s, destino);
    }
    if (((c >= '0' && c <= '9') || c == '-') && numero_corto(l, destino)) return true;
    return leer_decimal_general(l, c, destino);
}

// ---------------------------------------------------------------- notes and discounts

bool identificar_tipo_nota(Lector& l, std::string_view nombre, TipoNota& destino) {
    // Names are matched exactly, case included.
    if (nombre == "Manual") destino = TipoNota::Manual;
    else if (nombre == "Sistema") destino = TipoNota::Sistema;
    else if (nombre == "Grupo") destino = TipoNota::Grupo;
    else {
        return l.error_sin_posicion("unknown variant `" + std::string(nombre) +
                                    "`, expected one of `Manual`, `Sistema`, `Grupo`");
    }
    return true;
}

namespace {

// The name of a note kind: a JSON string, else the invalid-type error.
bool nombre_tipo_nota(Lector& l, TipoNota& destino) {
    int c = l.vistazo_tras_blancos();
    if (c < 0) return l.error_vistazo(Sintaxis::EofValor);
    // A number, list or other non-string value reports an invalid type, expecting a variant
    // identifier.
    if (c != '"') return l.tipo_invalido_vistazo("variant identifier");
    l.comer();
    std::string_view s;
    if (!l.leer_cadena(s)) return false;
    if (!identificar_tipo_nota(l, s, destino)) {
        // identificar_tipo_nota records its error without a position, so the position is fixed
        // here.
        l.fijar_posicion();
        return false;
    }
    return true;
}

}  // namespace

bool visitar_tipo_nota(Lector& l, TipoNota& destino) {
    int c = l.vistazo_tras_blancos();
    if (c < 0) return l.error_vistazo(Sintaxis::EofValor);
    // A kind is accepted either as a bare string, "Grupo", or as a one-key object, {"Grupo":
    // null}.
    if (c == '"') return nombre_tipo_nota(l, destino);
    if (c != '{') return l.error_vistazo(Sintaxis::EsperabaValor);
    // {"Name": null}
    if (!l.entrar()) return false;
    l.comer();
    bool ok = nombre_tipo_nota(l, destino) && l.dos_puntos();
    if (ok) {
        // The value after the colon must be null; any other value reports an invalid type,
        // expecting a unit.
        int v = l.vistazo_tras_blancos();
        if (v < 0) {
            ok = l.error_vistazo(Sintaxis::EofValor);
        } else if (v == 'n') {
            l.comer();
            ok = l.leer_ident("ull");
        } else {
            ok = l.tipo_invalido_vistazo("unit");
        }
    }
    // The level is left before the closing brace is looked for, whether or not the inside was
    // read.
    l.salir();
    if (!ok) return false;
    // Anything but the closing brace is reported where the last byte was read.
    int fin = l.vistazo_tras_blancos();
    if (fin == '}') {
        l.comer();
        return true;
    }
    return l.error_aqui(fin < 0 ? Sintaxis::EofObjeto : Sintaxis::EsperabaValor);
}

namespace {

// Each entry pairs a JSON key with the visitor that fills its member.
constexpr json::TablaCampos<Nota, 3> CAMPOS_NOTA{
    "struct Nota",
    {
        {"tipo", [](Lector& l, Nota& r) { return visitar_tipo_nota(l, r.tipo); }},
        {"id_gn", [](Lector& l, Nota& r) { return texto(l, r.id_gn); }},
        {"texto", [](Lector& l, Nota& r) { return texto(l, r.texto); }},
    },
};

constexpr json::TablaCampos<InfDescuento, 2> CAMPOS_DESCUENTO{
    "struct InfDescuento",
    {
        {"nom", [](Lector& l, InfDescuento& r) { return texto(l, r.nom); }},
        {"monto", [](Lector& l, InfDescuento& r) { return leer_decimal(l, r.monto); }},
    },
};

template <class T, class F>
bool leer_lista_de(Lector& l, std::vector<T>& destino, F&& visitar) {
    // The list is cleared first, so a vector that already holds entries is refilled from empty.
    destino.clear();
    return json::leer_lista(l, [&](Lector& lec) {
        if (destino.size() == destino.capacity()) {
            // Counted before the vector grows (it doubles).
            const size_t nueva = destino.empty() ? 1 : destino.capacity() * 2;
            // When capacity 4 is full, the bytes of 4 more elements are charged. A failed charge
            // stops the reading before the vector grows.
            if (!contar_memoria((nueva - destino.capacity()) * sizeof(T))) return sin_memoria(lec);
        }
        // Each element is default-built in place and then filled, so no whole element is copied
        // in.
        destino.emplace_back();
        return visitar(lec, destino.back());
    });
}

}  // namespace

bool visitar_nota(Lector& l, Nota& destino) { return json::leer_registro<CAMPOS_NOTA>(l, destino); }

bool visitar_inf_descuento(Lector& l, InfDescuento& destino) {
    return json::leer_registro<CAMPOS_DESCUENTO>(l, destino);
}

bool visitar_lista_nota(Lector& l, std::vector<Nota>& destino) {
    return leer_lista_de(l, destino, visitar_nota);
}

bool visitar_lista_inf_descuento(Lector& l, std::vector<InfDescuento>& destino) {
    return leer_lista_de(l, destino, visitar_inf_descuento);
}

// ---------------------------------------------------------------- bill and lines

namespace {

// Eight keys, one per member of InfCuenta: amounts go through leer_decimal and lists through the
// list visitors.
constexpr json::TablaCampos<InfCuenta, 8> CAMPOS_CUENTA{
    "struct InfCuenta",
    {
        {"nom", [](Lector& l, InfCuenta& r) { return texto(l, r.nom); }},
        {"cerrado", [](Lector& l, InfCuenta& r) { return l.leer_booleano(r.cerrado); }},
        {"partidas", [](Lector& l, InfCuenta& r) { return visitar_lista_inf_partida(l, r.partidas); }},
        {"descuentos", [](Lector& l, InfCuenta& r) { return visitar_lista_inf_descuento(l, r.descuentos); }},
        {"desc_glob", [](Lector& l, InfCuenta& r) { return leer_decimal(l, r.desc_glob); }},
        {"srvex", [](Lector& l, InfCuenta& r) { return leer_decimal(l, r.srvex); }},
        {"total", [](Lector& l, InfCuenta& r) { return leer_decimal(l, r.total); }},
        {"cambio", [](Lector& l, InfCuenta& r) { return leer_decimal(l, r.cambio); }},
    },
};

// sup_parts reads a list of lines inside a line, so visitar_lista_inf_partida and
// visitar_inf_partida call each other for nested lines.
constexpr json::TablaCampos<InfPartida, 7> CAMPOS_PARTIDA{
    "struct InfPartida",
    {
        {"cant", [](Lector& l, InfPartida& r) { return leer_decimal(l, r.cant); }},
        {"nom", [](Lector& l, InfPartida& r) { return texto(l, r.nom); }},
        {"pu", [](Lector& l, InfPartida& r) { return leer_decimal(l, r.pu); }},
        {"subtotal", [](Lector& l, InfPartida& r) { return leer_decimal(l, r.subtotal); }},
        {"notas", [](Lector& l, InfPartida& r) { return visitar_lista_nota(l, r.notas); }},
        {"descuentos", [](Lector& l, InfPartida& r) { return visitar_lista_inf_descuento(l, r.descuentos); }},
        {"sup_parts", [](Lector& l, InfPartida& r) { return visitar_lista_inf_partida(l, r.sup_parts); }},
    },
};

}  // namespace

// The entry point for a bill body, used by json_a_cuerpo<InfCuenta>.
bool visitar_inf_cuenta(Lector& l, InfCuenta& destino) {
    return json::leer_registro<CAMPOS_CUENTA>(l, destino);
}

bool visitar_inf_partida(Lector& l, InfPartida& destino) {
    return json::leer_registro<CAMPOS_PARTIDA>(l, destino);
}

bool visitar_lista_inf_partida(Lector& l, std::vector<InfPartida>& destino) {
    return leer_lista_de(l, destino, visitar_inf_partida);
}

// ---------------------------------------------------------------- pictures and settings

namespace {

// Every field may be absent: a picture entry names what it has.
constexpr json::TablaCampos<InfoPic, 4> CAMPOS_INFO_PIC{
    "struct InfoPic",
    {
        {"carp", [](Lector& l, InfoPic& r) { return texto(l, r.carp); }, true},
        {"nom", [](Lector& l, InfoPic& r) { return texto(l, r.nom); }, true},
        {"url", [](Lector& l, InfoPic& r) { return texto(l, r.url); }, true},
        {"hash", [](Lector& l, InfoPic& r) { return texto(l, r.hash); }, true},
    },
};

// factor_zoom and tiempo_trans_seg are read by the Lector's own f32 and i64 readers.
constexpr json::TablaCampos<ConfiguracionTalmira, 2> CAMPOS_CONFIGURACION{
    "struct ConfiguracionTalmira",
    {
        {"factor_zoom", [](Lector& l, ConfiguracionTalmira& r) { return l.leer_f32(r.factor_zoom); }},
        {"tiempo_trans_seg", [](Lector& l, ConfiguracionTalmira& r) { return l.leer_i64(r.tiempo_trans_seg); }},
    },
};

}  // namespace

bool visitar_info_pic(Lector& l, InfoPic& destino) {
    return json::leer_registro<CAMPOS_INFO_PIC>(l, destino);
}

// Used by json_a_cuerpo for picture lists; each entry goes through CAMPOS_INFO_PIC.
bool visitar_lista_info_pic(Lector& l, std::vector<InfoPic>& destino) {
    return leer_lista_de(l, destino, visitar_info_pic);
}

bool visitar_configuracion(Lector& l, ConfiguracionTalmira& destino) {
    return json::leer_registro<CAMPOS_CONFIGURACION>(l, destino);
}

}  // namespace talmira
