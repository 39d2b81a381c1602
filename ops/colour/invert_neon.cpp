#include <arm_neon.h>

#include "ops/colour/invert.h"

namespace qk {

// 64 bytes a step in four 16-byte vectors, then 16 at a time. Each chunk is loaded before
// it is stored, so the in-place case reads every byte once.
size_t invert_bytes_neon(const uint8_t* src, uint8_t* dst, size_t bytes) {
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        uint8x16x4_t v = vld1q_u8_x4(src + i);
        v.val[0] = vmvnq_u8(v.val[0]);
        v.val[1] = vmvnq_u8(v.val[1]);
        v.val[2] = vmvnq_u8(v.val[2]);
        v.val[3] = vmvnq_u8(v.val[3]);
        vst1q_u8_x4(dst + i, v);
    }
    for (; i + 16 <= bytes; i += 16) vst1q_u8(dst + i, vmvnq_u8(vld1q_u8(src + i)));
    return i;
}

}  // namespace qk
