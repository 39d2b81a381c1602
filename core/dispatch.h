// The instruction-set level a call's row kernels run at. The frame reads it once per call
// and hands it to the operation's preparation, which picks its row functions by it; rows
// never ask. The levels, lowest first:
//
//   Scalar  the reference rows, for processors without SSE2 (never an x86 build)
//   Sse2    the floor of every x86 build
//   Avx2    where the processor has it, with FMA
//   Avx512  AVX-512 F, BW and VL with VBMI (byte permutes across a whole vector)
//
// Rows of several levels work together on one row: the widest does the whole steps it
// can and returns how many pixels it did, and the next level down finishes the row, down
// to the scalar reference (RowChain below).
//
// QKIMAGE_SIMD in the environment, read at the first call, caps every call's level: sse2
// holds calls at the floor (for a user, or to test the floor), avx2 and avx512 at those
// levels where the processor has them; no setting allows what the processor has. Tests
// of the internals cap the level with cap_level.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qk {

enum class Level { Scalar, Sse2, Avx2, Avx512 };

// The level calls run at: what the processor and build offer, capped by QKIMAGE_SIMD and
// by cap_level.
Level dispatch_level();
// What the processor and build offer, before any cap.
Level processor_level();
// The cap a QKIMAGE_SIMD text asks for, or `otherwise` for none or an unknown one.
Level level_named(const char* text, Level otherwise);
// Tests: the highest level calls run at from now on.
void cap_level(Level highest);

// One row through the rows of the levels a call uses, widest first: each returns how many
// pixels it did, and the last (the scalar reference) does all that is left. A level the
// call does not use has no row.
template <int Bytes, class Params>
class RowChain {
public:
    using Row = int32_t (*)(const uint8_t* src, uint8_t* dst, int32_t width, const Params& p);

    RowChain(const Params& p, Row avx2, Row sse2, Row scalar) : RowChain(p, nullptr, avx2, sse2, scalar) {}
    RowChain(const Params& p, Row avx512, Row avx2, Row sse2, Row scalar)
        : params_(p), rows_{avx512, avx2, sse2, scalar} {}

    void operator()(const uint8_t* src, uint8_t* dst, int32_t width) const {
        int32_t done = 0;
        for (const Row row : rows_) {
            if (row == nullptr || done == width) continue;
            done += row(src + size_t(done) * Bytes, dst + size_t(done) * Bytes, width - done, params_);
        }
    }

    const Params& params() const { return params_; }

private:
    Params params_;
    Row rows_[4];
};

// A row of `level` where the call runs at it or above, none otherwise.
template <class Row>
Row at(Level call, Level level, Row row) {
    return call >= level ? row : nullptr;
}

}  // namespace qk
