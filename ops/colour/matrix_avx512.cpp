// The AVX-512 rows of the colour matrix on byte pixels, sixteen a step, and of grey on
// 3-byte pixels as a matrix of three equal rows. Built with AVX-512 code generation;
// nothing here runs below the AVX-512 level. 2-byte pixels keep the AVX2 row (this one
// does none of them).
//
// As the AVX2 row: each new channel's sum is taken modulo 2^32 at the finest scale
// (T = W_r r + W_g g + W_b b with the weights times 2^24, lanes_avx2.h), whose byte 3 is
// the result's low 8 bits wherever T keeps more than its band from a half; a block with a
// sum inside the band takes the reference's double sums instead. Byte permutes take the
// pixels' channels apart into 32-bit lanes and put the three results back, and masked
// loads and stores take the row's last pixels and leave byte 3 of 4-byte pixels alone.
// GCC 12 takes the undefined upper halves in its own AVX-512 conversion intrinsics for
// uninitialised values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "ops/colour/grey.h"
#include "ops/colour/matrix.h"

#include "engine/write_ahead.h"
#include "ops/colour/lanes_avx2.h"

namespace qk {

namespace {

// The rows' index vectors, worked out once at compile time, so that a short row (or each
// row of a padded region) does not pay for making them.
template <int Bytes>
struct Indices {
    // byte c + Bytes * k of a run of pixels into byte 0 of lane k, for k = 0..15
    int8_t channel[3][64];
    // where the pixels' bytes b, g, r come from among the results: byte 3 of lane k of the
    // b and g results (a two-vector permute), and of the r result (a masked one-vector one)
    int8_t to_bg[64], to_r[64];
    // For 3-byte pixels 64 at a time from three whole vectors: the channels of pixels
    // 16j..16j+15 (bytes 48j..48j+47) from the two vectors that hold them into byte 0 of
    // their lanes (channel r, g, b), and the four groups' 48 result bytes joined into
    // three whole vectors (indices into the pair of groups' results).
    int8_t take[4][3][64];
    int8_t join[3][64];
    uint64_t red;
};

template <int Bytes>
constexpr Indices<Bytes> make_indices() {
    Indices<Bytes> x{};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 16; ++k) x.channel[c][4 * k] = static_cast<int8_t>(c + Bytes * k);
    for (int k = 0; k < 16; ++k) {
        x.to_bg[Bytes * k] = static_cast<int8_t>(4 * k + 3);
        x.to_bg[Bytes * k + 1] = static_cast<int8_t>(64 + 4 * k + 3);
        x.to_r[Bytes * k + 2] = static_cast<int8_t>(4 * k + 3);
        x.red |= uint64_t{1} << (Bytes * k + 2);
    }
    for (int j = 0; j < 4; ++j) {
        const int first = 48 * j - 64 * (j / 2);  // groups 0, 1 from vectors 0, 1; 2, 3 from 1, 2
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 16; ++k) x.take[j][c][4 * k] = static_cast<int8_t>(first + 3 * k + (2 - c));
    }
    for (int v = 0; v < 3; ++v) {
        for (int i = 0; i < 64; ++i) {
            const int at = 64 * v + i, group = at / 48, byte = at % 48;
            x.join[v][i] = static_cast<int8_t>(byte + (group == v ? 0 : 64));  // groups v and v + 1
        }
    }
    return x;
}

template <int Bytes>
alignas(64) constexpr Indices<Bytes> kIndices = make_indices<Bytes>();

__m512i vector_of(const int8_t (&index)[64]) { return _mm512_load_si512(index); }

// (r * k0 + g * k1) + b * k2 for sixteen pixels as matrix_channel forms it, rounded as
// nearest() rounds, its low 8 bits moved to byte 3.
__m512i double_row(const __m512d (&k)[3], __m512i r, __m512i g, __m512i b) {
    const auto half = [&](__m256i rh, __m256i gh, __m256i bh) {
        const __m512d s = _mm512_add_pd(
            _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(rh), k[0]), _mm512_mul_pd(_mm512_cvtepi32_pd(gh), k[1])),
            _mm512_mul_pd(_mm512_cvtepi32_pd(bh), k[2]));
        return _mm512_cvtpd_epi32(s);
    };
    const __m256i low = half(_mm512_castsi512_si256(r), _mm512_castsi512_si256(g), _mm512_castsi512_si256(b));
    const __m256i high =
        half(_mm512_extracti64x4_epi64(r, 1), _mm512_extracti64x4_epi64(g, 1), _mm512_extracti64x4_epi64(b, 1));
    return _mm512_slli_epi32(_mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1), 24);
}

// The three results' byte 3 put back as pixels: b and g by a two-vector permute, r by a
// masked one-vector one. `red` is the pixels' byte 2, made once outside the loops (in
// 32-bit code a 64-bit mask goes through the stack, and its load waits on the stores).
template <int Bytes>
__m512i packed(__m512i u0, __m512i u1, __m512i u2, __mmask64 red) {
    constexpr const Indices<Bytes>& ix = kIndices<Bytes>;
    const __m512i bg = _mm512_permutex2var_epi8(u2, vector_of(ix.to_bg), u1);
    return _mm512_mask_permutexvar_epi8(bg, red, vector_of(ix.to_r), u0);
}

// Sixteen pixels' channels, each in byte 0 of its 32-bit lane (`low` holds those bytes).
struct Lanes {
    __m512i r, g, b;
};

// From the one vector that holds the pixels.
template <int Bytes>
Lanes lanes_of(__m512i v, __mmask64 low) {
    constexpr const Indices<Bytes>& ix = kIndices<Bytes>;
    return {_mm512_maskz_permutexvar_epi8(low, vector_of(ix.channel[2]), v),
            _mm512_maskz_permutexvar_epi8(low, vector_of(ix.channel[1]), v),
            _mm512_maskz_permutexvar_epi8(low, vector_of(ix.channel[0]), v)};
}

// Group j (pixels 16j..16j+15) of 64 3-byte pixels held in three whole vectors.
Lanes group_of(const __m512i (&in)[3], int j, __mmask64 low) {
    const int8_t(&take)[3][64] = kIndices<3>.take[j];
    const __m512i a = in[j / 2], b = in[j / 2 + 1];
    return {_mm512_maskz_permutex2var_epi8(low, a, vector_of(take[0]), b),
            _mm512_maskz_permutex2var_epi8(low, a, vector_of(take[1]), b),
            _mm512_maskz_permutex2var_epi8(low, a, vector_of(take[2]), b)};
}

// The four groups' packed results joined into the three vectors of 64 3-byte pixels.
void store_groups(uint8_t* d, const __m512i (&result)[4]) {
    for (int v = 0; v < 3; ++v)
        _mm512_storeu_si512(d + 64 * v,
                            _mm512_permutex2var_epi8(result[v], vector_of(kIndices<3>.join[v]), result[v + 1]));
}

struct DoubleWeights {
    __m512d w[3][3];
    explicit DoubleWeights(const Matrix& m) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) w[i][j] = _mm512_set1_pd(m.k[i][j]);
    }
    // sixteen pixels through the double sums, packed
    template <int Bytes>
    __m512i sums(const Lanes& c) const {
        return packed<Bytes>(double_row(w[0], c.r, c.g, c.b), double_row(w[1], c.r, c.g, c.b),
                             double_row(w[2], c.r, c.g, c.b), _cvtu64_mask64(kIndices<Bytes>.red));
    }
};

constexpr uint64_t kLowBytes = 0x1111111111111111ull;

// A step with a sum near a tie, which is rare: all of it again from the source by the
// double sums, out of line, so that the hot loop keeps nothing live across a call (which
// in 32-bit code, with eight vector registers, put its sums and channels on the stack).
template <int Bytes>
[[gnu::noinline]] void double_step(const Matrix& m, const uint8_t* s, uint8_t* d, __mmask64 load, __mmask64 store) {
    const Lanes c = lanes_of<Bytes>(_mm512_maskz_loadu_epi8(load, s), _cvtu64_mask64(kLowBytes));
    _mm512_mask_storeu_epi8(d, store, DoubleWeights(m).sums<Bytes>(c));
}

// The same for the groups of 64 pixels of 3 bytes (bit j of `groups` for group j) that
// have a sum near a tie, into their places among the four groups' results.
[[gnu::noinline]] void double_groups64(const Matrix& m, const uint8_t* s, __m512i (&result)[4], uint32_t groups) {
    const DoubleWeights k(m);
    const __mmask64 low = _cvtu64_mask64(kLowBytes);
    const __m512i in[3] = {_mm512_loadu_si512(s), _mm512_loadu_si512(s + 64), _mm512_loadu_si512(s + 128)};
    for (int j = 0; j < 4; ++j)
        if (groups & (1u << j)) result[j] = k.sums<3>(group_of(in, j, low));
}

// The least p with dst + bytes * p on a 64-byte boundary, where there is one, up to width.
int32_t head_pixels(const uint8_t* dst, int bytes, int32_t width) {
    const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dst) & 63);
    for (int32_t p = 0; p < 64 && p < width; ++p)
        if ((at + uint32_t(bytes) * uint32_t(p)) % 64 == 0) return p;
    return 0;
}

// The row for a matrix, or (OneSum) for one whose three rows are the same, which takes
// each pixel's sum once.
template <class Pixel, bool OneSum>
int32_t rows_avx512(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m) {
    if constexpr (Pixel::bytes == 2) {
        return 0;
    } else {
        constexpr int B = Pixel::bytes;
        if (width < 16) return 0;  // shorter than a step: not worth preparing the sums
        const FixedSums<3> fixed = modular_sums<3>(m.k);
        if (!fixed.usable) return 0;  // the AVX2 row's double sums take these
        __m512i w[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) w[i][j] = _mm512_set1_epi32(fixed.w[i][j]);
        const __m512i half_band = _mm512_set1_epi32((int32_t{1} << 23) + fixed.band);
        const __m512i fraction = _mm512_set1_epi32((int32_t{1} << 24) - 1);
        const __m512i edge = _mm512_set1_epi32(2 * fixed.band + 1);
        const __mmask64 low_bytes = _cvtu64_mask64(kLowBytes);
        const __mmask64 red = _cvtu64_mask64(kIndices<B>.red);
        const uint64_t pixel_bytes = B == 3 ? 0x0000FFFFFFFFFFFFull : 0x7777777777777777ull;
        // Sixteen pixels' channels in 32-bit lanes to their result bytes, packed as pixels;
        // `near` is set to the lanes whose sums lie within the band of a half.
        const auto sums = [&](const Lanes& c, __mmask16& near) {
            __m512i u[3];
            for (int i = 0; i < (OneSum ? 1 : 3); ++i)
                u[i] = _mm512_add_epi32(_mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(c.r, w[i][0]),
                                                                          _mm512_mullo_epi32(c.g, w[i][1])),
                                                         _mm512_mullo_epi32(c.b, w[i][2])),
                                        half_band);
            if constexpr (OneSum) u[1] = u[0], u[2] = u[0];
            const __m512i from_half = OneSum ? _mm512_and_si512(u[0], fraction)
                                             : _mm512_min_epu32(_mm512_min_epu32(_mm512_and_si512(u[0], fraction),
                                                                                 _mm512_and_si512(u[1], fraction)),
                                                                _mm512_and_si512(u[2], fraction));
            near = _mm512_cmplt_epu32_mask(from_half, edge);
            return packed<B>(u[0], u[1], u[2], red);
        };
        const auto step = [&](const uint8_t* s, uint8_t* d, __mmask64 load, __mmask64 store) {
            __mmask16 near;
            const __m512i out = sums(lanes_of<B>(_mm512_maskz_loadu_epi8(load, s), low_bytes), near);
            if (_cvtmask16_u32(near) != 0) [[unlikely]]
                double_step<B>(m, s, d, load, store);
            else _mm512_mask_storeu_epi8(d, store, out);
        };
        const __mmask64 colour = _cvtu64_mask64(pixel_bytes);
        // pixels [from, to), sixteen at a time
        const auto steps = [&](int32_t from, int32_t to) {
            for (int32_t x = from; x < to; x += 16) {
                const int n = B * (to - x < 16 ? to - x : 16);
                const __mmask64 part = _cvtu64_mask64(n == 64 ? ~0ull : (uint64_t{1} << n) - 1);
                step(src + size_t(x) * B, dst + size_t(x) * B, part, _kand_mask64(part, colour));
            }
        };
        // Whole steps store to whole cache lines after a head of single steps.
        int32_t x = head_pixels(dst, B, width);
        steps(0, x);
        if constexpr (B == 3) {
            // Whole vectors in and out: a load that partly overlaps a store still in flight
            // (as the next 48 bytes do the last ones, in place) would wait for it.
            for (; x + 64 <= width; x += 64) {
                const uint8_t* s = src + size_t(x) * 3;
                const __m512i in[3] = {_mm512_loadu_si512(s), _mm512_loadu_si512(s + 64), _mm512_loadu_si512(s + 128)};
                __m512i result[4];
                uint32_t near = 0;
                for (int j = 0; j < 4; ++j) {
                    __mmask16 group_near;
                    result[j] = sums(group_of(in, j, low_bytes), group_near);
                    near |= (_cvtmask16_u32(group_near) != 0 ? 1u : 0u) << j;
                }
                // only the groups near a tie again, by the double sums
                if (near != 0) [[unlikely]]
                    double_groups64(m, s, result, near);
                store_groups(dst + size_t(x) * 3, result);
            }
        } else {
            for (; x + 16 <= width; x += 16) {
                write_ahead(dst + size_t(x) * 4);
                step(src + size_t(x) * 4, dst + size_t(x) * 4, ~_cvtu64_mask64(0), colour);
            }
        }
        steps(x, width);
        return width;
    }
}

}  // namespace

template <class Pixel>
int32_t matrix_row_avx512(const uint8_t* src, uint8_t* dst, int32_t width, const Matrix& m) {
    return rows_avx512<Pixel, false>(src, dst, width, m);
}

// Grey on 3-byte pixels as the matrix of three equal rows, where the clamp can never act
// (S stays below 255.5, as the AVX2 rows' wrapping sums need too): then grey's sum is
// each of the matrix's, formed in the same order, and its byte the same low 8 bits.
int32_t grey_row_wide_avx512(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w) {
    if (width < 16) return 0;  // shorter than a step: not worth preparing the sums
    const double most = 255.0 * ((w.red > 0 ? double{w.red} : 0.0) + (w.green > 0 ? double{w.green} : 0.0) +
                                 (w.blue > 0 ? double{w.blue} : 0.0));
    if (!(most < 255.25)) return 0;
    Matrix m;
    for (auto& row : m.k) row[0] = w.red, row[1] = w.green, row[2] = w.blue;
    return rows_avx512<Pixel24, true>(src, dst, width, m);
}

template int32_t matrix_row_avx512<Pixel555>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template int32_t matrix_row_avx512<Pixel24>(const uint8_t*, uint8_t*, int32_t, const Matrix&);
template int32_t matrix_row_avx512<Pixel32>(const uint8_t*, uint8_t*, int32_t, const Matrix&);

}  // namespace qk
