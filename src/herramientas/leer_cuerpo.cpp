// Prints the exact reply the display sends to a request, with no other effect.
//
//   leer_cuerpo METHOD FILE   one request; the reply without terminator
//   leer_cuerpo --lote        requests on stdin, each "METHOD SP LENGTH LF BODY";
//                             each reply followed by 0x17

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "librerias/ouroboros/ouroboros.h"
#include "modelo/cuerpo.h"

namespace {

using namespace talmira;

// The request goes through the same split and reading as on the socket.
std::string respuesta(const std::string& metodo, const std::string& cuerpo) {
    std::string mensaje = metodo;
    mensaje += SEPARADOR;
    mensaje += cuerpo;
    auto separado = separar_mensaje(std::move(mensaje));
    std::string error;
    if (!separado.ok()) {
        error = separado.error();
    } else {
        const std::string& cab = separado->cabecera;
        CuerpoOb c = std::move(separado->cuerpo);
        if (cab == "cuenta") {
            auto r = json_a_cuerpo<InfCuenta>(std::move(c));
            if (!r.ok()) error = std::move(r).error();
        } else if (cab == "protector") {
            auto r = json_a_cuerpo<std::vector<InfoPic>>(std::move(c));
            if (!r.ok()) error = std::move(r).error();
        } else if (cab == "config") {
            auto r = json_a_cuerpo<ConfiguracionTalmira>(std::move(c));
            if (!r.ok()) error = std::move(r).error();
        } else {
            error = texto_metodo_inexistente(cab);
        }
        if (error.empty()) return armar_mensaje(CABECERA_EXITO, cuerpo_a_json("Ok").valor());
    }
    return armar_mensaje(CABECERA_FALLO, cuerpo_a_json(error).valor());
}

int lote() {
    std::string linea;
    while (std::getline(std::cin, linea)) {
        size_t espacio = linea.rfind(' ');
        if (espacio == std::string::npos) {
            std::cerr << "leer_cuerpo: falta la longitud en \"" << linea << "\"\n";
            return 2;
        }
        size_t largo = 0;
        try {
            size_t usados = 0;
            largo = std::stoul(linea.substr(espacio + 1), &usados);
            if (usados != linea.size() - espacio - 1) throw std::invalid_argument("");
        } catch (const std::exception&) {
            std::cerr << "leer_cuerpo: longitud no válida en \"" << linea << "\"\n";
            return 2;
        }
        std::string cuerpo(largo, '\0');
        if (!std::cin.read(cuerpo.data(), static_cast<std::streamsize>(largo))) {
            std::cerr << "leer_cuerpo: el cuerpo termina antes de " << largo << " bytes\n";
            return 2;
        }
        std::string r = respuesta(linea.substr(0, espacio), cuerpo);
        r += TERMINADOR;
        std::cout.write(r.data(), static_cast<std::streamsize>(r.size()));
    }
    std::cout.flush();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (argc == 2 && std::string(argv[1]) == "--lote") return lote();
    if (argc != 3) {
        std::cerr << "uso: leer_cuerpo METODO ARCHIVO\n     leer_cuerpo --lote < peticiones\n";
        return 2;
    }
    std::ifstream f(argv[2], std::ios::binary);
    if (!f) {
        std::cerr << "leer_cuerpo: no se pudo abrir " << argv[2] << "\n";
        return 2;
    }
    std::string cuerpo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string r = respuesta(argv[1], cuerpo);
    std::cout.write(r.data(), static_cast<std::streamsize>(r.size()));
    return 0;
}
