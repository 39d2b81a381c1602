// Test fixtures: pixel buffers between guard bytes, and BufferInfo records written by
// byte offset into garbage-filled, possibly unaligned memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qkimage.h"

namespace qktest {

inline constexpr int kGuard = 64;

inline int bytes_per_pixel(int32_t format) {
    switch (format) {
        case 1:
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
            return 4;
        default:
            return 4;  // unsupported codes: size the buffer generously
    }
}

struct Layout {
    int width = 1;
    int height = 1;
    int bpp = 4;
    int padding = 0;         // bytes after each row, inside the pitch
    bool bottom_up = false;  // negative pitch: row 0 is the last row in memory
    int offset = 0;          // misalignment of the pixel block
};

// Pixels of `layout` between guard bytes. All memory starts as pseudo-random bytes, so
// a test can compare the whole block, guards and padding included, with what it expects.
class Canvas {
public:
    explicit Canvas(const Layout& layout, uint32_t seed = 1) : layout_(layout) {
        const size_t rows_bytes = static_cast<size_t>(row_stride()) * layout.height;
        mem_.resize(kGuard + layout.offset + rows_bytes + kGuard);
        std::mt19937 rng(seed);
        for (auto& b : mem_) b = static_cast<uint8_t>(rng());
    }

    int32_t pitch() const { return layout_.bottom_up ? -row_stride() : row_stride(); }
    int row_stride() const { return layout_.width * layout_.bpp + layout_.padding; }
    const Layout& layout() const { return layout_; }

    uint8_t* origin() { return block() + (layout_.bottom_up ? size_t(row_stride()) * (layout_.height - 1) : 0); }
    uint8_t* pixel(int x, int y) { return origin() + std::ptrdiff_t(y) * pitch() + std::ptrdiff_t(x) * layout_.bpp; }
    size_t index_of(int x, int y) { return size_t(pixel(x, y) - mem_.data()); }

    std::vector<uint8_t>& bytes() { return mem_; }
    std::vector<uint8_t> snapshot() const { return mem_; }

    // Where a byte of the whole block lies, for failure messages.
    std::string describe(size_t index) {
        const auto* p = mem_.data() + index;
        for (int y = 0; y < layout_.height; ++y) {
            const uint8_t* row = pixel(0, y);
            if (p >= row && p < row + size_t(layout_.width) * layout_.bpp) {
                const auto at = size_t(p - row);
                return "pixel (" + std::to_string(at / layout_.bpp) + ", " + std::to_string(y) + ") byte " +
                       std::to_string(at % layout_.bpp);
            }
        }
        return "byte " + std::to_string(index) + " outside every pixel";
    }

private:
    uint8_t* block() { return mem_.data() + kGuard + layout_.offset; }
    Layout layout_;
    std::vector<uint8_t> mem_;
};

// A record in a 144-byte block of garbage, starting `misalign` bytes past a 16-byte
// boundary. Only the six fields are written; the library must read nothing else.
class Record {
public:
    explicit Record(int misalign = 0, uint32_t seed = 7) : misalign_(misalign) {
        std::mt19937 rng(seed);
        for (auto& b : block_) b = static_cast<uint8_t>(rng());
    }
    Record(Canvas& canvas, int32_t format, int misalign = 0) : Record(misalign) {
        set(canvas.pitch(), canvas.origin(), canvas.layout().width, canvas.layout().height, canvas.layout().bpp * 8,
            format);
    }

    void set(int32_t pitch, const void* data, int32_t width, int32_t height, int32_t depth, int32_t format) {
        put(QK_OFFSET_PITCH, pitch);
        const auto address = reinterpret_cast<uintptr_t>(data);
        std::memcpy(base() + QK_OFFSET_DATA_ADRESS, &address, sizeof address);
        put(QK_OFFSET_WIDTH, width);
        put(QK_OFFSET_HEIGHT, height);
        put(QK_OFFSET_DEPTH, depth);
        put(QK_OFFSET_FORMAT, format);
    }
    void put(int offset, int32_t value) { std::memcpy(base() + offset, &value, sizeof value); }

    const BufferInfo* info() const { return reinterpret_cast<const BufferInfo*>(base()); }
    std::vector<uint8_t> bytes() const { return {block_, block_ + sizeof block_}; }

private:
    uint8_t* base() { return block_ + misalign_; }
    const uint8_t* base() const { return block_ + misalign_; }
    alignas(16) uint8_t block_[144];
    int misalign_;
};

// Byte equality of two blocks, reporting the first difference where it lies.
inline ::testing::AssertionResult same_bytes(const std::vector<uint8_t>& expected, Canvas& actual) {
    const auto& got = actual.bytes();
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != got[i]) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "expected 0x%02X, got 0x%02X", expected[i], got[i]);
            return ::testing::AssertionFailure() << "first difference at " << actual.describe(i) << ": " << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

// A worked pixel: `call` runs on a one-pixel region whose bytes start as `in`, beside a
// neighbour outside the region, in place or into a destination whose pixel starts with
// other bytes. Afterwards the target's first out.size() bytes must be `out` and every other
// byte of both blocks (neighbour, guards, on the destination path the whole source) as it was.
template <class Call>
::testing::AssertionResult worked_pixel(int32_t format, const std::vector<uint8_t>& in, const std::vector<uint8_t>& out,
                                        bool to_destination, const Call& call) {
    const int bpp = bytes_per_pixel(format);
    Canvas src({2, 1, bpp});
    Canvas dst({2, 1, bpp}, 9);
    std::memcpy(src.pixel(0, 0), in.data(), in.size());
    Record src_rec(src, format);
    src_rec.put(QK_OFFSET_WIDTH, 1);
    Record dst_rec(dst, format);
    Canvas& target = to_destination ? dst : src;
    std::vector<uint8_t> expected = target.snapshot();
    std::memcpy(expected.data() + target.index_of(0, 0), out.data(), out.size());
    const auto src_before = src.snapshot();
    const int32_t result = call(src_rec.info(), to_destination ? dst_rec.info() : nullptr);
    if (result != 0) return ::testing::AssertionFailure() << "result " << result;
    auto same = same_bytes(expected, target);
    if (!same) return same << (to_destination ? " (to destination)" : " (in place)");
    if (to_destination) {
        auto kept = same_bytes(src_before, src);
        if (!kept) return kept << " (source changed)";
    }
    return ::testing::AssertionSuccess();
}

// A destination argument that is not 1 or greater as a signed pointer-sized integer.
inline const BufferInfo* top_bit_address() {
    return reinterpret_cast<const BufferInfo*>(static_cast<uintptr_t>(1) << (sizeof(void*) * 8 - 1));
}

}  // namespace qktest
