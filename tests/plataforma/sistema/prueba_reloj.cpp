// The system clock and its local offset.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "plataforma/sistema/reloj.h"

namespace talmira {
namespace {

using namespace std::chrono;

TEST(Instantes, ElRelojDelSistemaDaElDesfaseDeLaZonaLocal) {
    // TZ is saved and restored afterwards because it is shared by the whole process.
    const char* antes = std::getenv("TZ");
    const std::string tz_antes = antes ? antes : "";
    // A POSIX TZ offset is subtracted from local time, so -5:30 means 5.5 h east: 5.5 × 3600 =
    // 19800 s. tzset makes the C library reread TZ.
    setenv("TZ", "<+0530>-5:30", 1);
    tzset();
    const Instante india = ahora_local();
    setenv("TZ", "UTC0", 1);
    tzset();
    const Instante utc = ahora_local();
    if (antes) setenv("TZ", tz_antes.c_str(), 1);
    else unsetenv("TZ");
    tzset();

    EXPECT_EQ(india.desfase_seg, 19800);
    EXPECT_EQ(utc.desfase_seg, 0);
    // The UTC instant stays within 5 s of the system clock whatever the zone.
    EXPECT_LT(abs(duration_cast<seconds>(system_clock::now() - utc.utc).count()), 5);
}

}  // namespace
}  // namespace talmira
