// The memory budget when it runs short: which holding gives way, and a
// request that waits for what it was given back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "comun/memoria.h"

namespace talmira {
namespace {

using namespace std::chrono_literals;

// Byte sizes and times used in the budget cases below.
constexpr size_t KiB = 1024;
// One millisecond in the units of the timestamps these cases use.
constexpr int64_t MS = 1'000'000;

// quien_cede returns the index of the holding that gives way, or NADIE_CEDE. In the case of a
// holding that cannot give way, host 1 totals 12 KiB against host 2's 11 KiB, so host 1 is chosen.
// Its 10 KiB holding is passed over, which leaves index 1.
TEST(QuienCede, ElGrupoMasPesadoYDeElLaTenenciaMasPesada) {
    const int64_t ahora = 3'600'000 * MS;
    const auto hace = [&](int64_t ms) { return ahora - ms * MS; };
    struct Caso {
        const char* que;
        std::vector<Tenencia> tenencias;
        size_t cede;
    };
    const Caso casos[] = {
        {"a host's two holdings outweigh another's larger one",
         {{1, 10 * KiB, hace(1000)}, {1, 10 * KiB, hace(1000)}, {2, 15 * KiB, hace(1000)}}, 0},
        {"time held weighs: a little for a minute before much for a moment",
         {{1, 16 * KiB * KiB, hace(1)}, {2, KiB * KiB, hace(60'000)}}, 1},
        {"within the group, the one held longest", {{1, 8 * KiB, hace(10)}, {1, 8 * KiB, hace(500)}}, 1},
        {"what just began weighs by its bytes", {{1, 2 * KiB, ahora}, {1, 3 * KiB, ahora + 5 * MS}}, 1},
        {"equal weights: the larger holding", {{1, 2 * KiB, hace(100)}, {1, 4 * KiB, hace(50)}}, 1},
        {"one that cannot give way still weighs for its group",
         {{1, 10 * KiB, hace(1000), true}, {1, 2 * KiB, hace(1000)}, {2, 11 * KiB, hace(1000)}}, 1},
        {"none can give way", {{1, KiB, hace(1), true}, {2, KiB, hace(1), true}}, NADIE_CEDE},
        {"nobody holds anything", {}, NADIE_CEDE},
    };
    // The case name goes with any failure.
    for (const auto& c : casos) EXPECT_EQ(quien_cede(c.tenencias, ahora), c.cede) << c.que;
}

// A holder whose request ends on another thread once told to give way, as a
// shut-down connection's does; or one that cannot give way now; or one ended
// from elsewhere (a connection cut for a slot), whose memory comes back soon.
class Titular final : public TitularMemoria {
public:
    // Registers itself as the holder of its reservation in the given budget.
    Titular(CupoMemoria& cupo, uint64_t g, bool puede, bool devuelve)
        : grupo_(g), puede_(puede), devuelve_(devuelve), reserva(cupo, this) {}
    // Joins the thread before the members are destroyed. reserva is declared last and is destroyed
    // first, and the thread calls reserva.liberar().
    ~Titular() { esperar(); }
    // Until what it gave back is given back (its thread is done with it).
    void esperar() {
        if (hilo_.joinable()) hilo_.join();
    }
    uint64_t grupo() const override { return grupo_; }
    // Returns false when it cannot give way. Otherwise it counts the request and, if it gives
    // back, frees its reservation on another thread, so the memory returns only after ceder has
    // returned. If it does not give back, it reports success but frees nothing.
    bool ceder() override {
        if (!puede_) return false;
        ++cedidas;
        if (devuelve_) hilo_ = std::thread([this] { reserva.liberar(); });
        return true;
    }
    bool terminado() const override { return terminado_.load(); }
    // Marks itself ended and frees its reservation 20 ms later from another thread. A requester in
    // the already-ended case then gets this memory without anyone being asked to give way.
    void terminar() {
        terminado_ = true;
        hilo_ = std::thread([this] {
            std::this_thread::sleep_for(20ms);
            reserva.liberar();
        });
    }

    std::atomic<bool> terminado_{false};
    const uint64_t grupo_;
    const bool puede_, devuelve_;
    int cedidas = 0;
    std::thread hilo_;
    ReservaMemoria reserva;
};

// In each case the budget is 100 KiB. When host 1 holds 60 KiB, host 2 holds 40 KiB and a newcomer
// from host 2 asks for 70 KiB, host 1's 60 KiB gives way first. That leaves 60 KiB free, short of
// 70, so host 2's own 40 KiB gives way too, giving cedidas {1, 1}.
TEST(CupoMemoria, SinSitioCedeElMasPesadoYQuienPideEsperaLoQueVuelve) {
    struct Tiene {
        uint64_t grupo;
        size_t bytes;
        bool puede = true, devuelve = true, terminado = false;
    };
    // Marks the newcomer as the requester instead of one of the holdings.
    constexpr size_t NUEVA = static_cast<size_t>(-1);
    struct Caso {
        const char* que;
        std::vector<Tiene> tienen;  // the first one taken first
        size_t pide_quien;          // one of them, or NUEVA of `grupo_nueva`
        uint64_t grupo_nueva;
        size_t pide;
        bool obtiene;
        std::vector<int> cedidas;
    };
    const Caso casos[] = {
        {"another host's heaviest gives way", {{1, 60 * KiB}, {1, 40 * KiB}}, NUEVA, 2, 10 * KiB, true, {1, 0}},
        {"a host's own newcomer: its heaviest gives way, not the newcomer",
         {{1, 50 * KiB}, {1, 50 * KiB}}, NUEVA, 1, 10 * KiB, true, {1, 0}},
        {"the heaviest of the heaviest host asks: it fails", {{1, 70 * KiB}, {2, 30 * KiB}}, 0, 0, 10 * KiB,
         false, {0, 0}},
        {"one that cannot give way is passed over", {{1, 60 * KiB, false}, {1, 40 * KiB}}, NUEVA, 2, 10 * KiB,
         true, {0, 1}},
        {"its own older holding gives way too when another host's is not enough",
         {{1, 60 * KiB}, {2, 40 * KiB}}, NUEVA, 2, 70 * KiB, true, {1, 1}},
        {"more than the whole budget: nobody is asked", {{1, 60 * KiB}}, NUEVA, 2, 120 * KiB, false, {0}},
        {"one that never gives back: the wait ends", {{1, 90 * KiB, true, false}}, NUEVA, 2, 20 * KiB, false, {1}},
        {"one already ended brings its memory back: nobody else gives way",
         {{2, 60 * KiB}, {1, 30 * KiB, true, true, true}}, NUEVA, 3, 20 * KiB, true, {0, 0}},
    };
    for (const auto& c : casos) {
        // A fresh 100 KiB budget for each case, with 100 ms passed as its second argument.
        CupoMemoria cupo(100 * KiB, 100ms);
        std::vector<std::unique_ptr<Titular>> tienen;
        for (const auto& t : c.tienen) {
            tienen.push_back(std::make_unique<Titular>(cupo, t.grupo, t.puede, t.devuelve));
            // The starting holdings must all fit, or the case itself is set up wrong.
            ASSERT_TRUE(tienen.back()->reserva.sumar(t.bytes)) << c.que;
            if (t.terminado) tienen.back()->terminar();
            // The 3 ms gap makes each earlier holding one held longer, for the cases decided by
            // time held.
            std::this_thread::sleep_for(3ms);  // the first one has held longest
        }
        // The newcomer is a holder as well, so it could be asked to give way; the check at the end
        // expects it never is.
        Titular nueva(cupo, c.grupo_nueva, true, true);
        ReservaMemoria& pide = c.pide_quien == NUEVA ? nueva.reserva : tienen[c.pide_quien]->reserva;
        EXPECT_EQ(pide.sumar(c.pide), c.obtiene) << c.que;
        for (size_t i = 0; i < tienen.size(); ++i) {
            // Joining first ensures any release on the holding's thread is finished before cedidas
            // and the reservation are read.
            tienen[i]->esperar();
            EXPECT_EQ(tienen[i]->cedidas, c.cedidas[i]) << c.que << ", holding " << i;
            if (c.cedidas[i]) {
                // A holding that gave way has its reservation exhausted.
                EXPECT_TRUE(tienen[i]->reserva.agotada()) << c.que;  // its request is over
            }
        }
        // Whatever the outcome, the memory in use stays within the limit.
        EXPECT_LE(cupo.en_uso(), cupo.limite()) << c.que;
        EXPECT_EQ(nueva.cedidas, 0) << c.que;
    }
}

}  // namespace
}  // namespace talmira
