// The sine with fused multiply-adds: built with FMA code generation and called only at the
// AVX2 level, whose processors have them.
#include "ops/curves/sine_kernel.h"

namespace qk {

void sine_into_fused(double x, double* result) { sine_here(x, result); }

}  // namespace qk
