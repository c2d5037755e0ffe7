#include "plataforma/sistema/reloj.h"

#include <atomic>
#include <ctime>

namespace talmira {

namespace {

Instante reloj_sistema() {
    using namespace std::chrono;
    const auto monotono = steady_clock::now();
    const auto ahora = system_clock::now();
    const std::time_t segundos = system_clock::to_time_t(floor<seconds>(ahora));
    std::tm local{};
    int32_t desfase = 0;
    if (localtime_r(&segundos, &local) != nullptr) desfase = static_cast<int32_t>(local.tm_gmtoff);
    return Instante{floor<Microsegundos>(ahora), desfase, floor<Microsegundos>(monotono)};
}

std::atomic<FuenteReloj> fuente_actual{nullptr};

}  // namespace

Instante ahora_local() {
    const FuenteReloj fuente = fuente_actual.load(std::memory_order_acquire);
    return fuente ? fuente() : reloj_sistema();
}

Instante medianoche_anio_cero() {
    using namespace std::chrono;
    // The zone rules of year 0 mean nothing here; the offset in force now gives
    // exactly one reading, so the reset never fails and lies ~6.4e10 s back.
    const Instante ahora = ahora_local();
    const int32_t desfase = ahora.desfase_seg;
    const sys_days dia{year{0} / January / 1};
    const auto utc = time_point_cast<Microsegundos>(dia) - seconds{desfase};
    // Its steady reading lies as far back as its wall reading.
    return Instante{utc, desfase, ahora.monotono - (ahora.utc - utc)};
}

void fijar_reloj(FuenteReloj fuente) { fuente_actual.store(fuente, std::memory_order_release); }

}  // namespace talmira
