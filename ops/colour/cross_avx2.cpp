// Built with AVX2 code generation; nothing here runs unless the processor has AVX2. So
// that no shared inline function is emitted here in an AVX2 form, this file uses only
// its own helpers.
#include "ops/colour/cross_avx2.h"

#include <algorithm>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace qk {

#if defined(__AVX2__)
namespace {

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put16(uint8_t* p, uint32_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

// r, g and b of eight pixels as signed 32-bit lanes.
struct Rgb8 {
    __m256i r, g, b;
};

// Whether a row of `width` pixels has eight more from x on that may be loaded: 3-byte
// pixels are loaded as two 16-byte runs from bytes 0 and 12, so two more pixels must follow.
template <class Pixel>
bool eight_more(int32_t x, int32_t width) {
    return x + (Pixel::bytes == 3 ? 10 : 8) <= width;
}

template <class Pixel>
Rgb8 load8(const uint8_t* p) {
    if constexpr (Pixel::bytes == 2) {
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256i five = _mm256_set1_epi32(0x1F);
        return {_mm256_srli_epi32(v, 11), _mm256_and_si256(_mm256_srli_epi32(v, 6), five), _mm256_and_si256(v, five)};
    } else if constexpr (Pixel::bytes == 3) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        const auto pick = [&](int8_t first) {
            const int8_t z = -1;
            const __m256i m = _mm256_setr_epi8(
                first, z, z, z, int8_t(first + 3), z, z, z, int8_t(first + 6), z, z, z, int8_t(first + 9), z, z, z,
                first, z, z, z, int8_t(first + 3), z, z, z, int8_t(first + 6), z, z, z, int8_t(first + 9), z, z, z);
            return _mm256_shuffle_epi8(v, m);
        };
        return {pick(2), pick(1), pick(0)};
    } else {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i low = _mm256_set1_epi32(0xFF);
        return {_mm256_and_si256(_mm256_srli_epi32(v, 16), low), _mm256_and_si256(_mm256_srli_epi32(v, 8), low),
                _mm256_and_si256(v, low)};
    }
}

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

__m256d low4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }
__m256d high4(__m256i v) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)); }

__m256d row_sum(__m256d kr, __m256d kg, __m256d kb, __m256d r, __m256d g, __m256d b) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r, kr), _mm256_mul_pd(g, kg)), _mm256_mul_pd(b, kb));
}

// The integer part of a non-negative double below 2^31, as a double. Through a 32-bit
// conversion: a 64-bit one would take the x87 unit on 32-bit builds.
double whole_part(double x) { return double(_mm_cvttsd_si32(_mm_set_sd(x))); }

// The low 32 bits of an integer-valued double below 2^51 in magnitude, two's complement:
// adding 1.5 * 2^52 is exact and leaves the value in the low bits of the significand.
uint32_t low_bits(double w) {
    const double shifted = w + 6755399441055744.0;
    uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<uint32_t>(bits);
}

// Deciding most pixels in integers. A weight w becomes W = w * 2^F rounded (F chosen per
// call so that no sum leaves int32), and T = W_r * r + W_g * g + W_b * b is exact. The
// double sum S of the reference then lies within E = sum(c_top * |w * 2^F - W|) plus a
// vanishing rounding error of T / 2^F, counted in units of 2^-F. Wherever T keeps more than
// `band` (> E) units from a half, nearest(S) is (T + 2^(F-1)) >> F; a block with a pixel
// inside the band goes the double way instead, so ties and near-ties stay exact.
template <int Rows>
struct FixedSums {
    bool usable = false;
    int32_t w[Rows][3] = {};
    int32_t shift = 1;
    int32_t band = 0;  // the widest row's
};

// One shift for every row: the largest that keeps each row's sums, with the bias and the
// band added, inside int32.
template <int Rows>
FixedSums<Rows> fixed_sums(const float (*k)[3], int32_t top) {
    FixedSums<Rows> f;
    for (int i = 0; i < Rows; ++i)
        for (int j = 0; j < 3; ++j)
            if (!(double{k[i][j]} - double{k[i][j]} == 0.0)) return f;  // NaN or infinite
    for (int32_t shift = 24; shift >= 12; --shift) {
        const double scale = double(int32_t{1} << shift);
        double band = 0, reach = 0;
        bool fits = true;
        for (int i = 0; i < Rows && fits; ++i) {
            double row_reach = 0, error = 0;
            for (int j = 0; j < 3; ++j) {
                const double s = double{k[i][j]} * scale;  // exact: a power of two
                if (!(s > -1073741824.0 && s < 1073741824.0)) {
                    fits = false;
                    break;
                }
                f.w[i][j] = _mm_cvtsd_si32(_mm_set_sd(s));
                const double rest = s - f.w[i][j];
                row_reach += top * (f.w[i][j] < 0 ? -double(f.w[i][j]) : double(f.w[i][j]));
                error += top * (rest < 0 ? -rest : rest);
            }
            const double row_band = whole_part(error) + 2;  // above E and its rounding
            band = row_band > band ? row_band : band;
            reach = row_reach > reach ? row_reach : reach;
        }
        if (!fits || reach + scale / 2 + band + 1 >= 2147483648.0) continue;
        // worth it only while few sums fall inside the band
        if ((2 * band + 1) * 64 > scale) return f;
        f.usable = true;
        f.shift = shift;
        f.band = int32_t(band);
        return f;
    }
    return f;
}

// Byte results keep only their low 8 bits, so for them the sums may wrap: with F = 24,
// T mod 2^32 still holds the fraction in its low 24 bits and the low 8 bits of the
// integer part above them, whatever the size of the weights. The matrix on byte pixels
// (and grey where its clamp can never act) takes that finest scale for any finite weights
// whose double sums stay inside int32, where nearest() neither saturates nor has another
// answer. The band also covers the double additions' own rounding, no longer vanishing
// once sums reach 2^31: each addition is off by at most 2^-53 of a sum no larger than
// 255 * sum(|w|), twice per row.
template <int Rows>
FixedSums<Rows> modular_sums(const float (*k)[3]) {
    FixedSums<Rows> f;
    constexpr double scale = 16777216.0;
    double band = 0;
    for (int i = 0; i < Rows; ++i) {
        double largest = 0, error = 0;
        for (int j = 0; j < 3; ++j) {
            const double w = k[i][j];
            if (!(w - w == 0.0)) return f;  // NaN or infinite
            largest += 255 * (w < 0 ? -w : w);
        }
        if (!(largest + 1 < 2147483648.0)) return f;
        for (int j = 0; j < 3; ++j) {
            const double s = double{k[i][j]} * scale;  // exact: a power of two, below 2^48
            const double w = _mm_cvtsd_f64(_mm_round_sd(_mm_set_sd(s), _mm_set_sd(s), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
            f.w[i][j] = static_cast<int32_t>(low_bits(w));  // mod 2^32
            error += 255 * (s - w < 0 ? w - s : s - w);
        }
        const double row_band = whole_part(error + 2 * largest * (scale / 9007199254740992.0)) + 2;
        band = row_band > band ? row_band : band;
    }
    f.usable = true;
    f.shift = 24;
    f.band = int32_t(band);
    return f;
}

// The lanes shared by all rows of fixed sums.
struct FixedLanes {
    __m256i half_band, mask, edge;
    __m128i shift;

    FixedLanes(int32_t s, int32_t band)
        : half_band(_mm256_set1_epi32((int32_t{1} << (s - 1)) + band)),
          mask(_mm256_set1_epi32((int32_t{1} << s) - 1)),
          edge(_mm256_set1_epi32(2 * band + 1)),
          shift(_mm_cvtsi32_si128(s)) {}

    // nearest(S) for eight pixels, with weights w, wherever the block is not near a tie.
    // Each lane's U = T + 2^(F-1) + band is its distance from the band's lower edge; U mod
    // 2^F goes into `from_half` (the first row's as it is, further rows' by the minimum),
    // so the block is near a tie where any lane of it ends below 2 * band + 1. Elsewhere
    // U mod 2^F > band, so taking the band off again borrows nothing from the integer
    // part: U >> F is (T + 2^(F-1)) >> F, the rounded sum.
    template <bool First = false>
    __m256i round(const Rgb8& c, const __m256i (&w)[3], __m256i& from_half) const {
        return _mm256_sra_epi32(biased<First>(c, w, from_half), shift);
    }

    // U itself, for modular sums: the rounded sum's low 8 bits are its byte 3
    template <bool First = false>
    __m256i biased(const Rgb8& c, const __m256i (&w)[3], __m256i& from_half) const {
        const __m256i t = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c.r, w[0]), _mm256_mullo_epi32(c.g, w[1])),
                                           _mm256_mullo_epi32(c.b, w[2]));
        const __m256i u = _mm256_add_epi32(t, half_band);
        const __m256i fraction = _mm256_and_si256(u, mask);
        from_half = First ? fraction : _mm256_min_epi32(from_half, fraction);
        return u;
    }

    bool near(__m256i from_half) const {
        const __m256i inside = _mm256_cmpgt_epi32(edge, from_half);
        return !_mm256_testz_si256(inside, inside);
    }
};

}  // namespace

namespace {

// The eight 32-bit lanes of v handed to put(address of pixel i, lane i), for 4-byte pixels
// from p on: two lanes at a time through a 64-bit general register where there is one,
// so each pixel's narrow stores come straight from a register. InOrder keeps the pixels
// in address order, which the compiler would otherwise give up to interleave the
// registers' stores: the matrix's 16- and 8-bit stores retire markedly slower so. Grey's
// pairs of 16-bit stores run 4 to 5 % faster when the compiler may schedule them.
template <bool InOrder, class Put>
void each_lane(uint8_t* p, __m256i v, Put put) {
    const auto pixel = [&](uint8_t* q, uint32_t lane) {
        put(q, lane);
        if constexpr (InOrder) __asm__ volatile("" ::: "memory");
    };
    const __m128i halves[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
    for (int h = 0; h < 2; ++h) {
        uint8_t* q = p + 16 * h;
#if defined(__x86_64__)
        const auto a = static_cast<uint64_t>(_mm_cvtsi128_si64(halves[h]));
        const auto b = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves[h], halves[h])));
        pixel(q, static_cast<uint32_t>(a));
        pixel(q + 4, static_cast<uint32_t>(a >> 32));
        pixel(q + 8, static_cast<uint32_t>(b));
        pixel(q + 12, static_cast<uint32_t>(b >> 32));
#else
        pixel(q, static_cast<uint32_t>(_mm_cvtsi128_si32(halves[h])));
        pixel(q + 4, static_cast<uint32_t>(_mm_extract_epi32(halves[h], 1)));
        pixel(q + 8, static_cast<uint32_t>(_mm_extract_epi32(halves[h], 2)));
        pixel(q + 12, static_cast<uint32_t>(_mm_extract_epi32(halves[h], 3)));
#endif
    }
}

// Bytes 0 to 2 of eight 4-byte pixels from v, whose byte 3 of each lane is 0.
void put4x8(uint8_t* p, __m256i v, bool in_place) {
    if (in_place) {
        // the pixels were just loaded from here: byte 3 goes back unchanged in one store
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i keep = _mm256_set1_epi32(int32_t(0xFF000000u));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_or_si256(_mm256_and_si256(old, keep), v));
    } else {
        // a destination is never read, and its byte 3 never written: bytes 0 to 2 only
        each_lane<true>(p, v, [](uint8_t* q, uint32_t lane) {
            put16(q, lane);
            q[2] = static_cast<uint8_t>(lane >> 16);
        });
    }
}

// Eight results packed as the pixel type stores them, stored: the low 16 bits of
// (r << 11) | (g << 6) | b, or the low 8 bits of each channel (byte 3 never written),
// which byte pixels may also take from byte 3 of each lane.
template <class Pixel, int Byte = 0>
void store8(uint8_t* p, __m256i r, __m256i g, __m256i b, bool in_place) {
    static_assert(Byte == 0 || (Byte == 3 && Pixel::bytes > 2));
    if constexpr (Pixel::bytes == 2) {
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 11), _mm256_slli_epi32(g, 6)), b);
        // sign-extend the low 16 bits so the saturating pack keeps them as they are
        const __m256i low16 = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low16, low16), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(words));
    } else if constexpr (Pixel::bytes == 4) {
        // the result byte of each lane moved to its channel's place in the same lane
        const int8_t z = -1, n = Byte;
        const __m256i to_b = _mm256_setr_epi8(n, z, z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z, z, z,
                                              n, z, z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z, z, z);
        const __m256i to_g = _mm256_setr_epi8(z, n, z, z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z, z,
                                              z, n, z, z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z, z);
        const __m256i to_r = _mm256_setr_epi8(z, z, n, z, z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z,
                                              z, z, n, z, z, z, n + 4, z, z, z, n + 8, z, z, z, n + 12, z);
        put4x8(p, _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, to_b), _mm256_shuffle_epi8(g, to_g)),
                                  _mm256_shuffle_epi8(r, to_r)),
               in_place);
    } else {
        // the result byte of each lane moved to its place among four 3-byte pixels, per half
        const int8_t z = -1, n = Byte;
        const __m256i to_b = _mm256_setr_epi8(n, z, z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z, z, z,
                                              n, z, z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z, z, z);
        const __m256i to_g = _mm256_setr_epi8(z, n, z, z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z, z,
                                              z, n, z, z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z, z);
        const __m256i to_r = _mm256_setr_epi8(z, z, n, z, z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z,
                                              z, z, n, z, z, n + 4, z, z, n + 8, z, z, n + 12, z, z, z, z);
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, to_b), _mm256_shuffle_epi8(g, to_g)),
                                          _mm256_shuffle_epi8(r, to_r));
        // 16 bytes from the first half, whose last four the second half's 12 then replace
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
        const __m128i high = _mm256_extracti128_si256(v, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), high);
        put32(p + 20, static_cast<uint32_t>(_mm_extract_epi32(high, 2)));
    }
}

__m256i both(__m128i low, __m128i high) { return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1); }

// (k_r * r + k_g * g) + k_b * b for eight pixels, rounded as nearest() rounds: the
// reference's double operations in its order, four pixels per instruction.
__m256i double_sum(__m256d kr, __m256d kg, __m256d kb, const Rgb8& c) {
    return both(_mm256_cvtpd_epi32(row_sum(kr, kg, kb, low4(c.r), low4(c.g), low4(c.b))),
                _mm256_cvtpd_epi32(row_sum(kr, kg, kb, high4(c.r), high4(c.g), high4(c.b))));
}

}  // namespace

// Eight grey values stored into bytes 0 to 2 of byte pixels, each taken from byte `Byte`
// of its lane.
template <class Pixel, int Byte>
void store_grey8(uint8_t* p, __m256i y, bool in_place) {
    const int8_t z = -1, n = Byte;
    if constexpr (Pixel::bytes == 3) {
        // three times per pixel, twelve bytes per half
        const __m128i spread = _mm_setr_epi8(n, n, n, n + 4, n + 4, n + 4, n + 8, n + 8, n + 8, n + 12, n + 12, n + 12, z, z, z, z);
        const __m128i a = _mm_shuffle_epi8(_mm256_castsi256_si128(y), spread);
        const __m128i b = _mm_shuffle_epi8(_mm256_extracti128_si256(y, 1), spread);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), a);
        put32(p + 8, static_cast<uint32_t>(_mm_extract_epi32(a, 2)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), b);
        put32(p + 20, static_cast<uint32_t>(_mm_extract_epi32(b, 2)));
    } else if (!in_place) {
        // twice in each lane's low word, stored at bytes 0 and 1 of the pixel: bytes 0 to 2
        // in two stores, byte 3 never written
        const __m256i twice = _mm256_setr_epi8(n, n, z, z, n + 4, n + 4, z, z, n + 8, n + 8, z, z, n + 12, n + 12, z, z,
                                               n, n, z, z, n + 4, n + 4, z, z, n + 8, n + 8, z, z, n + 12, n + 12, z, z);
        each_lane<false>(p, _mm256_shuffle_epi8(y, twice), [](uint8_t* q, uint32_t lane) {
            put16(q, lane);
            put16(q + 1, lane);
        });
    } else {
        const __m256i thrice = _mm256_setr_epi8(n, n, n, z, n + 4, n + 4, n + 4, z, n + 8, n + 8, n + 8, z, n + 12, n + 12, n + 12, z,
                                                n, n, n, z, n + 4, n + 4, n + 4, z, n + 8, n + 8, n + 8, z, n + 12, n + 12, n + 12, z);
        put4x8(p, _mm256_shuffle_epi8(y, thrice), true);
    }
}

template <class Pixel>
int32_t grey_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w) {
    const __m256d wr = _mm256_set1_pd(w.red), wg = _mm256_set1_pd(w.green), wb = _mm256_set1_pd(w.blue);
    const __m256i top = _mm256_set1_epi32(Pixel::top);
    const float weights[1][3] = {{w.red, w.green, w.blue}};
    const FixedSums<1> fixed = fixed_sums<1>(weights, Pixel::top);
    const FixedLanes lanes(fixed.shift, fixed.band);
    const __m256i fw[3] = {_mm256_set1_epi32(fixed.w[0][0]), _mm256_set1_epi32(fixed.w[0][1]),
                           _mm256_set1_epi32(fixed.w[0][2])};
    int32_t x = 0;
    if constexpr (Pixel::bytes > 2) {
        // Where the clamp can never act (S stays below 255.5), the sums may wrap as the
        // matrix's do, each grey byte taken from byte 3 of its sum: sixteen pixels a step,
        // two blocks of eight with one test.
        const double most = 255.0 * ((w.red > 0 ? double{w.red} : 0.0) + (w.green > 0 ? double{w.green} : 0.0) +
                                     (w.blue > 0 ? double{w.blue} : 0.0));
        const FixedSums<1> wrapping = most < 255.25 ? modular_sums<1>(weights) : FixedSums<1>{};
        const FixedLanes wrap_lanes(24, wrapping.band);
        const __m256i ww[3] = {_mm256_set1_epi32(wrapping.w[0][0]), _mm256_set1_epi32(wrapping.w[0][1]),
                               _mm256_set1_epi32(wrapping.w[0][2])};
        for (; wrapping.usable && eight_more<Pixel>(x + 8, width); x += 16) {
            const size_t at = size_t(x) * Pixel::bytes;
            const Rgb8 c0 = load8<Pixel>(src + at), c1 = load8<Pixel>(src + at + 8 * Pixel::bytes);
            __m256i from_half;
            __m256i y0 = wrap_lanes.biased<true>(c0, ww, from_half), y1 = wrap_lanes.biased(c1, ww, from_half);
            if (wrap_lanes.near(from_half)) {
                y0 = _mm256_slli_epi32(double_sum(wr, wg, wb, c0), 24);
                y1 = _mm256_slli_epi32(double_sum(wr, wg, wb, c1), 24);
            }
            store_grey8<Pixel, 3>(dst + at, y0, src == dst);
            store_grey8<Pixel, 3>(dst + at + 8 * Pixel::bytes, y1, src == dst);
        }
    }
    if constexpr (Pixel::bytes == 2) {
        // Non-negative weights that keep S below 31.25 need no clamp: y = nearest(S) lies
        // in 0 to 31, so the pixel is y * 0x0841. The fields are weighed where they lie in
        // the word, r * 2^11 by round(w_r * 2^16), g * 2^6 by round(w_g * 2^21) and b by
        // round(w_b * 2^27): T counts units of 2^-27 with E = 31 * (2^11 |e_r| + 2^6 |e_g|
        // + |e_b|) below 2^15, and U = T + 2^26 + band stays below 2^32, its top five bits y.
        const bool unclamped = w.red >= 0 && w.green >= 0 && w.blue >= 0 &&
                               31.0 * (double{w.red} + double{w.green} + double{w.blue}) < 31.25;
        FixedSums<1> placed;
        if (unclamped) {
            const double scales[3] = {65536.0, 2097152.0, 134217728.0}, reach[3] = {31.0 * 2048, 31.0 * 64, 31.0};
            double error = 0;
            for (int j = 0; j < 3; ++j) {
                const double s = double{weights[0][j]} * scales[j];  // exact: a power of two
                placed.w[0][j] = _mm_cvtsd_si32(_mm_set_sd(s));
                const double rest = s - placed.w[0][j];
                error += reach[j] * (rest < 0 ? -rest : rest);
            }
            placed.band = int32_t(error) + 2;  // above E and the double sums' rounding
            placed.usable = true;
        }
        const FixedLanes placed_lanes(27, placed.band);
        const __m256i pw[3] = {_mm256_set1_epi32(placed.w[0][0]), _mm256_set1_epi32(placed.w[0][1]),
                               _mm256_set1_epi32(placed.w[0][2])};
        const __m256i field_r = _mm256_set1_epi32(0xF800), field_g = _mm256_set1_epi32(0x07C0),
                      field_b = _mm256_set1_epi32(0x1F), grey = _mm256_set1_epi16(0x0841);
        const auto fields = [&](const uint8_t* p) {
            const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            return Rgb8{_mm256_and_si256(v, field_r), _mm256_and_si256(v, field_g), _mm256_and_si256(v, field_b)};
        };
        for (; placed.usable && x + 16 <= width; x += 16) {
            const size_t at = size_t(x) * 2;
            const Rgb8 c0 = fields(src + at), c1 = fields(src + at + 16);
            __m256i from_half;
            __m256i y0 = _mm256_srli_epi32(placed_lanes.biased<true>(c0, pw, from_half), 27);
            __m256i y1 = _mm256_srli_epi32(placed_lanes.biased(c1, pw, from_half), 27);
            if (placed_lanes.near(from_half)) {
                y0 = double_sum(wr, wg, wb, load8<Pixel>(src + at));
                y1 = double_sum(wr, wg, wb, load8<Pixel>(src + at + 16));
            }
            const __m256i words = _mm256_mullo_epi16(_mm256_packus_epi32(y0, y1), grey);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), _mm256_permute4x64_epi64(words, 0xD8));
        }
        // sixteen words a step: two blocks of eight, one test, one 32-byte store
        for (; fixed.usable && x + 16 <= width; x += 16) {
            const size_t at = size_t(x) * 2;
            const Rgb8 c0 = load8<Pixel>(src + at), c1 = load8<Pixel>(src + at + 16);
            __m256i from_half;
            __m256i y0 = lanes.round<true>(c0, fw, from_half), y1 = lanes.round(c1, fw, from_half);
            if (lanes.near(from_half)) y0 = double_sum(wr, wg, wb, c0), y1 = double_sum(wr, wg, wb, c1);
            const auto low16 = [&](__m256i y) {
                y = _mm256_min_epi32(y, top);
                const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(y, 11), _mm256_slli_epi32(y, 6)), y);
                return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
            };
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low16(y0), low16(y1)), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at), words);
        }
    }
    for (; eight_more<Pixel>(x, width); x += 8) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb8 c = load8<Pixel>(src + at);
        __m256i from_half = _mm256_setzero_si256(), y;
        if (fixed.usable) y = lanes.round<true>(c, fw, from_half);
        // (RedKoef * r + GreenKoef * g) + BlueKoef * b, as grey_value forms it
        if (!fixed.usable || lanes.near(from_half)) y = double_sum(wr, wg, wb, c);
        y = _mm256_min_epi32(y, top);
        if constexpr (Pixel::bytes == 2) {
            store8<Pixel>(dst + at, y, y, y, false);
        } else {
            store_grey8<Pixel, 0>(dst + at, y, src == dst);
        }
    }
    return x;
}

template <class Pixel>
int32_t matrix_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m) {
    __m256d k[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) k[i][j] = _mm256_set1_pd(m.k[i][j]);
    // byte results wrap, so byte pixels take modular sums, their results in byte 3
    const FixedSums<3> fixed = Pixel::bytes == 2 ? fixed_sums<3>(m.k, Pixel::top) : modular_sums<3>(m.k);
    const FixedLanes lanes(fixed.shift, fixed.band);
    __m256i fw[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) fw[i][j] = _mm256_set1_epi32(fixed.w[i][j]);
    int32_t x = 0;
    if constexpr (Pixel::bytes > 2) {
        for (; fixed.usable && eight_more<Pixel>(x, width); x += 8) {
            const size_t at = size_t(x) * Pixel::bytes;
            const Rgb8 c = load8<Pixel>(src + at);
            __m256i from_half;
            __m256i nr = lanes.biased<true>(c, fw[0], from_half);
            __m256i ng = lanes.biased(c, fw[1], from_half);
            __m256i nb = lanes.biased(c, fw[2], from_half);
            if (lanes.near(from_half)) {
                // (r * Koef_i1 + g * Koef_i2) + b * Koef_i3, as matrix_channel forms it
                nr = _mm256_slli_epi32(double_sum(k[0][0], k[0][1], k[0][2], c), 24);
                ng = _mm256_slli_epi32(double_sum(k[1][0], k[1][1], k[1][2], c), 24);
                nb = _mm256_slli_epi32(double_sum(k[2][0], k[2][1], k[2][2], c), 24);
            }
            store8<Pixel, 3>(dst + at, nr, ng, nb, src == dst);
        }
    }
    for (; eight_more<Pixel>(x, width); x += 8) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Rgb8 c = load8<Pixel>(src + at);
        __m256i from_half = _mm256_setzero_si256(), nr, ng, nb;
        if (fixed.usable) {
            nr = lanes.round<true>(c, fw[0], from_half);
            ng = lanes.round(c, fw[1], from_half);
            nb = lanes.round(c, fw[2], from_half);
        }
        if (!fixed.usable || lanes.near(from_half)) {
            // (r * Koef_i1 + g * Koef_i2) + b * Koef_i3, as matrix_channel forms it
            nr = double_sum(k[0][0], k[0][1], k[0][2], c);
            ng = double_sum(k[1][0], k[1][1], k[1][2], c);
            nb = double_sum(k[2][0], k[2][1], k[2][2], c);
        }
        store8<Pixel>(dst + at, nr, ng, nb, src == dst);
    }
    return x;
}

namespace {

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
        const __m256i order = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFront.lanes[near])));
        const __m256i position = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(where + count), _mm256_permutevar8x32_epi32(position, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(squares + count), _mm256_permutevar8x32_epi32(square, order));
        count += kFront.count[near];
    }
};

// The lanes with square <= bound, one bit each.
int near_mask(__m256i square, __m256i limit) {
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
    constexpr int32_t kBlocks = 64;
    while (x + Step <= width) {
        const int32_t blocks = std::min(kBlocks, (width - x) / Step);
        int32_t marked = 0;
        if (sparse) {
            __m256i squares[kBlocks];
            int near[kBlocks];
            uint64_t marks = 0;
            for (int32_t j = 0; j < blocks; ++j) {
                const Tested t = test(x + Step * j);
                squares[j] = t.squares;
                near[j] = t.near;
                marks |= uint64_t{t.near != 0} << j;
            }
            for (uint64_t rest = marks; rest != 0; rest &= rest - 1) {
                const int32_t j = __builtin_ctzll(rest);
                gather(x + Step * j, near[j], squares[j]);
            }
            marked = __builtin_popcountll(marks);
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
void near_words(const uint8_t* src, int32_t width, Channels search, int32_t bound, int32_t& x, Hits& found, bool& sparse) {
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
            const __m256i rg = _mm256_or_si256(_mm256_srli_epi16(v, 11), _mm256_and_si256(_mm256_slli_epi16(v, 2), high_five));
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
    test_blocks<16>(width, x, sparse, test, [&](int32_t at, int near, __m256i sum) __attribute__((always_inline)) {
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
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
        const int8_t z = -1;
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z,
                                                       4, 5, 6, z, 7, 8, 9, z, 10, 11, 12, z, 13, 14, 15, z));
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
}

template <class Pixel>
void near_bytes(const uint8_t* src, int32_t width, Channels search, int32_t bound, int32_t& x, Hits& found, bool& sparse) {
    Hits hits = found;
    const __m256i s = _mm256_set1_epi32(search.b | search.g << 8 | search.r << 16);
    const __m256i cap = _mm256_set1_epi32(0x007F7F7F), ones = _mm256_set1_epi16(1), limit = _mm256_set1_epi32(bound);
    const auto test = [&](int32_t at) __attribute__((always_inline)) {
        const __m256i v = load8_dwords<Pixel>(src + size_t(at) * Pixel::bytes);
        const __m256i d = _mm256_min_epu8(_mm256_or_si256(_mm256_subs_epu8(v, s), _mm256_subs_epu8(s, v)), cap);
        const __m256i square = _mm256_madd_epi16(_mm256_maddubs_epi16(d, d), ones);
        return Tested{near_mask(square, limit), square};
    };
    test_blocks<8>(width, x, sparse, test,
                   [&](int32_t at, int near, __m256i square) __attribute__((always_inline)) { hits.add(at, near, square); });
    found = hits;
}

template <class Pixel>
void near_dwords(const uint8_t* src, int32_t width, Channels search, int32_t bound, int32_t& x, Hits& hits) {
    const __m256i sr = _mm256_set1_epi32(search.r), sg = _mm256_set1_epi32(search.g),
                  sb = _mm256_set1_epi32(search.b), limit = _mm256_set1_epi32(bound),
                  low16 = _mm256_set1_epi32(0xFFFF);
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
int32_t near_pixels_avx2(const uint8_t* src, int32_t width, Channels search, int32_t bound,
                         int32_t* where, int32_t* squares, int32_t& hits, bool& sparse) {
    Hits found{where, squares};
    int32_t x = 0;
    if constexpr (Pixel::bytes == 2) {
        const auto close = [](int32_t v) { return v >= kCloseLow && v <= kCloseHigh; };
        if (close(search.r) && close(search.g) && close(search.b)) near_words<true>(src, width, search, bound, x, found, sparse);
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
        const __m256 d = _mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(squares + h))));
        _mm256_storeu_ps(k + h, _mm256_div_ps(d, t));
    }
    for (; h < count; ++h) {
        const __m128 d = _mm_sqrt_ss(_mm_cvtsi32_ss(_mm_setzero_ps(), squares[h]));
        k[h] = _mm_cvtss_f32(_mm_div_ss(d, _mm_set_ss(tolerance)));
    }
}

template <class Pixel>
void blend_pixels_avx2(const uint8_t* src, uint8_t* dst, const int32_t* where, const float* k,
                       int32_t count, Channels paint) {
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

#else

void blend_factors_avx2(const int32_t*, int32_t, float, float*) {}

template <class Pixel>
void blend_pixels_avx2(const uint8_t*, uint8_t*, const int32_t*, const float*, int32_t, Channels) {}

template <class Pixel>
int32_t near_pixels_avx2(const uint8_t*, int32_t, Channels, int32_t, int32_t*, int32_t*, int32_t& hits, bool&) {
    hits = 0;
    return 0;
}

template <class Pixel>
int32_t grey_row_avx2(const uint8_t*, uint8_t*, int32_t, const GreyWeights&) {
    return 0;
}

template <class Pixel>
int32_t matrix_row_avx2(const uint8_t*, uint8_t*, int32_t, const Matrix&) {
    return 0;
}

#endif

template int32_t grey_row_avx2<Pixel555>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template int32_t grey_row_avx2<Pixel24>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template int32_t grey_row_avx2<Pixel32>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template int32_t matrix_row_avx2<Pixel555>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template int32_t matrix_row_avx2<Pixel24>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template int32_t matrix_row_avx2<Pixel32>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template void blend_pixels_avx2<Pixel555>(const uint8_t*, uint8_t*, const int32_t*, const float*, int32_t, Channels);
template void blend_pixels_avx2<Pixel24>(const uint8_t*, uint8_t*, const int32_t*, const float*, int32_t, Channels);
template void blend_pixels_avx2<Pixel32>(const uint8_t*, uint8_t*, const int32_t*, const float*, int32_t, Channels);
template int32_t near_pixels_avx2<Pixel555>(const uint8_t*, int32_t, Channels, int32_t, int32_t*, int32_t*, int32_t&, bool&);
template int32_t near_pixels_avx2<Pixel24>(const uint8_t*, int32_t, Channels, int32_t, int32_t*, int32_t*, int32_t&, bool&);
template int32_t near_pixels_avx2<Pixel32>(const uint8_t*, int32_t, Channels, int32_t, int32_t*, int32_t*, int32_t&, bool&);

}  // namespace qk
