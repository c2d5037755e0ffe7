#include "app/rotacion/rotacion.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/rotacion/carpeta_imagenes.h"
#include "app/estado/temporizador.h"
#include "librerias/img/grupo_decodificadores.h"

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

namespace {

// What makes keys one picture: one file (the key's path without "", "." or
// ".." parts), one hash, one target.
struct Imagen {
    std::string ruta, hash;
    Objetivo objetivo;
    friend bool operator==(const Imagen&, const Imagen&) = default;
};

bool es(const TexturaCargada& t, const Imagen& i) {
    return t.ruta == i.ruta && t.hash == i.hash && t.objetivo == i.objetivo;
}

// One picture being decoded, and every key that waits for it.
struct Carga {
    Imagen imagen;
    std::vector<std::string> claves;
    Encargo encargo;
};

// Rung by the decoders' and the folder lookup's threads; waited on only by
// esperar_imagenes.
struct Senal {
    std::mutex m;  // innermost
    std::condition_variable cv;
    uint64_t veces = 0;
    void dar() {
        {
            std::lock_guard<std::mutex> l(m);
            ++veces;
        }
        cv.notify_all();
    }
};

}  // namespace

class EstadoRotacion {
public:
    std::shared_ptr<Senal> senal = std::make_shared<Senal>();
    CarpetaSinEspera carpeta{"data/p/", [s = senal] { s->dar(); }};
    std::vector<Carga> cargas;  // the current picture's and the next one's, at most
    std::string siguiente;      // the key the next step will show: kept past the budget
    std::optional<Imagen> fallida;  // the next one, failed already: its step shows the failure
    std::shared_ptr<Textura> mostrada;  // painted last, until the current one comes
    Geometria geometria_mostrada;
    uint64_t uso = 0;
    uint64_t presupuesto = PRESUPUESTO_TEXTURAS;
    bool preparado = false;

    bool espera(const std::string& clave) const {
        for (const Carga& c : cargas)
            if (std::find(c.claves.begin(), c.claves.end(), clave) != c.claves.end()) return true;
        return false;
    }
};

namespace {

bool tiene_clave(const InfoPic& pic, std::string_view clave) {
    return clave.size() == pic.carp.size() + pic.nom.size() && clave.starts_with(pic.carp) &&
           clave.ends_with(pic.nom);
}

// Where the walk goes from `clave`: the entry of the set right after the
// first one with that key, or the set's first when none follows it or none
// has it; null for an empty set.
const InfoPic* siguiente_de(const std::vector<InfoPic>& imagenes, std::string_view set, std::string_view clave) {
    const InfoPic* primera = nullptr;
    bool tras = false;
    for (const InfoPic& pic : imagenes) {
        if (pic.carp != set) continue;
        if (tras) return &pic;
        if (!primera) primera = &pic;
        tras = tiene_clave(pic, clave);
    }
    return primera;
}

EstadoRotacion& estado_de(Aplicacion& aplicacion) {
    if (!aplicacion.rotacion) aplicacion.rotacion = std::make_shared<EstadoRotacion>();
    return *aplicacion.rotacion;
}

// Past the budget, the textures wanted longest ago leave the cache with every
// key that shares them; the current and the next picture's stay.
void recortar(Aplicacion& aplicacion, const EstadoRotacion& e) {
    auto cache = aplicacion.texturas.bloquear();
    struct Uso {
        uint64_t uso = 0, bytes = 0;
        bool fija = false;
    };
    std::unordered_map<const Textura*, Uso> usos;
    uint64_t total = 0;
    for (const auto& [clave, entrada] : *cache) {
        if (!entrada.textura) continue;
        auto [it, nueva] = usos.try_emplace(entrada.textura.get());
        if (nueva) {
            it->second.bytes = bytes_de(*entrada.textura);
            total += it->second.bytes;
        }
        it->second.uso = std::max(it->second.uso, entrada.uso);
        it->second.fija = it->second.fija || clave == aplicacion.imagen_actual || clave == e.siguiente;
    }
    if (total <= e.presupuesto) return;
    std::vector<std::pair<uint64_t, const Textura*>> orden;
    for (const auto& [t, u] : usos)
        if (!u.fija) orden.emplace_back(u.uso, t);
    std::sort(orden.begin(), orden.end());
    std::unordered_set<const Textura*> fuera;
    for (const auto& [uso, t] : orden) {
        if (total <= e.presupuesto) break;
        total -= usos[t].bytes;
        fuera.insert(t);
    }
    std::erase_if(*cache, [&](const auto& par) { return fuera.count(par.second.textura.get()) > 0; });
}

}  // namespace

void fijar_presupuesto_texturas(Aplicacion& aplicacion, uint64_t bytes) { estado_de(aplicacion).presupuesto = bytes; }

void avanzar_imagen(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo,
                    GrupoDecodificadores* decodificadores) {
    marcar_cambio(aplicacion.ultimo_cambio);
    EstadoRotacion& e = estado_de(aplicacion);

    // Looked up beside the step: the last lookup's failure ends it, as one
    // of its own would; a folder gone since is created again meanwhile.
    const auto carpeta = e.carpeta.consultar();
    if (!carpeta) return;  // tried again one period later

    bool hay_cuenta;
    {
        auto cuenta = aplicacion.cuenta.bloquear();
        hay_cuenta = cuenta->has_value();
    }
    const std::string_view set = hay_cuenta ? SET_CON_CUENTA : SET_SIN_CUENTA;
    const Objetivo objetivo = objetivo_de(rectangulo, region);

    // The walk, under the imagenes lock only for as long as it takes: which
    // entry becomes current, where the next step will stop, and the keys the
    // list no longer names leave the cache, except the one now on show.
    struct Elegida {
        std::string clave, hash;
    };
    std::optional<Elegida> actual, despues;
    {
        auto imagenes = aplicacion.imagenes.bloquear();
        if (const InfoPic* nueva = siguiente_de(*imagenes, set, aplicacion.imagen_actual)) {
            actual = Elegida{nueva->carp + nueva->nom, nueva->hash};
            const InfoPic* luego = siguiente_de(*imagenes, set, actual->clave);
            despues = Elegida{luego->carp + luego->nom, luego->hash};
        }
        aplicacion.imagen_actual = actual ? actual->clave : std::string();
        e.siguiente = despues ? despues->clave : std::string();

        auto cache = aplicacion.texturas.bloquear();
        if (!cache->empty()) {
            std::unordered_set<const std::string*> nombradas;
            std::string clave;  // one buffer for every entry's key
            for (const InfoPic& pic : *imagenes) {
                clave.assign(pic.carp).append(pic.nom);
                if (const auto it = cache->find(clave); it != cache->end()) nombradas.insert(&it->first);
            }
            std::erase_if(*cache, [&](const auto& par) {
                return !nombradas.count(&par.first) && par.first != aplicacion.imagen_actual;
            });
        }
    }

    // What to decode: the two chosen pictures unless cached with their hash
    // and target; keys of one file share one texture or one load.
    struct Falta {
        Imagen imagen;
        std::string clave;
    };
    std::vector<Falta> faltan;
    const std::optional<Imagen> fallida = std::exchange(e.fallida, std::nullopt);
    {
        auto cache = aplicacion.texturas.bloquear();
        for (const std::optional<Elegida>* o : {&actual, &despues}) {
            if (!*o) continue;
            const Elegida& el = **o;
            const auto it = cache->find(el.clave);
            if (it != cache->end() && it->second.hash == el.hash && it->second.objetivo == objetivo) {
                it->second.uso = ++e.uso;
                continue;
            }
            if (!clave_dentro_de_la_carpeta(el.clave)) continue;  // a failed load: nothing is opened
            Imagen imagen{ruta_normalizada(el.clave), el.hash, objetivo};
            const auto igual = std::find_if(cache->begin(), cache->end(), [&](const auto& par) {
                return par.second.textura && es(par.second, imagen);
            });
            if (igual != cache->end()) {
                TexturaCargada copia = igual->second;
                copia.uso = ++e.uso;
                (*cache)[el.clave] = std::move(copia);
                continue;
            }
            if (o == &actual && fallida == imagen) continue;  // failed as the next one: not asked twice
            faltan.push_back(Falta{std::move(imagen), el.clave});
        }
    }

    // Loads still wanted go on; the others are let go, and their files are
    // not decoded if no decoder has them yet.
    std::vector<Carga> cargas;
    for (Falta& f : faltan) {
        auto misma = [&](const Carga& c) { return c.imagen == f.imagen; };
        auto en_curso = std::find_if(cargas.begin(), cargas.end(), misma);
        if (en_curso == cargas.end()) {
            const auto previa = std::find_if(e.cargas.begin(), e.cargas.end(), misma);
            if (previa != e.cargas.end()) {
                cargas.push_back(std::move(*previa));
                e.cargas.erase(previa);
                cargas.back().claves.clear();
            } else {
                GrupoDecodificadores& pool = decodificadores ? *decodificadores : GrupoDecodificadores::del_proceso();
                std::function<void()> despertar = region.despertador();
                Encargo encargo = pool.encargar(PeticionImagen{carpeta.valor() + f.imagen.ruta, objetivo},
                                                [s = e.senal, despertar] {
                                                    s->dar();
                                                    if (despertar) despertar();
                                                });
                cargas.push_back(Carga{std::move(f.imagen), {}, std::move(encargo)});
            }
            en_curso = std::prev(cargas.end());
        }
        en_curso->claves.push_back(std::move(f.clave));
    }
    e.cargas = std::move(cargas);
    // The pictures kept past the budget are now the new current and next.
    recortar(aplicacion, e);
}

void instalar_imagenes(Aplicacion& aplicacion, LienzoImagenes& region) {
    if (!aplicacion.rotacion) return;
    EstadoRotacion& e = *aplicacion.rotacion;
    bool instalada = false;
    for (auto it = e.cargas.begin(); it != e.cargas.end();) {
        auto r = it->encargo.recoger();
        if (!r) {
            ++it;
            continue;
        }
        // A failure leaves the cache as it was; the next step that reaches the
        // entry tries again, unless it failed as the next one (one try per round).
        if (!r->ok() && std::find(it->claves.begin(), it->claves.end(), e.siguiente) != it->claves.end())
            e.fallida = it->imagen;
        if (r->ok()) {
            const ImagenDecodificada& img = r->valor();
            std::shared_ptr<Textura> textura =
                region.crear_textura("Imagen", img.geometria.ancho, img.geometria.alto, img.rgba());
            if (textura) {
                auto cache = aplicacion.texturas.bloquear();
                const uint64_t uso = ++e.uso;
                const Imagen& i = it->imagen;
                for (std::string& clave : it->claves)
                    (*cache)[std::move(clave)] = TexturaCargada{textura, i.hash, i.ruta, i.objetivo, img.geometria, uso};
                instalada = true;
            }
        }
        it = e.cargas.erase(it);
    }
    if (instalada) recortar(aplicacion, e);
}

size_t imagenes_pendientes(const Aplicacion& aplicacion) {
    return aplicacion.rotacion ? aplicacion.rotacion->cargas.size() : 0;
}

bool esperar_imagenes(Aplicacion& aplicacion, LienzoImagenes& region, std::chrono::milliseconds plazo,
                      const std::string& clave) {
    EstadoRotacion& e = estado_de(aplicacion);
    const auto fin = std::chrono::steady_clock::now() + plazo;
    for (;;) {
        uint64_t vistas;
        {
            std::lock_guard<std::mutex> l(e.senal->m);
            vistas = e.senal->veces;
        }
        instalar_imagenes(aplicacion, region);
        if (clave.empty() ? e.cargas.empty() && !e.carpeta.buscando() : aplicacion.texturas.bloquear()->count(clave) > 0)
            return true;
        std::unique_lock<std::mutex> l(e.senal->m);
        if (!e.senal->cv.wait_until(l, fin, [&] { return e.senal->veces != vistas; })) return false;
    }
}

void pintar_imagen_actual(Aplicacion& aplicacion, LienzoImagenes& region, const Rect& rectangulo) {
    EstadoRotacion& e = estado_de(aplicacion);
    std::shared_ptr<Textura> textura;
    Geometria g;
    {
        auto cache = aplicacion.texturas.bloquear();
        const auto it = cache->find(aplicacion.imagen_actual);
        if (it != cache->end()) {
            textura = it->second.textura;
            g = it->second.geometria;
        }
    }
    if (textura) {
        e.mostrada = textura;
        e.geometria_mostrada = g;
    } else if (e.espera(aplicacion.imagen_actual)) {
        textura = e.mostrada;  // the picture shown until then stays
        g = e.geometria_mostrada;
    } else {
        e.mostrada.reset();  // the panel's white fill shows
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
    EstadoRotacion& e = estado_de(aplicacion);
    if (!e.preparado) {
        // A decoder that waits, even after a quiet hour, for the next list:
        // its first picture then waits for no start.
        GrupoDecodificadores::del_proceso().mantener_listos(1);
        e.preparado = true;
    }
    instalar_imagenes(aplicacion, region);
    if (toca_cambiar(aplicacion)) avanzar_imagen(aplicacion, region, rectangulo);
    pintar_imagen_actual(aplicacion, region, rectangulo);
}

}  // namespace talmira
