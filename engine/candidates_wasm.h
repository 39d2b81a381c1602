// The per-channel engine's WebAssembly rows, as entries of its table of candidates
// (channel_engine.h): the SIMD128 closed forms of byte pixels. The table rows finish each
// row. Included by channel_engine.h in WebAssembly only.
#pragma once

#include <array>
#include <cstdint>

#include "engine/closed_simd128.h"

namespace qk::channel_engine {

// Byte pixels in any region (4-byte pixels into another buffer take the destination's
// byte 3 with them). The single-precision products are slower than the pair table
// (bench.mjs: 1.78 ms to 1.39 at 1080p), so multiply keeps the table.
template <class Pixel, class Op>
bool closed_vectors128_accept(ChannelCall<Pixel, Op>& call) {
    if constexpr (!HasClosedForm<Op>) {
        return false;
    } else {
        return call.f.width >= 16 && Op::closed(call.p, call.form) &&
               call.form.formula != ClosedBytes::Formula::FloatProduct && closed_holds(call.form, call.tables());
    }
}

template <int Bytes>
int32_t closed_vectors128_row(const uint8_t* src, uint8_t* dst, int32_t width,
                              const TableRows<Bytes, ClosedVectors128>& r) {
    if constexpr (Bytes == 3) return closed3_row_simd128(*r.vectors, src, dst, width);
    else return closed4_row_simd128(*r.vectors, src, dst, width);
}

template <class Pixel, class Op>
void run_closed_vectors128(ChannelCall<Pixel, Op>& call) {
    ClosedVectors128 k;
    fill_closed_vectors128(call.form, Pixel::bytes, k);
    run_rows<Pixel>(call.f,
                    VectorChain<Pixel::bytes, ClosedVectors128, Level::Simd128, &closed_vectors128_row<Pixel::bytes>>(
                        {&call.tables(), &k}, call.level));
}

template <class Pixel, class Op>
constexpr auto arch_candidates() {
    using C = ChannelCandidate<Pixel, Op>;
    if constexpr (Pixel::bytes == 2) {
        return std::array<C, 0>{};
    } else {
        return std::array{
            C{"closed vectors", Level::Simd128, kByteTableLeast, true, &closed_vectors128_accept<Pixel, Op>,
              &run_closed_vectors128<Pixel, Op>},
        };
    }
}

}  // namespace qk::channel_engine
