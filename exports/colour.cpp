// Entry points of the colour point operations.
#include "core/frame.h"
#include "exports/entry.h"
#include "ops/colour/invert.h"

extern "C" {

QK_ENTRY QK_API int32_t QK_CALL qk_image_not(const BufferInfo* source,
                                             const BufferInfo* destination) {
    return qk::run_operation(source, destination, qk::Invert{});
}

}
