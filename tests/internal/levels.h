// The instruction-set levels a test runs the library at: each that this processor has,
// from the widest down to the SSE2 floor (the scalar rows are the references), and a scope
// that caps calls of the public functions at one of them.
#pragma once

#include <string>
#include <vector>

#include "core/dispatch.h"

namespace qktest {

inline std::vector<qk::Level> levels_here() {
    std::vector<qk::Level> levels;
    for (qk::Level l = qk::processor_level();; l = static_cast<qk::Level>(static_cast<int>(l) - 1)) {
        levels.push_back(l);
        if (l <= qk::Level::Sse2) break;
    }
    return levels;
}

inline std::string level_name(qk::Level l) {
    return l == qk::Level::Avx512 ? "AVX-512" : l == qk::Level::Avx2 ? "AVX2" : l == qk::Level::Sse2 ? "SSE2" : "scalar";
}

class CappedLevel {
public:
    explicit CappedLevel(qk::Level highest) { qk::cap_level(highest); }
    ~CappedLevel() { qk::cap_level(qk::Level::Avx512); }
    CappedLevel(const CappedLevel&) = delete;
    CappedLevel& operator=(const CappedLevel&) = delete;
};

}  // namespace qktest
