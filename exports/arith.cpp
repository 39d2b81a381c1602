// Entry points of the channel arithmetic.
#include "engine/channel_engine.h"
#include "exports/entry.h"
#include "ops/arith/multiply.h"
#include "ops/arith/reduce.h"
#include "ops/arith/shift_combine.h"

extern "C" {

QK_ENTRY QK_API int32_t QK_CALL qk_image_shr_add(const BufferInfo* source, int32_t RedShift, int32_t GreenShift,
                                                 int32_t BlueShift, int32_t RedAdd, int32_t GreenAdd, int32_t BlueAdd,
                                                 const BufferInfo* destination) {
    // Shifts come first, then addends, each in red, green, blue order; all six are plain integers,
    // so a swapped pair still compiles. In the closed form the sum keeps only its low byte: 200
    // with shift 2 and addend 10 gives 50 + 10 = 60, while shift 0 and addend 100 give 300, stored
    // as 44.
    return qk::run_channel_operation(source, destination,
                                     qk::ShiftRightAdd{{RedShift, GreenShift, BlueShift, RedAdd, GreenAdd, BlueAdd}});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_shl_add(const BufferInfo* source, int32_t RedShift, int32_t GreenShift,
                                                 int32_t BlueShift, int32_t RedAdd, int32_t GreenAdd, int32_t BlueAdd,
                                                 const BufferInfo* destination) {
    // The closed form here clamps where the right shift wraps: 100 with shift 1 and addend 100
    // makes 300, held to 255; with addend -250 it makes -50, held to 0.
    return qk::run_channel_operation(source, destination,
                                     qk::ShiftLeftAdd{{RedShift, GreenShift, BlueShift, RedAdd, GreenAdd, BlueAdd}});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_shr_multiply(const BufferInfo* source, int32_t RedShift, int32_t GreenShift,
                                                      int32_t BlueShift, int32_t RedKoef, int32_t GreenKoef,
                                                      int32_t BlueKoef, const BufferInfo* destination) {
    // Low bits are lost before the multiply: 7 with shift 2 and factor 4 gives 1 * 4 = 4.
    return qk::run_channel_operation(
        source, destination, qk::ShiftRightMultiply{{RedShift, GreenShift, BlueShift, RedKoef, GreenKoef, BlueKoef}});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_multiply(const BufferInfo* source, float RedKoef, float GreenKoef,
                                                  float BlueKoef, const BufferInfo* destination) {
    // Float factors need the library's floating-point environment, because rounding decides the
    // byte: 5 * 0.5 = 2.5 goes to the even 2.
    return qk::run_float_operation(source, destination, qk::PerChannel<qk::Multiply>{{RedKoef, GreenKoef, BlueKoef}});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_reduce(const BufferInfo* source, int32_t RedStep, int32_t GreenStep,
                                                int32_t BlueStep, const BufferInfo* destination) {
    return qk::run_channel_operation(source, destination, qk::Reduce{RedStep, GreenStep, BlueStep});
}
}
