// Byte-addressed loads and stores. Pixels and records sit at any address, so every
// access goes through memcpy, which compiles to a single unaligned move.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qk {

static_assert(std::endian::native == std::endian::little, "pixel words and record fields are little-endian");

inline uint32_t load8(const uint8_t* p) { return *p; }

inline uint32_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Stores keep the low bits of a 32-bit value: a channel of 256 stores as 0, -1 as 255.
inline void store8(uint8_t* p, uint32_t v) { *p = static_cast<uint8_t>(v); }

inline void store16(uint8_t* p, uint32_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, sizeof w);
}

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace qk
