// Entry points of the colour point operations.
#include "frame/frame.h"
#include "exports/entry.h"
#include "ops/colour/grey.h"
#include "ops/colour/invert.h"
#include "ops/colour/matrix.h"
#include "ops/colour/replace.h"
#include "ops/arith/threshold.h"

extern "C" {

QK_ENTRY QK_API int32_t QK_CALL qk_image_not(const BufferInfo* source, const BufferInfo* destination) {
    // Calls run_operation directly, without the switch to the library's floating-point environment
    // that the float entry points below make.
    return qk::run_operation(source, destination, qk::Invert{});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_monochrome(const BufferInfo* source, float RedKoef, float GreenKoef,
                                                    float BlueKoef, const BufferInfo* destination) {
    // A null source is sorted out before the environment switch, so its error box runs under the
    // host's own floating-point settings.
    return qk::run_float_operation(source, destination, qk::Grey{{RedKoef, GreenKoef, BlueKoef}});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_lintform(const BufferInfo* source, float Koef11, float Koef12, float Koef13,
                                                  float Koef21, float Koef22, float Koef23, float Koef31, float Koef32,
                                                  float Koef33, const BufferInfo* destination) {
    // Each inner brace takes the three coefficients that share a first index, so Koef12 lands in
    // row 0, column 1; transposing them would still compile.
    const qk::Matrix m{{{Koef11, Koef12, Koef13}, {Koef21, Koef22, Koef23}, {Koef31, Koef32, Koef33}}};
    // The named matrix lives until the call returns, which covers all the work done with it.
    return qk::run_float_operation(source, destination, qk::ColourMatrix{m});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_zamena(const BufferInfo* source, int32_t SearchRed, int32_t SearchGreen,
                                                int32_t SearchBlue, int32_t NewRed, int32_t NewGreen, int32_t NewBlue,
                                                float Tolerance, const BufferInfo* destination) {
    // The colour searched for precedes its replacement, both in red, green, blue order.
    const qk::ReplacementArgs a{{SearchRed, SearchGreen, SearchBlue}, {NewRed, NewGreen, NewBlue}, Tolerance};
    // The colours are integers, but Tolerance is a float, so the whole operation runs in the
    // library's environment.
    return qk::run_float_operation(source, destination, qk::ReplaceColour{a});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_porog(const BufferInfo* source, int32_t RedThreshold, int32_t GreenThreshold,
                                               int32_t BlueThreshold, const BufferInfo* destination) {
    // Integer thresholds only, hence the channel runner with no environment switch here.
    return qk::run_channel_operation(source, destination, qk::Threshold{RedThreshold, GreenThreshold, BlueThreshold});
}
}
