// The host's BufferInfo record, read by byte offset. The record may be unaligned and
// the host may change it at any time, so each call copies the six fields once, before
// it touches a pixel, and uses only the copy.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/bytes.h"
#include "qkimage.h"

namespace qk {

struct Record {
    int32_t pitch = 0;
    uintptr_t data = 0;  // DataAdress: 32 bits on 32-bit builds, 64 bits on 64-bit builds
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t format = 0;

    bool operator==(const Record&) const = default;
};

inline int32_t load_i32(const uint8_t* p) { return static_cast<int32_t>(load32(p)); }

inline Record read_record(const BufferInfo* info) {
    const auto* b = reinterpret_cast<const uint8_t*>(info);
    Record r;
    r.pitch = load_i32(b + QK_OFFSET_PITCH);
    std::memcpy(&r.data, b + QK_OFFSET_DATA_ADRESS, sizeof r.data);
    r.width = load_i32(b + QK_OFFSET_WIDTH);
    r.height = load_i32(b + QK_OFFSET_HEIGHT);
    r.depth = load_i32(b + QK_OFFSET_DEPTH);
    r.format = load_i32(b + QK_OFFSET_FORMAT);
    return r;
}

// A destination counts as present when its address, as a signed pointer-sized integer,
// is 1 or greater: on 32-bit builds an address with the top bit set means "none".
inline bool is_present(const BufferInfo* info) { return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(info)) >= 1; }

// Address of the first byte of row y. Pointer-sized wrapping arithmetic: a negative
// pitch walks rows downward in memory, and a 64-bit host may pass images over 2 GiB.
inline uint8_t* row_address(uintptr_t data, int32_t pitch, int32_t y) {
    const uintptr_t offset =
        static_cast<uintptr_t>(static_cast<intptr_t>(y)) * static_cast<uintptr_t>(static_cast<intptr_t>(pitch));
    return reinterpret_cast<uint8_t*>(data + offset);
}

// The bytes a width x height rectangle of a buffer spans, as [first, last), in 64-bit
// arithmetic so that no pitch or size wraps.
struct Span {
    uint64_t first;
    uint64_t last;
};

inline Span span_of(const Record& r, int32_t width, int32_t height, int bytes) {
    const int64_t rows = (int64_t{height} - 1) * r.pitch;
    const uint64_t base = static_cast<uint64_t>(r.data);
    return {base + static_cast<uint64_t>(rows < 0 ? rows : 0),
            base + static_cast<uint64_t>(rows > 0 ? rows : 0) + uint64_t(width) * uint64_t(bytes)};
}

}  // namespace qk
