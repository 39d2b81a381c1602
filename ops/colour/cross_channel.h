// What grey conversion and the colour matrix share: each computes a pixel from all three
// of its channels, in rows of the levels chosen once per call (dispatch.h): the AVX-512
// and AVX2 rows (ops/colour/<operation>_avx512.cpp, _avx2.cpp), the SSE2 row (in the
// operation's header) and the scalar reference, pixel by pixel; an operation may have no
// row at a level. For 2-byte pixels a call that has seen enough pixels fills a table of
// every word with its own rows, and looks every further pixel up (word_table.h), where
// the lookups outrun its rows: `table` says whether they do at the call's level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "frame/dispatch.h"
#include "ops/colour/word_table.h"

namespace qk {

// The scalar reference row: each pixel read completely, then written.
template <class Pixel, class Params, void (*One)(const uint8_t* src, uint8_t* dst, const Params& p)>
int32_t each_pixel(const uint8_t* src, uint8_t* dst, int32_t width, const Params& p) {
    for (int32_t x = 0; x < width; ++x) One(src + size_t(x) * Pixel::bytes, dst + size_t(x) * Pixel::bytes, p);
    return width;
}

// The operation's vector rows, widest first, then the reference.
template <class Pixel, class Params, void (*One)(const uint8_t*, uint8_t*, const Params&), class... Rows>
auto cross_kernel(const Params& p, Level level, bool table) {
    using Chain = RowChain<Pixel::bytes, Params, Rows..., At<Level::Scalar, &each_pixel<Pixel, Params, One>>>;
    const Chain chain(p, level);
    if constexpr (Pixel::bytes == 2) {
        return WordTableKernel<Chain>(chain, table || !chain.vectorised(), level);
    } else {
        (void)table;
        return chain;
    }
}

}  // namespace qk
