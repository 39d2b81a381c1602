// The NEON row of colour replacement: 16 pixels a step, split into channels (vld3q/vld4q
// for byte pixels, shifts and masks of the words for 2-byte ones), each pixel's squared
// distance D against the call's bound, then the passing pixels one by one by the
// reference's blend. Far pixels, the most of a picture, cost only the vector test.
//
// D in 16-bit lanes where every channel-range pixel differs from the search colour by at
// most 255 in each channel and the bound is below 65535: each square then fits, and a sum
// that saturates at 65535 fails exactly when the true one does. D in 32-bit lanes
// otherwise (any bounded search colour: differences within 16 bits, sums within 31).
#include <arm_neon.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "ops/colour/replace.h"
#include "ops/colour/replace_rows.h"

namespace qk {

namespace {

using namespace replace_rows;

// Channels of 16 pixels as two halves of eight 16-bit lanes each.
struct Halves {
    uint16x8_t r[2], g[2], b[2];
};

template <class Pixel>
[[gnu::always_inline]] inline Halves load_halves(const uint8_t* p) {
    Halves h;
    if constexpr (Pixel::bytes == 2) {
        const uint16x8_t five = vdupq_n_u16(0x1F);
        for (int i = 0; i < 2; ++i) {
            const uint16x8_t v = vld1q_u16(reinterpret_cast<const uint16_t*>(p) + 8 * i);
            h.r[i] = vshrq_n_u16(v, 11);
            h.g[i] = vandq_u16(vshrq_n_u16(v, 6), five);
            h.b[i] = vandq_u16(v, five);
        }
    } else {
        uint8x16_t b, g, r;
        if constexpr (Pixel::bytes == 3) {
            const uint8x16x3_t v = vld3q_u8(p);
            b = v.val[0], g = v.val[1], r = v.val[2];
        } else {
            const uint8x16x4_t v = vld4q_u8(p);
            b = v.val[0], g = v.val[1], r = v.val[2];
        }
        h.r[0] = vmovl_u8(vget_low_u8(r)), h.r[1] = vmovl_high_u8(r);
        h.g[0] = vmovl_u8(vget_low_u8(g)), h.g[1] = vmovl_high_u8(g);
        h.b[0] = vmovl_u8(vget_low_u8(b)), h.b[1] = vmovl_high_u8(b);
    }
    return h;
}

// Four bits a pixel, all set where the 16 pixels' masks (all ones or zero in 8 bytes) are.
[[gnu::always_inline]] inline uint64_t nibbles(uint8x16_t mask) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(mask), 4)), 0);
}

// The squared differences from the search colour summed in 16-bit lanes, saturating.
[[gnu::always_inline]] inline uint16x8_t narrow_square(int16x8_t r, int16x8_t g, int16x8_t b, int16x8_t sr,
                                                       int16x8_t sg, int16x8_t sb) {
    const uint16x8_t dr = vreinterpretq_u16_s16(vabdq_s16(r, sr));
    const uint16x8_t dg = vreinterpretq_u16_s16(vabdq_s16(g, sg));
    const uint16x8_t db = vreinterpretq_u16_s16(vabdq_s16(b, sb));
    return vqaddq_u16(vqaddq_u16(vmulq_u16(dr, dr), vmulq_u16(dg, dg)), vmulq_u16(db, db));
}

template <class Pixel>
QK_DISPATCH_INLINE void replace_hits(const uint8_t* src, uint8_t* dst, uint64_t near, const auto& squares,
                                     const ReplacementRows& r) {
    for (uint64_t rest = near & 0x1111111111111111u; rest != 0; rest &= rest - 1) {
        const int i = std::countr_zero(rest) / 4;
        const size_t at = size_t(i) * Pixel::bytes;
        replace_passing<Pixel>(src + at, dst + at, static_cast<int32_t>(squares[i]), *r.p, r.factors);
    }
}

// Every channel-range value within 255 of `search`.
template <class Pixel>
constexpr bool near_the_range(Channels s) {
    const auto one = [](int32_t v) { return v >= Pixel::top - 255 && v <= 255; };
    return one(s.r) && one(s.g) && one(s.b);
}

}  // namespace

template <class Pixel>
int32_t replace_row_neon(const uint8_t* src, uint8_t* dst, int32_t width, const ReplacementRows& r) {
    const ReplacementParams& p = *r.p;
    if (!p.bounded || p.bound < 0) return 0;
    int32_t x = 0;
    if (p.bound < 65535 && near_the_range<Pixel>(p.search)) {
        const int16x8_t sr = vdupq_n_s16(static_cast<int16_t>(p.search.r));
        const int16x8_t sg = vdupq_n_s16(static_cast<int16_t>(p.search.g));
        const int16x8_t sb = vdupq_n_s16(static_cast<int16_t>(p.search.b));
        const uint16x8_t bound = vdupq_n_u16(static_cast<uint16_t>(p.bound));
        for (; x + 16 <= width; x += 16) {
            const size_t at = size_t(x) * Pixel::bytes;
            const Halves c = load_halves<Pixel>(src + at);
            uint16x8_t square[2];
            for (int i = 0; i < 2; ++i)
                square[i] = narrow_square(vreinterpretq_s16_u16(c.r[i]), vreinterpretq_s16_u16(c.g[i]),
                                          vreinterpretq_s16_u16(c.b[i]), sr, sg, sb);
            const uint8x16_t pass = vuzp1q_u8(vreinterpretq_u8_u16(vcleq_u16(square[0], bound)),
                                              vreinterpretq_u8_u16(vcleq_u16(square[1], bound)));
            const uint64_t near = nibbles(pass);
            if (near == 0) continue;
            uint16_t squares[16];
            vst1q_u16(squares, square[0]);
            vst1q_u16(squares + 8, square[1]);
            replace_hits<Pixel>(src + at, dst + at, near, squares, r);
        }
        return x;
    }
    // Differences c - s within 16 bits, squared and summed in 32 bits.
    const int16x8_t sr = vdupq_n_s16(static_cast<int16_t>(p.search.r));
    const int16x8_t sg = vdupq_n_s16(static_cast<int16_t>(p.search.g));
    const int16x8_t sb = vdupq_n_s16(static_cast<int16_t>(p.search.b));
    const int32x4_t bound = vdupq_n_s32(p.bound);
    for (; x + 16 <= width; x += 16) {
        const size_t at = size_t(x) * Pixel::bytes;
        const Halves c = load_halves<Pixel>(src + at);
        int32x4_t square[4];
        for (int i = 0; i < 2; ++i) {
            const int16x8_t dr = vsubq_s16(vreinterpretq_s16_u16(c.r[i]), sr);
            const int16x8_t dg = vsubq_s16(vreinterpretq_s16_u16(c.g[i]), sg);
            const int16x8_t db = vsubq_s16(vreinterpretq_s16_u16(c.b[i]), sb);
            square[2 * i] =
                vmlal_s16(vmlal_s16(vmull_s16(vget_low_s16(dr), vget_low_s16(dr)), vget_low_s16(dg), vget_low_s16(dg)),
                          vget_low_s16(db), vget_low_s16(db));
            square[2 * i + 1] = vmlal_high_s16(vmlal_high_s16(vmull_high_s16(dr, dr), dg, dg), db, db);
        }
        const uint16x8_t low = vuzp1q_u16(vreinterpretq_u16_u32(vcleq_s32(square[0], bound)),
                                          vreinterpretq_u16_u32(vcleq_s32(square[1], bound)));
        const uint16x8_t high = vuzp1q_u16(vreinterpretq_u16_u32(vcleq_s32(square[2], bound)),
                                           vreinterpretq_u16_u32(vcleq_s32(square[3], bound)));
        const uint64_t near = nibbles(vuzp1q_u8(vreinterpretq_u8_u16(low), vreinterpretq_u8_u16(high)));
        if (near == 0) continue;
        int32_t squares[16];
        for (int i = 0; i < 4; ++i) vst1q_s32(squares + 4 * i, square[i]);
        replace_hits<Pixel>(src + at, dst + at, near, squares, r);
    }
    return x;
}

template int32_t replace_row_neon<Pixel555>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
template int32_t replace_row_neon<Pixel24>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);
template int32_t replace_row_neon<Pixel32>(const uint8_t*, uint8_t*, int32_t, const ReplacementRows&);

}  // namespace qk
