// Runs a scope with the AVX2 rows allowed or not, so a test compares both levels with
// its reference where the processor has the wider one.
#pragma once

#include "core/cpu.h"

namespace qktest {

class Levels {
public:
    explicit Levels(bool wide) { qk::allow_avx2_rows(wide); }
    ~Levels() { qk::allow_avx2_rows(true); }
    Levels(const Levels&) = delete;
    Levels& operator=(const Levels&) = delete;
};

}  // namespace qktest
