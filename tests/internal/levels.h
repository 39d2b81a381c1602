// The instruction-set levels a test runs the library at: each that this processor has,
// from the widest down to the build's floor (SSE2 on x86, where the scalar rows are only the
// references; the scalar rows elsewhere), and a scope
// that caps calls of the public functions at one of them.
#pragma once

#include <string>
#include <vector>

#include "frame/dispatch.h"

namespace qktest {

inline std::vector<qk::Level> levels_here() {
    std::vector<qk::Level> levels;
    for (qk::Level l = qk::processor_level();; l = static_cast<qk::Level>(static_cast<int>(l) - 1)) {
        levels.push_back(l);
        if (l <= qk::kFloorLevel) break;
    }
    return levels;
}

class CappedLevel {
public:
    explicit CappedLevel(qk::Level highest) { qk::cap_level(highest); }
    ~CappedLevel() { qk::cap_level(qk::kTopLevel); }
    CappedLevel(const CappedLevel&) = delete;
    CappedLevel& operator=(const CappedLevel&) = delete;
};

}  // namespace qktest
