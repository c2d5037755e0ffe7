#pragma once
// Big-endian integers in file headers (farbfeld, PAM, QOI): read byte by byte,
// so neither the host's byte order nor the alignment of the data matters.

#include <cstdint>

namespace talmira {

inline uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace talmira
