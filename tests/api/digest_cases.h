// A table of calls whose output bytes every build must reproduce: every operation with
// ordinary and extreme parameters (0, +-1, the ends of int32, NaN, infinities, denormals,
// the largest float, huge angles, tolerances of 0 and beyond any distance), on every
// format, in place and into a destination. Each run is summed up in a 64-bit digest of
// the source and destination buffers afterwards (row padding included) and the result.
//
// The digests live in tests/digests.txt; build/linux/bin/qkimage_digests writes them.
// A change of any output byte shows there as a deliberate change of that file.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "qkimage.h"

namespace qktest::digest {

// The macros below put the spelling of each argument into the call's text, so renaming one of
// these constants also renames the digest keys that use it.
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
// The smallest positive float, about 1.4e-45. It becomes zero if the processor flushes denormals,
// which would make it a different parameter.
inline constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
// Has no positive counterpart in int32, so negating it or taking its absolute value overflows.
inline constexpr int32_t kMin = INT32_MIN;
inline constexpr int32_t kMax = INT32_MAX;

// One row of the table. The text has to be unique, because together with format and path it is the
// key under which a digest is stored and looked up. Two rows with equal text would share one entry
// in a map.
struct Call {
    std::string text;  // the call as written below, the digest file's name for it
    std::function<int32_t(const BufferInfo* source, const BufferInfo* destination)> run;
};

// The # operator takes the arguments as written, without expanding them, so a row with kMax - 1 is
// named just so. Even respelling 1 as 1.0f changes the key while the call stays the same. The
// lambda captures nothing, as the arguments are literals and namespace constants, and the
// destination goes last.
#define QK_DIGEST_CALL(op, ...)                                                                       \
    Call {                                                                                            \
        "qk_image_" #op "(" #__VA_ARGS__ ")",                                                         \
            [](const BufferInfo* s, const BufferInfo* d) { return qk_image_##op(s, __VA_ARGS__, d); } \
    }
// For operations without parameters. The macro above would leave an empty argument between s and d
// here, which does not compile.
#define QK_DIGEST_PLAIN(op)                                                                                \
    Call {                                                                                                 \
        "qk_image_" #op "()", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_##op(s, d); } \
    }
// Scale takes one more argument after the destination. It is fixed at 0 here and does not appear
// in the text, so a row with another value would need its own macro and a text that tells the two
// apart.
#define QK_DIGEST_SCALE(...)                                                                              \
    Call {                                                                                                \
        "qk_image_scale(" #__VA_ARGS__ ")",                                                               \
            [](const BufferInfo* s, const BufferInfo* d) { return qk_image_scale(s, __VA_ARGS__, d, 0); } \
    }

// Builds a new table on each call. The order of the rows is the order in which the digest writer
// prints them, so inserting a row in the middle adds lines there without altering the others. Each
// row runs on fresh buffers, so no result depends on the rows before it.
inline std::vector<Call> calls() {
    return {
        // (clang-format reads `not` as the operator word)
        // clang-format off
        QK_DIGEST_PLAIN(not),
        // clang-format on
        QK_DIGEST_CALL(monochrome, 0.299f, 0.587f, 0.114f),
        QK_DIGEST_CALL(monochrome, 1, 1, 1),
        QK_DIGEST_CALL(monochrome, -1, 0, 0),
        QK_DIGEST_CALL(monochrome, 0.5f, 0, 0),
        QK_DIGEST_CALL(monochrome, 0, 0, 0),
        QK_DIGEST_CALL(monochrome, 1e8f, 1e8f, 1e8f),
        QK_DIGEST_CALL(monochrome, kNaN, 1, 1),
        QK_DIGEST_CALL(monochrome, kInf, -kInf, 0),
        QK_DIGEST_CALL(monochrome, FLT_MAX, FLT_MAX, FLT_MAX),
        QK_DIGEST_CALL(monochrome, kDenormal, -kDenormal, FLT_MIN),
        QK_DIGEST_CALL(monochrome, 1e30f, -1e30f, 0.5f),
        QK_DIGEST_CALL(monochrome, -0.0f, 0.16666667f, 2.5f),
        QK_DIGEST_CALL(porog, 128, 128, 128),
        QK_DIGEST_CALL(porog, 0, 0, 0),
        QK_DIGEST_CALL(porog, kMin, kMax, -1),
        QK_DIGEST_CALL(porog, 255, 256, 7),
        QK_DIGEST_CALL(porog, 1, 100, 248),
        QK_DIGEST_CALL(porog, -9, 31, 32),
        QK_DIGEST_CALL(lintform, 1, 0, 0, 0, 1, 0, 0, 0, 1),
        QK_DIGEST_CALL(lintform, 0, 0, 1, 0, 1, 0, 1, 0, 0),
        QK_DIGEST_CALL(lintform, 1e9f, 1e9f, 1e9f, 1e9f, 1e9f, 1e9f, 1e9f, 1e9f, 1e9f),
        QK_DIGEST_CALL(lintform, kNaN, 1, 0, 0, kNaN, 1, 1, 0, kNaN),
        QK_DIGEST_CALL(lintform, kInf, 0, 0, 0, -kInf, 0, 0, 0, kInf),
        QK_DIGEST_CALL(lintform, kDenormal, FLT_MIN, -kDenormal, 1, kDenormal, 0, 0, -FLT_MIN, 1),
        QK_DIGEST_CALL(lintform, FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, 0, 0, 0, 0, FLT_MAX),
        QK_DIGEST_CALL(lintform, -1, 0, 0, 0, -1, 0, 0, 0, -1),
        QK_DIGEST_CALL(lintform, 0.5f, 0.25f, 0.125f, 0.5f, 0.5f, 0.5f, 2.5f, -1.5f, 0.75f),
        QK_DIGEST_CALL(lintform, 2, 0, 0, 0, 2, 0, 0, 0, 2),
        QK_DIGEST_CALL(lintform, 1e30f, -1e30f, 1, 0, 1e-30f, 0, 3e8f, 0, 0),
        QK_DIGEST_CALL(lintform, 0.299f, 0.587f, 0.114f, 0.299f, 0.587f, 0.114f, 0.299f, 0.587f, 0.114f),
        QK_DIGEST_CALL(zamena, 10, 20, 30, 200, 100, 50, 10),
        QK_DIGEST_CALL(zamena, 10, 20, 30, 200, 100, 50, 0),
        QK_DIGEST_CALL(zamena, 10, 20, 30, 200, 100, 50, -0.0f),
        QK_DIGEST_CALL(zamena, 100, 100, 100, 100, 0, 0, 23),
        QK_DIGEST_CALL(zamena, 80, 160, 240, 255, 0, 0, 20),
        QK_DIGEST_CALL(zamena, 80, 160, 240, 300, -8, 50, 7.5f),
        QK_DIGEST_CALL(zamena, 0, 0, 0, 255, 255, 255, FLT_MAX),
        QK_DIGEST_CALL(zamena, 0, 0, 0, 255, 255, 255, kInf),
        QK_DIGEST_CALL(zamena, 0, 0, 0, 1, 2, 3, kNaN),
        QK_DIGEST_CALL(zamena, 10, 20, 30, 1, 2, 3, -1),
        QK_DIGEST_CALL(zamena, kMin, kMax, 0, kMin, kMax, -1, 1e30f),
        QK_DIGEST_CALL(zamena, 20000, -20000, 5, 1, 1, 1, 30000),
        QK_DIGEST_CALL(zamena, 128, 128, 128, 0, 0, 0, kDenormal),
        QK_DIGEST_CALL(zamena, 255, 255, 255, 0, 0, 0, 441.67297f),
        QK_DIGEST_CALL(shr_add, 0, 0, 0, 0, 0, 0),
        QK_DIGEST_CALL(shr_add, 1, 2, 3, 10, 20, -30),
        QK_DIGEST_CALL(shr_add, 32, 33, -1, 0, 0, 0),
        QK_DIGEST_CALL(shr_add, 0, 0, 0, kMax, kMax - 1, kMin),
        QK_DIGEST_CALL(shr_add, kMin, kMax, 7, -1, -8, 255),
        QK_DIGEST_CALL(shr_add, 0, 0, 0, -9, 248, 7),
        QK_DIGEST_CALL(shl_add, 0, 0, 0, 0, 0, 0),
        QK_DIGEST_CALL(shl_add, 1, 1, 1, 0, 0, 0),
        QK_DIGEST_CALL(shl_add, 31, 31, 24, 5, 5, 5),
        QK_DIGEST_CALL(shl_add, 27, 27, 27, 0, 0, 0),
        QK_DIGEST_CALL(shl_add, 0, 0, 0, kMax, kMax - 1, kMin),
        QK_DIGEST_CALL(shl_add, kMin, kMax, 32, -50, 255, 7),
        QK_DIGEST_CALL(shr_multiply, 0, 0, 0, 1, 1, 1),
        QK_DIGEST_CALL(shr_multiply, 2, 1, 0, 1, 3, -1),
        QK_DIGEST_CALL(shr_multiply, 0, 0, 0, kMax, kMin, -1),
        QK_DIGEST_CALL(shr_multiply, 33, kMin, -1, 65537, 0, 8),
        QK_DIGEST_CALL(multiply, 1e10f, 1, -1e10f),
        QK_DIGEST_CALL(multiply, 0.5f, 0.5f, 0.5f),
        QK_DIGEST_CALL(multiply, 1.5f, 1.25f, 2.5f),
        QK_DIGEST_CALL(multiply, 0.16666667f, 0.16666667f, 0.16666667f),
        QK_DIGEST_CALL(multiply, 1e9f, kNaN, -1),
        QK_DIGEST_CALL(multiply, 2.1e8f, kInf, 1e8f),
        QK_DIGEST_CALL(multiply, FLT_MAX, -FLT_MAX, kDenormal),
        QK_DIGEST_CALL(multiply, -0.0f, 1, FLT_MIN),
        QK_DIGEST_CALL(multiply, 0, 0, 0),
        QK_DIGEST_CALL(reduce, -4, 0, 4),
        QK_DIGEST_CALL(reduce, 50, 64, 300),
        QK_DIGEST_CALL(reduce, 7, 8, 16),
        QK_DIGEST_CALL(reduce, -1, -8, -9),
        QK_DIGEST_CALL(reduce, kMin, kMax, 0),
        QK_DIGEST_CALL(reduce, 3, 5, 255),
        QK_DIGEST_PLAIN(quadrat),
        QK_DIGEST_PLAIN(quadrat2),
        QK_DIGEST_CALL(vpadina, 90, 180, 45),
        QK_DIGEST_CALL(vpadina, 0, 0, 0),
        QK_DIGEST_CALL(vpadina, 360, -90, 720),
        QK_DIGEST_CALL(vpadina, 1e30f, -1e30f, 12345.678f),
        QK_DIGEST_CALL(vpadina, kNaN, kInf, -kInf),
        QK_DIGEST_CALL(vpadina, FLT_MAX, -FLT_MAX, kDenormal),
        QK_DIGEST_CALL(vpadina, 1e10f, 1e20f, 3e38f),
        QK_DIGEST_CALL(vystup, 90, 180, 45),
        QK_DIGEST_CALL(vystup, 360, -90, 720),
        QK_DIGEST_CALL(vystup, 1e30f, -1e30f, 12345.678f),
        QK_DIGEST_CALL(vystup, kNaN, kInf, -kInf),
        QK_DIGEST_CALL(vystup, FLT_MAX, -FLT_MAX, kDenormal),
        QK_DIGEST_CALL(vystup, 1e10f, 1e20f, 3e38f),
        QK_DIGEST_CALL(vystup, 1e6f, 0.001f, 7e4f),
        QK_DIGEST_CALL(izgib, 90, 180, 45),
        QK_DIGEST_CALL(izgib, 360, 360, 360),
        QK_DIGEST_CALL(izgib, 1e30f, -1e30f, 12345.678f),
        QK_DIGEST_CALL(izgib, kNaN, kInf, -kInf),
        QK_DIGEST_CALL(izgib, FLT_MAX, -FLT_MAX, kDenormal),
        QK_DIGEST_CALL(izgib, 1e10f, 1e20f, 3e38f),
        QK_DIGEST_SCALE(0, 0, 0, 0),
        QK_DIGEST_SCALE(14, 10, 10, 7),
        QK_DIGEST_SCALE(100, 80, 50, 40),
        QK_DIGEST_SCALE(50, 40, 100, 80),
        QK_DIGEST_SCALE(-5, -5, -5, -5),
        QK_DIGEST_SCALE(kMax, kMax, kMax, kMax),
        QK_DIGEST_SCALE(kMin, 1, 1, kMin),
        QK_DIGEST_SCALE(7, 3, 300, 300),
        QK_DIGEST_SCALE(1, 1, 9, 9),
    };
}

#undef QK_DIGEST_CALL
#undef QK_DIGEST_PLAIN
#undef QK_DIGEST_SCALE

// Colours planted at the start of each byte picture's first rows, so that replacement
// finds exact matches and near ones; 2-byte pictures hold every word anyway.
inline constexpr uint8_t kPlanted[][3] = {
    // b, g, r
    {30, 20, 10},   {30, 20, 15}, {30, 20, 20},    {30, 20, 21},    {100, 111, 103}, {100, 100, 100},
    {240, 160, 80}, {0, 0, 0},    {255, 255, 255}, {128, 128, 128}, {5, 0, 255},     {0, 0, 1},
};

// One format's buffers: a source with every 2-byte word (or pseudo-random bytes with the
// planted colours), and a destination of other bytes, rows bottom-up. Both rows carry
// padding that must come back as it was.
struct Picture {
    int32_t format;
    int32_t width, height;
    // Taken from the format: 2 for formats 1 and 2, 3 for format 3 and 4 for format 4.
    int bytes;  // per pixel
    // Bytes from one stored row to the next, padding included and always positive here. The sign
    // for bottom-up rows is added in record().
    int32_t pitch;
    std::vector<uint8_t> source, destination;

    // Fills both buffers from the format alone, so two pictures of one format are identical and
    // digests can be compared between calls and runs. A change to the sizes, the seed or the order
    // of the steps changes the digests.
    explicit Picture(int32_t f) : format(f) {
        bytes = f == 3 ? 3 : f == 4 ? 4 : 2;
        // 256 x 256 gives 65536 pixels, one for each 2-byte word. The byte formats cannot cover
        // all their values and take a smaller picture.
        width = bytes == 2 ? 256 : 160;
        height = bytes == 2 ? 256 : 100;
        // Six bytes of padding per row: 518 bytes for the 2-byte formats, 486 for format 3 and 646
        // for format 4.
        pitch = width * bytes + 6;
        source.resize(size_t(pitch) * height);
        destination.resize(source.size());
        // The format is mixed into the seed so that each format gets other bytes. The state must
        // not be zero, since the shifts and xors below would then yield zero forever; with formats
        // 1 to 4 it is not.
        uint64_t state = 0x9E3779B97F4A7C15ull ^ uint64_t(f);
        const auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // Keeps bits 24 to 31 of the state as the next byte.
            return static_cast<uint8_t>(state >> 24);
        };
        // Source and destination draw from one sequence, source first, so swapping these two loops
        // would change both buffers. The 2-byte source is filled as well, although its pixels are
        // replaced below, because its padding keeps these bytes.
        for (auto& b : source) b = next();
        for (auto& b : destination) b = next();
        if (bytes == 2) {
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    // The row gives the high byte and the column the low one: row 132, column 16
                    // holds 132 * 256 + 16 = 0x8410.
                    const auto w = static_cast<uint16_t>(y * 256 + x);
                    std::memcpy(&source[size_t(y) * pitch + size_t(x) * 2], &w, 2);
                }
        } else {
            // Each row starts the colours five pixels further right, so the first colour lies at
            // columns 0, 5 and 10 and meets different positions within a row. The last one ends at
            // column 21, well inside the 160. Three bytes are copied, so the fourth byte of format
            // 4 stays pseudo-random.
            for (int32_t y = 0; y < 3; ++y)
                for (size_t i = 0; i < std::size(kPlanted); ++i)
                    std::memcpy(&source[size_t(y) * pitch + (i + 5 * size_t(y)) * bytes], kPlanted[i], 3);
        }
    }

    // The record points into the vector it is given, so the vector must outlive the record and
    // must not be resized while it is in use.
    BufferInfo record(std::vector<uint8_t>& pixels, bool bottom_up) const {
        BufferInfo r;
        // Bytes that no field below sets, such as any gaps between fields, get a fixed value. A
        // call that read them would at least do so the same way in each run.
        std::memset(&r, 0xA5, sizeof r);
        r.Pitch = bottom_up ? -pitch : pitch;
        // Bottom-up, the first row of the picture is the last one in memory, and the negative
        // pitch leads back from there to the start. For a 2-byte picture that is 518 * 255 =
        // 132090 bytes in. With the address left at the start, the second row would lie before the
        // buffer.
        r.DataAdress = reinterpret_cast<uintptr_t>(pixels.data() + (bottom_up ? size_t(pitch) * (height - 1) : 0));
        r.Width = width;
        r.Height = height;
        r.Depth = bytes * 8;
        r.Format = format;
        return r;
    }
};

// Both steps can be undone for a given word: the multiplier is odd, and the xor with a right shift
// is reversible. Two different states fed the same words therefore never meet again, so a change
// confined to one word always shows in the digest. The order of the words counts too.
inline uint64_t mix(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// Continues from h, so that several buffers can be chained into one digest. The 8-byte words are
// read in the machine's byte order, so a big-endian machine would get other digests from the same
// bytes.
inline uint64_t digest_bytes(uint64_t h, const std::vector<uint8_t>& bytes) {
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        h = mix(h, w);
    }
    // Up to seven bytes left over are mixed in one at a time. The pictures above have sizes
    // divisible by 8, such as 486 * 100 = 48600, and do not come here.
    for (; i < bytes.size(); ++i) h = mix(h, bytes[i]);
    // The length tells apart inputs that mix the same words: on a little-endian machine a single
    // byte 5 and the eight bytes 5, 0, 0, 0, 0, 0, 0, 0 both mix the word 5.
    return mix(h, bytes.size());
}

inline constexpr int32_t kFormats[] = {1, 2, 3, 4};

// One call on fresh buffers of `format`; `invoke` makes the call (so that a test can wrap
// it), and the digest covers both buffers and the result.
template <class Invoke>
uint64_t run_digest(const Call& call, int32_t format, bool in_place, const Invoke& invoke) {
    // A new picture for each run, because an in-place call overwrites its source.
    Picture p(format);
    const BufferInfo source = p.record(p.source, false);
    // Built for in-place runs too, though the call then gets a null destination. The source is
    // top-down and the destination bottom-up, so a run into a destination also has to keep the two
    // pitches apart.
    const BufferInfo destination = p.record(p.destination, true);
    const int32_t result = invoke([&] { return call.run(&source, in_place ? nullptr : &destination); });
    // The source is included on both paths, so a write to it during a run into a destination
    // changes the digest, as does a write to the unused destination of an in-place run.
    uint64_t h = digest_bytes(0x6A09E667F3BCC908ull, p.source);
    h = digest_bytes(h, p.destination);
    // The cast to 32 bits comes first so that a negative result is not sign-extended: -1 is mixed
    // in as 0xFFFFFFFF.
    return mix(h, static_cast<uint32_t>(result));
}

inline uint64_t run_digest(const Call& call, int32_t format, bool in_place) {
    return run_digest(call, format, in_place, [](const auto& go) { return go(); });
}

// The digest file's key of a run: format, path and call.
inline std::string key_of(const Call& call, int32_t format, bool in_place) {
    // For format 3 in place this gives "3 in-place qk_image_not()". The digest writer prints it
    // after the digest, and the floating-point tests use it as their map key, so a change of form
    // here changes each line of the digest file.
    return std::to_string(format) + (in_place ? " in-place " : " to-dest ") + call.text;
}

}  // namespace qktest::digest
