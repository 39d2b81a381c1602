// The AVX2 kernels of colour replacement: the far-pixel test, the blend factors and the
// blend (replace.cpp's AVX2 row puts them together). Built with AVX2 code generation;
// nothing here runs below the AVX2 level.
#include "ops/colour/replace_avx2.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "ops/colour/lanes_avx2.h"

namespace qk {

namespace {

// For each set of passing lanes (bit i for lane i): their numbers in order, and how many.
struct FrontTable {
    uint8_t lanes[256][8];
    uint8_t count[256];
};

constexpr FrontTable make_front_table() {
    FrontTable t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int i = 0; i < 8; ++i)
            if (m & (1 << i)) t.lanes[m][k++] = static_cast<uint8_t>(i);
        t.count[m] = static_cast<uint8_t>(k);
    }
    return t;
}

constexpr FrontTable kFront = make_front_table();

// Replacement's far-pixel test. The 32-bit lanes hold any D of a search colour within
// 16384 of the channels. Where the bound is small, narrower lanes give the same answers
// with more pixels a step:
//  - 2-byte pixels, sixteen in 16-bit lanes. With every search channel in -96..127, each
//    |d| is at most 127 and fits a signed byte: red and green share a word as two bytes,
//    squared and added by one byte multiply-add, blue squared on its own, and D (at most
//    3 * 127^2) is exact for any bound, compared with it capped at 65535.
//    Otherwise, for bounds below 255^2, each |d| is capped at 255 and squared exactly (at
//    most 65025), and the squares are added with unsigned saturation at 65535. Both only
//    lower a value that is already above the bound: a capped |d| leaves a square of
//    65025 > bound and a saturated sum is 65535 > bound, while the true D is larger
//    still. A pixel with D <= bound meets neither, so its sum is D itself: the same
//    pixels pass, with the same D.
//  - byte pixels, search colour within 0..255, bound < 127^2: eight pixels whose |d| are
//    exact bytes (saturating differences taken both ways), capped at 127 so that the byte
//    multiply-add, which reads one side as signed, squares them exactly; a capped |d|
//    again leaves a square above the bound. Two squares add to at most 32258 in a word,
//    and a pixel's words to D in its 32-bit lane.
constexpr int32_t kWordBound = 255 * 255;
constexpr int32_t kCloseLow = -96, kCloseHigh = 127;  // 2-byte search channels 127 from 0..31
constexpr int32_t kByteBound = 127 * 127;

// The positions and squares of the lanes set in `near`, moved to the front in order and
// stored without a branch each; the lanes after them are overwritten by the next block's.
struct Hits {
    int32_t* where;
    int32_t* squares;
    int32_t count = 0;

    void add(int32_t x, int near, __m256i square) {
        const __m256i order =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFront.lanes[near])));
        const __m256i position = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(where + count), _mm256_permutevar8x32_epi32(position, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(squares + count), _mm256_permutevar8x32_epi32(square, order));
        count += kFront.count[near];
    }
};

// The lanes with square <= bound, one bit each.
inline int near_mask(__m256i square, __m256i limit) {
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(square, limit))) ^ 0xFF;
}

// A block's test: its passing lanes (bits as the gather takes them) and squares.
struct Tested {
    int near;
    __m256i squares;
};

// Runs `test` over the whole blocks of `Step` pixels from x on, and `gather` over those
// with passing pixels, in order, 64 blocks at a time. Where few blocks have any, a run is
// tested first and gathered after: each block's result is stored as it comes and marked
// by one bit, without a branch, and the marked blocks are visited next. A branch per block
// in the vector loop would be mispredicted at almost every block with a passing pixel,
// each time losing the vector work in flight; the short loop of visits loses little.
// Where most blocks have some, that branch is foreseeable and the direct loop is cheaper;
// each run picks by how many blocks of the one before had passing pixels.
template <int32_t Step, class Test, class Gather>
[[gnu::always_inline]] inline void test_blocks(int32_t width, int32_t& x, bool& sparse, const Test& test,
                                               const Gather& gather) {
    // A run is as many blocks as a general register has bits: in 32-bit code 64-bit marks
    // take a shift pair with a branch at each block, and a library call at each visit.
    using Marks = uintptr_t;
    constexpr int32_t kBlocks = std::numeric_limits<Marks>::digits;
    while (x + Step <= width) {
        const int32_t blocks = std::min(kBlocks, (width - x) / Step);
        int32_t marked = 0;
        if (sparse) {
            __m256i squares[kBlocks];
            int near[kBlocks];
            Marks marks = 0;
            for (int32_t j = 0; j < blocks; ++j) {
                const Tested t = test(x + Step * j);
                squares[j] = t.squares;
                near[j] = t.near;
                marks |= Marks{t.near != 0} << j;
            }
            for (Marks rest = marks; rest != 0; rest &= rest - 1) {
                const int32_t j = std::countr_zero(rest);
                gather(x + Step * j, near[j], squares[j]);
            }
            marked = std::popcount(marks);
        } else {
            for (int32_t j = 0; j < blocks; ++j) {
                const Tested t = test(x + Step * j);
                if (t.near == 0) continue;
                ++marked;
                gather(x + Step * j, t.near, t.squares);
            }
        }
        sparse = 4 * marked < blocks;
        x += Step * blocks;
    }
}

template <bool Close>
void near_words(const uint8_t* src, int32_t width, Channels search, int32_t bound, int32_t& x, Hits& found,
                bool& sparse) {
    Hits hits = found;  // a local copy, which the stores of positions and squares cannot alias
    const auto word = [](int32_t v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); };
    const __m256i sr = word(search.r), sg = word(search.g), sb = word(search.b),
                  srg = word((search.r & 0xFF) | (search.g & 0xFF) << 8), limit = word(std::min(bound, 65535)),
                  five = word(0x1F), high_five = word(0x1F00), cap = word(255);
    const auto square = [&](__m256i c, __m256i s) {
        const __m256i d = _mm256_min_epu16(_mm256_abs_epi16(_mm256_sub_epi16(c, s)), cap);
        return _mm256_mullo_epi16(d, d);
    };
    const auto test = [&](int32_t at) __attribute__((always_inline)) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(at) * 2));
        const __m256i b = _mm256_and_si256(v, five);
        __m256i sum;
        if constexpr (Close) {
            // red in the low byte of each word, green in the high one
            const __m256i rg =
                _mm256_or_si256(_mm256_srli_epi16(v, 11), _mm256_and_si256(_mm256_slli_epi16(v, 2), high_five));
            const __m256i drg = _mm256_abs_epi8(_mm256_sub_epi8(rg, srg));
            const __m256i db = _mm256_abs_epi16(_mm256_sub_epi16(b, sb));
            sum = _mm256_add_epi16(_mm256_maddubs_epi16(drg, drg), _mm256_mullo_epi16(db, db));
        } else {
            const __m256i r = _mm256_srli_epi16(v, 11), g = _mm256_and_si256(_mm256_srli_epi16(v, 6), five);
            sum = _mm256_adds_epu16(_mm256_adds_epu16(square(r, sr), square(g, sg)), square(b, sb));
        }
        const __m256i pass = _mm256_cmpeq_epi16(_mm256_max_epu16(sum, limit), limit);
        // bits 0-7: pixels 0-7, bits 16-23: pixels 8-15
        return Tested{_mm256_movemask_epi8(_mm256_packs_epi16(pass, pass)) & 0x00FF00FF, sum};
    };
    test_blocks<16>(
        width, x, sparse, test, [&](int32_t at, int near, __m256i sum) __attribute__((always_inline)) {
            hits.add(at, near & 0xFF, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum)));
            hits.add(at + 8, near >> 16, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1)));
        });
    found = hits;
}

// Eight byte pixels as dwords b, g, r, 0 (byte 3 of a 4-byte pixel is cleared later).
template <class Pixel>
__m256i load8_dwords(const uint8_t* p) {
    if constexpr (Pixel::bytes == 3) {
        // pixels 4-7 are bytes 4-15 of the run from byte 8, so nothing past the pixels is read
        const __m256i v =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
        const int8_t z = -1;
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z, 4, 5, 6, z, 7,
                                                       8, 9, z, 10, 11, 12, z, 13, 14, 15, z));
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
}

template <class Pixel>
void near_bytes(const uint8_t* src, int32_t width, Channels search, int32_t bound, int32_t& x, Hits& found,
                bool& sparse) {
    Hits hits = found;
    const __m256i s = _mm256_set1_epi32(search.b | search.g << 8 | search.r << 16);
    const __m256i cap = _mm256_set1_epi32(0x007F7F7F), ones = _mm256_set1_epi16(1), limit = _mm256_set1_epi32(bound);
    const auto test = [&](int32_t at) __attribute__((always_inline)) {
        const __m256i v = load8_dwords<Pixel>(src + size_t(at) * Pixel::bytes);
        const __m256i d = _mm256_min_epu8(_mm256_or_si256(_mm256_subs_epu8(v, s), _mm256_subs_epu8(s, v)), cap);
        const __m256i square = _mm256_madd_epi16(_mm256_maddubs_epi16(d, d), ones);
        return Tested{near_mask(square, limit), square};
    };
    test_blocks<8>(
        width, x, sparse,
        test, [&](int32_t at, int near, __m256i square) __attribute__((always_inline)) { hits.add(at, near, square); });
    found = hits;
}

template <class Pixel>
void near_dwords(const uint8_t* src, int32_t width, Channels search, int32_t bound, int32_t& x, Hits& hits) {
    const __m256i sr = _mm256_set1_epi32(search.r), sg = _mm256_set1_epi32(search.g), sb = _mm256_set1_epi32(search.b),
                  limit = _mm256_set1_epi32(bound), low16 = _mm256_set1_epi32(0xFFFF);
    for (; eight_more<Pixel>(x, width); x += 8) {
        const Rgb8 c = load8<Pixel>(src + size_t(x) * Pixel::bytes);
        // each difference fits 16 bits: r and g paired in one lane for one multiply-add
        const __m256i dr = _mm256_sub_epi32(c.r, sr), dg = _mm256_sub_epi32(c.g, sg);
        const __m256i db = _mm256_and_si256(_mm256_sub_epi32(c.b, sb), low16);
        const __m256i rg = _mm256_or_si256(_mm256_and_si256(dr, low16), _mm256_slli_epi32(dg, 16));
        const __m256i square = _mm256_add_epi32(_mm256_madd_epi16(rg, rg), _mm256_madd_epi16(db, db));
        const int near = near_mask(square, limit);
        if (near != 0) hits.add(x, near, square);
    }
}

}  // namespace

template <class Pixel>
int32_t near_pixels_avx2(const uint8_t* src, int32_t width, Channels search, int32_t bound, int32_t* where,
                         int32_t* squares, int32_t& hits, bool& sparse) {
    Hits found{where, squares};
    int32_t x = 0;
    if constexpr (Pixel::bytes == 2) {
        const auto close = [](int32_t v) { return v >= kCloseLow && v <= kCloseHigh; };
        if (close(search.r) && close(search.g) && close(search.b))
            near_words<true>(src, width, search, bound, x, found, sparse);
        else if (bound < kWordBound) near_words<false>(src, width, search, bound, x, found, sparse);
    } else {
        const auto byte = [](int32_t v) { return v >= 0 && v <= 255; };
        if (bound < kByteBound && byte(search.r) && byte(search.g) && byte(search.b))
            near_bytes<Pixel>(src, width, search, bound, x, found, sparse);
    }
    near_dwords<Pixel>(src, width, search, bound, x, found);
    hits = found.count;
    return x;
}

void blend_factors_avx2(const int32_t* squares, int32_t count, float tolerance, float* k) {
    const __m256 t = _mm256_set1_ps(tolerance);
    int32_t h = 0;
    for (; h + 8 <= count; h += 8) {
        const __m256 d =
            _mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(squares + h))));
        _mm256_storeu_ps(k + h, _mm256_div_ps(d, t));
    }
    for (; h < count; ++h) {
        const __m128 d = _mm_sqrt_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), squares[h]));
        k[h] = _mm_cvtss_f32(_mm_div_ss(d, _mm_set_ss(tolerance)));
    }
}

template <class Pixel>
void blend_pixels_avx2(const uint8_t* src, uint8_t* dst, const int32_t* where, const float* k, int32_t count,
                       Channels paint) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d pr = _mm256_set1_pd(paint.r), pg = _mm256_set1_pd(paint.g), pb = _mm256_set1_pd(paint.b);
    const int8_t z = -1;
    const __m128i five = _mm_set1_epi32(0x1F);
    const __m128i take_b = _mm_setr_epi8(0, z, z, z, 4, z, z, z, 8, z, z, z, 12, z, z, z),
                  take_g = _mm_setr_epi8(1, z, z, z, 5, z, z, z, 9, z, z, z, 13, z, z, z),
                  take_r = _mm_setr_epi8(2, z, z, z, 6, z, z, z, 10, z, z, z, 14, z, z, z),
                  put_g = _mm_setr_epi8(z, 0, z, z, z, 4, z, z, z, 8, z, z, z, 12, z, z),
                  put_r = _mm_setr_epi8(z, z, 0, z, z, z, 4, z, z, z, 8, z, z, z, 12, z);
    const int32_t last = count - 1;
    // Passing pixel i, loaded whole into the low 32 bits: its word, or its three bytes and
    // one more. A 3-byte pixel's fourth byte is the next pixel's first, so the last pixel
    // of the run, which may end the buffer, is read in parts.
    const auto pixel = [&](int32_t i) {
        const uint8_t* q = src + size_t(where[i]) * Pixel::bytes;
        uint32_t v;
        if constexpr (Pixel::bytes == 2) {
            v = uint32_t{q[0]} | uint32_t{q[1]} << 8;
        } else if (Pixel::bytes == 4 || i < last) {
            std::memcpy(&v, q, 4);
        } else {
            v = uint32_t{q[0]} | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16;
        }
        return _mm_cvtsi32_si128(int32_t(v));
    };
    // Four pixels from h on with their factors kf (lanes past the run 0, and not stored),
    // taken apart into channels and put together again by shuffles or shifts in 32-bit lanes.
    const auto blend4 = [&](int32_t h, int n, __m128i four, __m128 kf) __attribute__((always_inline)) {
        // k1 = f32(1 - k); each channel trunc(f32(k * c + k1 * paint)), in double
        const __m256d kd = _mm256_cvtps_pd(kf);
        const __m256d k1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(one, kd)));
        const auto channel = [&](__m128i values, __m256d new_value) {
            const __m256d v = _mm256_cvtepi32_pd(values);
            return _mm_cvttps_epi32(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(kd, v), _mm256_mul_pd(k1, new_value))));
        };
        __m128i out;
        if constexpr (Pixel::bytes == 2) {
            const __m128i r = channel(_mm_srli_epi32(four, 11), pr);
            const __m128i g = channel(_mm_and_si128(_mm_srli_epi32(four, 6), five), pg);
            const __m128i b = channel(_mm_and_si128(four, five), pb);
            // r << 11 | g << 6 | b, unmasked
            out = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 11), _mm_slli_epi32(g, 6)), b);
        } else {
            // each channel's low 8 bits to its byte
            out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(channel(_mm_shuffle_epi8(four, take_b), pb), take_b),
                                            _mm_shuffle_epi8(channel(_mm_shuffle_epi8(four, take_g), pg), put_g)),
                               _mm_shuffle_epi8(channel(_mm_shuffle_epi8(four, take_r), pr), put_r));
        }
        const uint32_t lanes[4] = {uint32_t(_mm_cvtsi128_si32(out)), uint32_t(_mm_extract_epi32(out, 1)),
                                   uint32_t(_mm_extract_epi32(out, 2)), uint32_t(_mm_extract_epi32(out, 3))};
        for (int i = 0; i < n; ++i) {
            uint8_t* q = dst + size_t(where[h + i]) * Pixel::bytes;
            put16(q, lanes[i]);
            if constexpr (Pixel::bytes > 2) q[2] = static_cast<uint8_t>(lanes[i] >> 16);
        }
    };
    int32_t h = 0;
    for (; h + 4 <= count; h += 4) {
        const __m128i four = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pixel(h), pixel(h + 1)),
                                                _mm_unpacklo_epi32(pixel(h + 2), pixel(h + 3)));
        blend4(h, 4, four, _mm_loadu_ps(k + h));
    }
    if (h < count) {
        const int n = count - h;
        const __m128i zero = _mm_setzero_si128();
        const __m128i four = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pixel(h), n > 1 ? pixel(h + 1) : zero),
                                                _mm_unpacklo_epi32(n > 2 ? pixel(h + 2) : zero, zero));
        blend4(h, n, four, _mm_setr_ps(k[h], n > 1 ? k[h + 1] : 0.0f, n > 2 ? k[h + 2] : 0.0f, 0.0f));
    }
}

template void blend_pixels_avx2<Pixel555>(const uint8_t*, uint8_t*, const int32_t*, const float*, int32_t, Channels);
template void blend_pixels_avx2<Pixel24>(const uint8_t*, uint8_t*, const int32_t*, const float*, int32_t, Channels);
template void blend_pixels_avx2<Pixel32>(const uint8_t*, uint8_t*, const int32_t*, const float*, int32_t, Channels);
template int32_t near_pixels_avx2<Pixel555>(const uint8_t*, int32_t, Channels, int32_t, int32_t*, int32_t*, int32_t&,
                                            bool&);
template int32_t near_pixels_avx2<Pixel24>(const uint8_t*, int32_t, Channels, int32_t, int32_t*, int32_t*, int32_t&,
                                           bool&);
template int32_t near_pixels_avx2<Pixel32>(const uint8_t*, int32_t, Channels, int32_t, int32_t*, int32_t*, int32_t&,
                                           bool&);

}  // namespace qk
