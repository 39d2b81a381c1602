// Entry point of nearest-neighbour scaling.
#include "exports/entry.h"
#include "ops/scale/scale.h"

extern "C" {

// The destination is argument 6 of 7, before the debug flag.
QK_ENTRY QK_API int32_t QK_CALL qk_image_scale(const BufferInfo* source, int32_t OldWidth, int32_t OldHeight,
                                               int32_t NewWidth, int32_t NewHeight, const BufferInfo* destination,
                                               int32_t Debug) {
    return qk::scale(source, OldWidth, OldHeight, NewWidth, NewHeight, destination, Debug);
}
}
