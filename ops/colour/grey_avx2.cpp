// The AVX2 rows of grey conversion (grey_vector_rows.h). Built with AVX2 code generation;
// nothing here runs below the AVX2 level.
#include "ops/colour/grey_vector_rows.h"

namespace qk {

template <class Pixel>
int32_t grey_row_avx2(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w) {
    return grey_row<Pixel>(src, dst, width, w);
}

template int32_t grey_row_avx2<Pixel555>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template int32_t grey_row_avx2<Pixel24>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);
template int32_t grey_row_avx2<Pixel32>(const uint8_t*, uint8_t*, int32_t, const GreyWeights&);

}  // namespace qk
