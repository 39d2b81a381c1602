// Two-byte pixels through a table of every word. An operation that writes every pixel
// computes a 2-byte result from the word's 15 channel bits alone (bit 5 is never read),
// so once a call has seen enough pixels to pay for it, the row kernel itself fills a
// table of all 32768 results, and every further pixel is one lookup. The table is filled
// by running the kernel over the words in table order, so it holds exactly what the
// kernel would have written. Before rows go to several threads, share() fills it up front
// where the region will pay for it, and the rows only read it.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "frame/bytes.h"
#include "frame/dispatch.h"

namespace qk {

// Entries of the table: every word's, and one more, so that a 4-byte gather of the last
// one stays inside it.
inline constexpr uint32_t kWordTableEntries = 32768 + 1;

// The entry of a word: its bits 6 to 15 and 0 to 4, bit 5 dropped.
inline uint32_t word_index(uint32_t v) { return ((v >> 1) & 0x7FE0u) | (v & 0x1Fu); }

// `width` words from src through the table into dst (src == dst allowed): the AVX2 row
// does whole steps and returns how many words it did, the scalar one does all it gets.
// The AVX-512 level takes the AVX2 row: its 16-lane gathers are no faster here.
using WordLookup = int32_t (*)(const uint16_t* table, const uint8_t* src, uint8_t* dst, int32_t width);
#if defined(QK_ARCH_X86)
int32_t look_words_avx2(const uint16_t* table, const uint8_t* src, uint8_t* dst, int32_t width);
#endif

inline int32_t look_words(const uint16_t* table, const uint8_t* src, uint8_t* dst, int32_t width) {
    int32_t x = 0;
    // four words a step: one load, four lookups, one store, in place as well
    for (; x + 4 <= width; x += 4) {
        const uint64_t v = load64(src + 2 * size_t(x));
        store64(dst + 2 * size_t(x), uint64_t{table[word_index(uint32_t(v) & 0xFFFFu)]} |
                                         uint64_t{table[word_index(uint32_t(v >> 16) & 0xFFFFu)]} << 16 |
                                         uint64_t{table[word_index(uint32_t(v >> 32) & 0xFFFFu)]} << 32 |
                                         uint64_t{table[word_index(uint32_t(v >> 48))]} << 48);
    }
    for (; x < width; ++x) store16(dst + 2 * size_t(x), table[word_index(load16(src + 2 * size_t(x)))]);
    return width;
}

// The vector lookup row for a level, or none.
inline WordLookup word_lookup_at(Level level) {
    return widest_at<WordLookup>(level, {
#if defined(QK_ARCH_X86)
        {Level::Avx2, &look_words_avx2},
#endif
            {Level::Scalar, nullptr},
    });
}

// The same for an operation that leaves some pixels unwritten: each 32-bit entry holds
// the word to write in its low half and, in its high half, the bits of the word already
// in dst that stay (all of them for a pixel not written, none for one written), so dst
// gets (old & keep) | new. A pixel not written gets back the bytes it had.
inline constexpr uint32_t kKeepAll = 0xFFFF0000u;
#if defined(QK_ARCH_X86)
int32_t look_kept_words_avx2(const uint32_t* table, const uint8_t* src, uint8_t* dst, int32_t width);
#endif
using KeptWordLookup = int32_t (*)(const uint32_t* table, const uint8_t* src, uint8_t* dst, int32_t width);

inline int32_t look_kept_words(const uint32_t* table, const uint8_t* src, uint8_t* dst, int32_t width) {
    int32_t x = 0;
    // four words a step: one load of each, four lookups, one store, in place as well
    for (; x + 4 <= width; x += 4) {
        const uint64_t v = load64(src + 2 * size_t(x)), old = load64(dst + 2 * size_t(x));
        uint64_t keep = 0, out = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t e = table[word_index(uint32_t(v >> (16 * k)) & 0xFFFFu)];
            keep |= uint64_t{e >> 16} << (16 * k);
            out |= uint64_t{e & 0xFFFFu} << (16 * k);
        }
        store64(dst + 2 * size_t(x), (old & keep) | out);
    }
    for (; x < width; ++x) {
        const uint32_t e = table[word_index(load16(src + 2 * size_t(x)))];
        store16(dst + 2 * size_t(x), (load16(dst + 2 * size_t(x)) & (e >> 16)) | (e & 0xFFFFu));
    }
    return width;
}

inline KeptWordLookup kept_word_lookup_at(Level level) {
    return widest_at<KeptWordLookup>(level, {
#if defined(QK_ARCH_X86)
        {Level::Avx2, &look_kept_words_avx2},
#endif
            {Level::Scalar, nullptr},
    });
}

// Pixels a call handles directly before it fills the table: four times its size below
// the AVX2 level; from there the rows the table replaces are faster, and so is the lookup.
inline constexpr int64_t kWordTableThreshold = int64_t{4} << 15;

template <class Direct>
class WordTableKernel {
public:
    // `table` false: every pixel goes to the direct kernel, where that is the faster way
    WordTableKernel(const Direct& direct, bool table, Level level = Level::Scalar)
        : direct_(direct), table_wanted_(table), lookup_(word_lookup_at(level)) {}

    // Before rows of a region of `pixels` go to several threads: the table now, if at all
    // (without the memory for it, they all go direct).
    void share(int64_t pixels) const {
        if (table_wanted_ && !filled_ && seen_ + pixels >= kWordTableThreshold) fill();
        shared_ = true;
    }

    void operator()(const uint8_t* src, uint8_t* dst, int32_t width) const {
        if (!filled_) {
            if (shared_) {  // rows on several threads only read
                direct_(src, dst, width);
                return;
            }
            if (!table_wanted_ || seen_ + width < kWordTableThreshold || !fill()) {
                seen_ += width;
                direct_(src, dst, width);
                return;
            }
        }
        const int32_t done = lookup_ != nullptr ? lookup_(table_.get(), src, dst, width) : 0;
        if (done < width) look_words(table_.get(), src + 2 * size_t(done), dst + 2 * size_t(done), width - done);
    }

private:
    // Whether the table is there: without the memory for it, every pixel goes direct.
    bool fill() const {
        table_.reset(new (std::nothrow) uint16_t[kWordTableEntries]);
        if (!table_) {
            table_wanted_ = false;
            return false;
        }
        auto* bytes = reinterpret_cast<uint8_t*>(table_.get());
        for (uint32_t i = 0; i < 32768; ++i) store16(bytes + 2 * i, ((i & 0x7FE0u) << 1) | (i & 0x1Fu));
        direct_(bytes, bytes, 32768);
        table_[32768] = 0;
        filled_ = true;
        return true;
    }

    Direct direct_;
    mutable bool table_wanted_;
    WordLookup lookup_;
    mutable bool filled_ = false;
    mutable bool shared_ = false;  // rows on several threads: nothing changes from here on
    mutable int64_t seen_ = 0;
    // On the heap, and only once wanted: 64 KB in the kernel would be reserved (and on
    // Windows, touched page by page) on every call with 2-byte pixels, however small.
    mutable std::unique_ptr<uint16_t[]> table_;
};

}  // namespace qk
