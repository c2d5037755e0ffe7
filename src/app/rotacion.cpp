#include "app/rotacion.h"

#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/carpeta_imagenes.h"
#include "app/temporizador.h"
#include "librerias/img/decodificacion.h"

namespace talmira {
namespace {

constexpr std::string_view SET_SIN_CUENTA = "fndback/";
constexpr std::string_view SET_CON_CUENTA = "fndback2/";

// Each component of a key between slashes, ".." among them, to `paso` until
// it returns false; "." and empty ones are left out, as "a//./b" names "a/b".
template <class F>
bool por_componentes(std::string_view clave, F&& paso) {
    size_t inicio = 0;
    while (inicio <= clave.size()) {
        size_t fin = clave.find('/', inicio);
        if (fin == std::string_view::npos) fin = clave.size();
        const std::string_view parte = clave.substr(inicio, fin - inicio);
        if (!parte.empty() && parte != "." && !paso(parte)) return false;
        inicio = fin + 1;
    }
    return true;
}

// Whether the key names a file inside the picture folder, judged by its
// components alone: ".." may move between set folders but never above them.
// A folder link that an operator put inside is theirs to put. A NUL byte would
// cut the path short of what was checked, so it is refused too.
bool clave_dentro_de_la_carpeta(std::string_view clave) {
    if (clave.empty() || clave.front() == '/' || clave.find('\0') != std::string_view::npos) return false;
    long profundidad = 0;
    return por_componentes(clave, [&](std::string_view parte) {
        if (parte != "..") {
            ++profundidad;
            return true;
        }
        return profundidad-- > 0;
    });
}

uint64_t bytes_de(const Textura& t) { return uint64_t(t.ancho()) * uint64_t(t.alto()) * 4; }

// The target in pixels of a rectangle in points, within the texture limit.
Objetivo objetivo_de(const Rect& rectangulo, const LienzoImagenes& region) {
    Objetivo o;
    o.limite_textura = std::max(1, region.max_textura());
    const float p = region.px_por_punto();
    const float w = rectangulo.ancho() * p, h = rectangulo.alto() * p;
    if (std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1) {
        o.ancho = int(std::min<double>(o.limite_textura, std::lround(w)));
        o.alto = int(std::min<double>(o.limite_textura, std::lround(h)));
    }
    return o;
}

// One file to decode in this step and every key of the set that names it.
struct Carga {
    std::string ruta;
    std::string hash;
    std::vector<std::string> claves;
};

}  // namespace

std::string ruta_normalizada(std::string_view clave) {
    std::vector<std::string_view> partes;
    por_componentes(clave, [&](std::string_view parte) {
        if (parte != "..") partes.push_back(parte);
        else if (!partes.empty()) partes.pop_back();
        return true;
    });
    std::string r;
    for (size_t i = 0; i < partes.size(); ++i) {
        if (i) r += '/';
        r += partes[i];
    }
    return r;
}

void avanzar_imagen(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo,
                    Decodificadores* decodificadores) {
    marcar_cambio(aplicacion.ultimo_cambio);

    const auto carpeta = carpeta_junto_al_ejecutable("data/p/");
    if (!carpeta) return;  // tried again one period later

    bool hay_cuenta;
    {
        auto cuenta = aplicacion.cuenta.bloquear();
        hay_cuenta = cuenta->has_value();
    }
    const std::string_view set = hay_cuenta ? SET_CON_CUENTA : SET_SIN_CUENTA;
    const Objetivo objetivo = objetivo_de(rectangulo, region);

    // Held for the whole step, loading included: a "protector" waits for it.
    auto imagenes = aplicacion.imagenes.bloquear();

    // The walk: which entries this step visits and which becomes current. It
    // does not depend on what loads, so the loading can come after it.
    std::vector<const InfoPic*> visitadas;
    std::string primera, nueva_actual;
    bool hay_primera = false, parada = false, anterior_era_actual = false;
    for (const InfoPic& pic : *imagenes) {
        if (pic.carp != set) continue;
        std::string clave = pic.carp + pic.nom;
        visitadas.push_back(&pic);
        if (!hay_primera) {
            primera = clave;
            hay_primera = true;
        }
        if (anterior_era_actual) {
            nueva_actual = std::move(clave);
            parada = true;
            break;
        }
        anterior_era_actual = clave == aplicacion.imagen_actual;
    }
    if (!parada) nueva_actual = hay_primera ? std::move(primera) : std::string();

    // What to load, under the cache lock: pictures that left the list go
    // first (their memory counts no more), keys of one file share one load
    // or an existing texture, and what would pass the budget is skipped.
    std::vector<Carga> cargas;
    std::vector<PeticionImagen> peticiones;
    {
        std::unordered_set<std::string> nombradas;
        for (const InfoPic& pic : *imagenes) nombradas.insert(pic.carp + pic.nom);
        auto cache = aplicacion.texturas.bloquear();
        for (auto it = cache->begin(); it != cache->end();)
            it = nombradas.count(it->first) || it->first == aplicacion.imagen_actual ? std::next(it) : cache->erase(it);

        std::map<std::tuple<std::string, std::string>, size_t> por_archivo;
        std::set<std::string> a_recargar;
        for (const InfoPic* pic : visitadas) {
            std::string clave = pic->carp + pic->nom;
            const auto it = cache->find(clave);
            if (it != cache->end() && it->second.hash == pic->hash && it->second.objetivo == objetivo) continue;
            if (!clave_dentro_de_la_carpeta(clave)) continue;  // a failed load: nothing is opened
            a_recargar.insert(clave);
        }
        uint64_t en_uso = 0;
        std::set<const Textura*> contadas;
        for (const auto& [clave, entrada] : *cache)
            if (entrada.textura && !a_recargar.count(clave) && contadas.insert(entrada.textura.get()).second)
                en_uso += bytes_de(*entrada.textura);

        // The textures already held, by file and hash (for this target): looked
        // up once per visited entry, so a list of many spellings stays cheap.
        std::map<std::tuple<std::string, std::string>, TexturaCargada> por_textura;
        for (const auto& [otra, entrada] : *cache)
            if (entrada.textura && entrada.objetivo == objetivo)
                por_textura.try_emplace(std::make_tuple(entrada.ruta, entrada.hash), entrada);

        const uint64_t estimado = uint64_t(objetivo.ancho) * uint64_t(objetivo.alto) * 4;
        for (const InfoPic* pic : visitadas) {
            std::string clave = pic->carp + pic->nom;
            if (!a_recargar.erase(clave)) continue;  // up to date, refused, or already taken
            std::string ruta = ruta_normalizada(clave);
            auto clave_archivo = std::make_tuple(ruta, pic->hash);
            // Another key already holds this file with this hash and target.
            const auto igual = por_textura.find(clave_archivo);
            if (igual != por_textura.end()) {
                (*cache)[std::move(clave)] = igual->second;
                continue;
            }
            const auto ya = por_archivo.find(clave_archivo);
            if (ya != por_archivo.end()) {
                cargas[ya->second].claves.push_back(std::move(clave));
                continue;
            }
            if (en_uso + estimado > PRESUPUESTO_TEXTURAS) continue;
            en_uso += estimado;
            por_archivo.emplace(clave_archivo, cargas.size());
            peticiones.push_back(PeticionImagen{carpeta.valor() + ruta, objetivo});
            cargas.push_back(Carga{std::move(ruta), pic->hash, {std::move(clave)}});
        }
    }

    // Side by side in the decoder processes; the cache lock is not held while waiting.
    if (!peticiones.empty()) {
        Decodificadores& pool = decodificadores ? *decodificadores : Decodificadores::del_proceso();
        auto resultados = pool.decodificar(peticiones);
        for (size_t i = 0; i < cargas.size(); ++i) {
            if (!resultados[i]) continue;  // the cache keeps what it held; tried again next time
            const ImagenDecodificada& img = *resultados[i];
            std::shared_ptr<Textura> textura =
                region.crear_textura("Imagen", img.geometria.ancho, img.geometria.alto, img.rgba());
            if (!textura) continue;
            auto cache = aplicacion.texturas.bloquear();
            if (!objetivo.ancho) {
                // Without a target nothing bounded the size before decoding.
                uint64_t en_uso = 0;
                std::set<const Textura*> contadas;
                for (const auto& [clave, entrada] : *cache)
                    if (entrada.textura && contadas.insert(entrada.textura.get()).second) en_uso += bytes_de(*entrada.textura);
                if (en_uso + bytes_de(*textura) > PRESUPUESTO_TEXTURAS) continue;
            }
            for (std::string& clave : cargas[i].claves)
                (*cache)[std::move(clave)] = TexturaCargada{textura, cargas[i].hash, cargas[i].ruta, objetivo, img.geometria};
        }
    }

    aplicacion.imagen_actual = std::move(nueva_actual);
    // Keys the list no longer names go, except the one now on show.
    auto cache = aplicacion.texturas.bloquear();
    std::unordered_set<std::string> nombradas;
    for (const InfoPic& pic : *imagenes) nombradas.insert(pic.carp + pic.nom);
    for (auto it = cache->begin(); it != cache->end();)
        it = nombradas.count(it->first) || it->first == aplicacion.imagen_actual ? std::next(it) : cache->erase(it);
}

void pintar_imagen_actual(const Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo) {
    std::shared_ptr<Textura> textura;
    Geometria g;
    {
        auto cache = aplicacion.texturas.bloquear();
        const auto it = cache->find(aplicacion.imagen_actual);
        if (it == cache->end()) return;  // the panel's white fill shows
        textura = it->second.textura;
        g = it->second.geometria;
    }
    if (!textura) return;
    if (g.ancho_original <= 0 || g.alto_original <= 0) {
        region.pintar(*textura, rect_cubriente(rectangulo, float(textura->ancho()), float(textura->alto())));
        return;
    }
    // The whole picture would cover this; the texture holds the part of it at the crop.
    const Rect c = rect_cubriente(rectangulo, float(g.ancho_original), float(g.alto_original));
    const float sx = c.ancho() / float(g.ancho_original), sy = c.alto() / float(g.alto_original);
    const Rect destino{c.izq + float(g.recorte_x) * sx, c.arriba + float(g.recorte_y) * sy,
                       c.izq + float(g.recorte_x + g.recorte_ancho) * sx,
                       c.arriba + float(g.recorte_y + g.recorte_alto) * sy};
    region.pintar(*textura, destino);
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
    if (toca_cambiar(aplicacion)) avanzar_imagen(aplicacion, region, rectangulo);
    pintar_imagen_actual(aplicacion, region, rectangulo);
}

}  // namespace talmira
