// The grey rows of grey_vector_rows.h built with AVX-512 code generation, for 4-byte
// pixels: each eight pixels' bytes 0 to 2 go out in one byte-masked store, with no load
// of the destination for its byte 3. Nothing here runs below the AVX-512 level.
#include "ops/colour/grey_vector_rows.h"

namespace qk {

int32_t grey_row_avx512(const uint8_t* src, uint8_t* dst, int32_t width, const GreyWeights& w) {
    return grey_row<Pixel32>(src, dst, width, w);
}

}  // namespace qk
