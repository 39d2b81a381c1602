// Entry points of the tone curves.
#include "engine/channel_engine.h"
#include "exports/entry.h"
#include "ops/curves/circular.h"
#include "ops/curves/sine.h"

extern "C" {

QK_ENTRY QK_API int32_t QK_CALL qk_image_quadrat(const BufferInfo* source, const BufferInfo* destination) {
    // No parameters, yet the curve still goes through run_float_operation: what counts is that the
    // operation computes in floating point, not the types in the signature.
    return qk::run_float_operation(source, destination, qk::PerChannel<qk::CircleDarken>{});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_quadrat2(const BufferInfo* source, const BufferInfo* destination) {
    return qk::run_float_operation(source, destination, qk::PerChannel<qk::CircleLighten>{});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_vpadina(const BufferInfo* source, float RedAngle, float GreenAngle,
                                                 float BlueAngle, const BufferInfo* destination) {
    // The angles are handed on as received, with no range check or unit conversion here.
    // PerChannel is braced one level deeper than for qk::Multiply, as the angles sit in a nested
    // aggregate.
    return qk::run_float_operation(source, destination,
                                   qk::PerChannel<qk::SineDip>{{{RedAngle, GreenAngle, BlueAngle}}});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_vystup(const BufferInfo* source, float RedAngle, float GreenAngle,
                                                float BlueAngle, const BufferInfo* destination) {
    // Only the template argument tells this call from its two neighbours; the signatures match, so
    // a mixed-up curve type would compile unnoticed.
    return qk::run_float_operation(source, destination,
                                   qk::PerChannel<qk::SineBump>{{{RedAngle, GreenAngle, BlueAngle}}});
}

QK_ENTRY QK_API int32_t QK_CALL qk_image_izgib(const BufferInfo* source, float RedAngle, float GreenAngle,
                                               float BlueAngle, const BufferInfo* destination) {
    // Here too the angles stay in red, green, blue order.
    return qk::run_float_operation(source, destination,
                                   qk::PerChannel<qk::SineBend>{{{RedAngle, GreenAngle, BlueAngle}}});
}
}
