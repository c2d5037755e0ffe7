#pragma once
// Appends a code point as UTF-8 (surrogates included, as escapes give them).

#include <cstdint>
#include <string>

namespace talmira {

inline void agregar_utf8(std::string& d, uint32_t cp) {
    if (cp < 0x80) {
        d.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        d.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        d.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        d.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        d.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        d.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace talmira
