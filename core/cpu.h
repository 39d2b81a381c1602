// Whether the row kernels may use AVX2: detected once, on first use (thread-safe); tests
// can turn the AVX2 rows off to compare both levels with the reference.
#pragma once

namespace qk {

bool avx2_rows_enabled();
void allow_avx2_rows(bool allowed);

}  // namespace qk
