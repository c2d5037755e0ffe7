// Prints the exact reply the display sends to a request, with no other effect.
//
//   leer_cuerpo METHOD FILE   one request; the reply without terminator
//   leer_cuerpo --lote        requests on stdin, each "METHOD SP LENGTH LF BODY";
//                             each reply followed by 0x17

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "librerias/ouroboros/trama.h"
#include "modelo/metodos.h"

namespace {

using namespace talmira;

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
        // The body is read straight into the message: method, TAB, body.
        std::string mensaje;
        mensaje.reserve(espacio + 1 + largo);
        mensaje.assign(linea, 0, espacio);
        mensaje.push_back(SEPARADOR);
        const size_t inicio = mensaje.size();
        mensaje.resize(inicio + largo);
        if (!std::cin.read(mensaje.data() + inicio, static_cast<std::streamsize>(largo))) {
            std::cerr << "leer_cuerpo: el cuerpo termina antes de " << largo << " bytes\n";
            return 2;
        }
        // The same split, method table, reading and reply as on the socket.
        const std::string r = responder_sin_efectos(std::move(mensaje));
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
    std::string mensaje = std::string(argv[1]) + SEPARADOR;
    mensaje.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    std::string r = responder_sin_efectos(std::move(mensaje));
    r.pop_back();  // one request: printed without its terminator
    std::cout.write(r.data(), static_cast<std::streamsize>(r.size()));
    return 0;
}
