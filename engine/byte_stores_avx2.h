// The store that the AVX2 rows (byte_avx2.cpp, the colour rows' lanes_avx2.h) put 4-byte
// pixels into their target with, byte 3 as the target holds it. Only files built with
// AVX2 code generation include this, and all of it has internal linkage, so that no
// function is shared, in an AVX2 form, with code built for the lower levels.
#pragma once

#include <cstdint>

#include <immintrin.h>

namespace qk {
namespace {  // NOLINT(google-build-namespaces, cert-dcl59-cpp): a copy for each file

// Bytes 0-2 of the eight 4-byte pixels in v stored at p, whose byte 3 keeps its value: the
// destination's eight pixels are loaded and go back whole, with their own byte 3. AVX2
// has no byte-masked store, and two narrow stores a pixel took 2.6 times as long
// (bench/NOTES.md).
inline void put_eight(uint8_t* p, __m256i v) {
    auto* at = reinterpret_cast<__m256i*>(p);
    const __m256i spare = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    _mm256_storeu_si256(at, _mm256_blendv_epi8(v, _mm256_loadu_si256(at), spare));
}

}  // namespace
}  // namespace qk
