#pragma once
// A colour of the window, 8 bits per channel, straight alpha. A plain value:
// the message list keeps it without the window being built.

#include <cstdint>

namespace talmira {

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace talmira
