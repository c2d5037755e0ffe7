#include "app/rotacion.h"

#include <string_view>
#include <utility>

#include "app/carpeta_imagenes.h"
#include "app/temporizador.h"
#include "librerias/img/img.h"

namespace talmira {
namespace {

constexpr std::string_view SET_SIN_CUENTA = "fndback/";
constexpr std::string_view SET_CON_CUENTA = "fndback2/";

// Whether the key names a file inside the picture folder, judged by its
// components alone: ".." may move between set folders but never above them.
// A folder link that an operator put inside is theirs to put. A NUL byte would
// cut the path short of what was checked, so it is refused too.
bool clave_dentro_de_la_carpeta(std::string_view clave) {
    if (clave.empty() || clave.front() == '/' || clave.find('\0') != std::string_view::npos) return false;
    long profundidad = 0;
    size_t inicio = 0;
    while (inicio <= clave.size()) {
        size_t fin = clave.find('/', inicio);
        if (fin == std::string_view::npos) fin = clave.size();
        const std::string_view parte = clave.substr(inicio, fin - inicio);
        if (parte == "..") {
            if (profundidad == 0) return false;
            --profundidad;
        } else if (!parte.empty() && parte != ".") {
            ++profundidad;
        }
        inicio = fin + 1;
    }
    return true;
}

// Loads one picture and caches it under its key. A failure leaves the cache
// as it was (an older texture stays), and the next step tries again.
void cargar_en_cache(Aplicacion& aplicacion, LienzoImagenes& region, const std::string& carpeta,
                     const std::string& clave, const std::string& hash) {
    if (!clave_dentro_de_la_carpeta(clave)) return;
    auto imagen = cargar_imagen(carpeta + clave);
    if (!imagen) return;
    std::shared_ptr<Textura> textura =
        region.crear_textura("Imagen", imagen->ancho, imagen->alto, imagen->rgba.data());
    if (!textura) return;
    auto cache = aplicacion.texturas.bloquear();
    (*cache)[clave] = TexturaCargada{std::move(textura), hash};
}

}  // namespace

void avanzar_imagen(Aplicacion& aplicacion, LienzoImagenes& region) {
    marcar_cambio(aplicacion.ultimo_cambio);

    const auto carpeta = carpeta_junto_al_ejecutable("data/p/");
    if (!carpeta) return;  // tried again one period later

    bool hay_cuenta;
    {
        auto cuenta = aplicacion.cuenta.bloquear();
        hay_cuenta = cuenta->has_value();
    }
    const std::string_view set = hay_cuenta ? SET_CON_CUENTA : SET_SIN_CUENTA;

    // Held for the whole walk, loading included: a "protector" waits for it.
    auto imagenes = aplicacion.imagenes.bloquear();
    std::string primera;
    bool hay_primera = false;
    bool anterior_era_actual = false;
    for (const InfoPic& pic : *imagenes) {
        if (pic.carp != set) continue;
        std::string clave = pic.carp + pic.nom;

        bool al_dia;
        {
            auto cache = aplicacion.texturas.bloquear();
            const auto it = cache->find(clave);
            al_dia = it != cache->end() && it->second.hash == pic.hash;
        }
        // The cache lock is never held while a file is read or decoded.
        if (!al_dia) cargar_en_cache(aplicacion, region, carpeta.valor(), clave, pic.hash);

        if (!hay_primera) {
            primera = clave;
            hay_primera = true;
        }
        if (anterior_era_actual) {
            aplicacion.imagen_actual = std::move(clave);
            return;
        }
        anterior_era_actual = clave == aplicacion.imagen_actual;
    }
    aplicacion.imagen_actual = hay_primera ? std::move(primera) : std::string();
}

void pintar_imagen_actual(const Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo) {
    std::shared_ptr<Textura> textura;
    {
        auto cache = aplicacion.texturas.bloquear();
        const auto it = cache->find(aplicacion.imagen_actual);
        if (it == cache->end()) return;  // the panel's white fill shows
        textura = it->second.textura;
    }
    if (!textura) return;
    region.pintar(*textura, rect_cubriente(rectangulo, float(textura->ancho()), float(textura->alto())));
}

Rect rect_cubriente(const Rect& rectangulo, float ancho, float alto) {
    const float W = rectangulo.ancho(), H = rectangulo.alto();
    const float aspecto_imagen = ancho / alto, aspecto_rect = W / H;
    Rect r = rectangulo;
    if (aspecto_rect > aspecto_imagen) {
        const float crece = W * alto / ancho - H;
        r.arriba -= crece / 2;
        r.abajo += crece / 2;
    } else if (aspecto_imagen > aspecto_rect) {
        const float crece = H * ancho / alto - W;
        r.izq -= crece / 2;
        r.der += crece / 2;
    }
    return r;  // equal aspects, or one that is not a number
}

void dibujar_imagenes(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo) {
    if (toca_cambiar(aplicacion)) avanzar_imagen(aplicacion, region);
    pintar_imagen_actual(aplicacion, region, rectangulo);
}

}  // namespace talmira
