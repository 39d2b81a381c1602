/*
 * qkimage — exact point operations and nearest-neighbour scaling on raw pixel buffers
 * that the host owns.
 *
 * The host describes each buffer with a BufferInfo record and passes its address. The
 * library reads six fields of the record, at fixed byte offsets, once per call, and
 * never writes it. Records need no particular alignment.
 *
 * Pixel formats (the record's Format field):
 *   1, 2  two bytes: one little-endian word, r in bits 11-15, g in 6-10, b in 0-4
 *   3     three bytes: b, g, r
 *   4     four bytes: b, g, r and a fourth byte that belongs to no channel
 * Any other code: the call writes nothing and returns 0.
 *
 * Every function takes the source record first and (except qk_image_scale) the
 * destination record last. A destination counts as present when its address, read as
 * a signed pointer-sized integer, is 1 or greater; otherwise the call works in place.
 * The region processed is the top-left rectangle that both records cover.
 * A source of 0 shows the error box "Source buffer not found" and returns its result
 * (1 after OK). Every other call returns 0.
 *
 * Compiles as C89, C99 and later, and as C++98 and later, without warnings.
 */
#ifndef QKIMAGE_H
#define QKIMAGE_H

#include <stddef.h>

/* QK_VERSION_MAJOR, QK_VERSION_MINOR, QK_VERSION_PATCH, QK_VERSION and QK_VERSION_STRING:
 * the version of the library this header belongs to, written there by the build. */
#include "qkimage_version.h"

/* The record and the functions use three fixed-width types of C99. C89 and C++98 have no
 * <stdint.h>; a compiler that still ships one (every GCC and Clang, MSVC since 2010) is
 * used, and elsewhere the header defines the three types itself from the basic ones,
 * checked by size below. Define QK_HAVE_STDINT_H to 1 or 0 to decide by hand. */
#ifndef QK_HAVE_STDINT_H
#if (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L) || \
    (defined(__cplusplus) && __cplusplus >= 201103L) || defined(__GNUC__) || \
    (defined(_MSC_VER) && _MSC_VER >= 1600)
#define QK_HAVE_STDINT_H 1
#else
#define QK_HAVE_STDINT_H 0
#endif
#endif
#if QK_HAVE_STDINT_H
#include <stdint.h>
#else
#include <limits.h>
typedef unsigned char uint8_t;
#if INT_MAX == 0x7FFFFFFF
typedef int int32_t;
#else
typedef long int32_t;
#endif
#if !defined(_UINTPTR_T_DEFINED) /* the C library of older MSVC has it in <stddef.h> */
#define _UINTPTR_T_DEFINED
#if defined(_WIN64)
typedef unsigned __int64 uintptr_t;
#else
typedef unsigned long uintptr_t;
#endif
#endif
#endif

/* Calling convention: the standard Win32 one on 32-bit Windows, the platform default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define QK_CALL __stdcall
#else
#define QK_CALL
#endif

#if defined(QK_BUILDING_LIBRARY)
#if defined(_WIN32)
#define QK_API /* the export list of the DLL names what is exported */
#else
#define QK_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32) && defined(QK_NO_DLLIMPORT)
/* For mingw hosts that link qkimage.dll itself rather than its import library. On
 * 32-bit Windows the DLL exports plain names (qk_image_not) and the header's __stdcall
 * names are decorated (qk_image_not@8): ld binds one to the other only for a call
 * through a thunk, which a dllimport call (_imp__qk_image_not@8) bypasses. */
#define QK_API
#elif defined(_WIN32)
#define QK_API __declspec(dllimport)
#else
#define QK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Byte offsets of the fields the library reads. All are little-endian. DataAdress is
 * 32 bits wide on 32-bit builds and 64 bits wide (bytes 72-79) on 64-bit builds. */
#define QK_OFFSET_PITCH 56
#define QK_OFFSET_DATA_ADRESS 72
#define QK_OFFSET_WIDTH 92
#define QK_OFFSET_HEIGHT 96
#define QK_OFFSET_DEPTH 100
#define QK_OFFSET_FORMAT 104
#define QK_BUFFER_INFO_MIN_SIZE 108

/* Pixel format codes. */
#define QK_FORMAT_555 1
#define QK_FORMAT_555_ALT 2
#define QK_FORMAT_24 3
#define QK_FORMAT_32 4

/* The record. The reserved bytes belong to the host; the library never reads them. */
typedef struct BufferInfo {
    uint8_t HostBytes0[56];
    int32_t Pitch;      /* bytes from the start of one row to the next; may be negative */
    uint8_t HostBytes1[12];
    uintptr_t DataAdress; /* address of the pixel at x = 0, y = 0 */
    uint8_t HostBytes2[92 - 72 - sizeof(uintptr_t)];
    int32_t Width;      /* pixels per row */
    int32_t Height;     /* rows */
    int32_t Depth;      /* bits per pixel as the host states it; shown, never used */
    int32_t Format;     /* pixel format code */
} BufferInfo;

#if defined(__cplusplus) && __cplusplus >= 201103L
#define QK_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QK_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#define QK_STATIC_ASSERT(cond, name) typedef char qk_static_assert_##name[(cond) ? 1 : -1]
#endif
QK_STATIC_ASSERT(offsetof(BufferInfo, Pitch) == QK_OFFSET_PITCH, pitch_offset);
QK_STATIC_ASSERT(offsetof(BufferInfo, DataAdress) == QK_OFFSET_DATA_ADRESS, data_adress_offset);
QK_STATIC_ASSERT(offsetof(BufferInfo, Width) == QK_OFFSET_WIDTH, width_offset);
QK_STATIC_ASSERT(offsetof(BufferInfo, Height) == QK_OFFSET_HEIGHT, height_offset);
QK_STATIC_ASSERT(offsetof(BufferInfo, Depth) == QK_OFFSET_DEPTH, depth_offset);
QK_STATIC_ASSERT(offsetof(BufferInfo, Format) == QK_OFFSET_FORMAT, format_offset);
QK_STATIC_ASSERT(sizeof(BufferInfo) >= QK_BUFFER_INFO_MIN_SIZE, record_size);
QK_STATIC_ASSERT(sizeof(int32_t) == 4 && sizeof(uint8_t) == 1, fixed_width_types);
QK_STATIC_ASSERT(sizeof(uintptr_t) == sizeof(void*), address_width);
#undef QK_STATIC_ASSERT

/* The sixteen operations, in the order of the DLL's ordinals (1 to 16). */

/* Sine curve plus the identity: sin(theta) * H + c, H = 15 or 127. */
QK_API int32_t QK_CALL qk_image_izgib(const BufferInfo* source, float RedAngle, float GreenAngle,
                                      float BlueAngle, const BufferInfo* destination);
/* 3 x 3 colour matrix, rows make the new red, green and blue; not clamped. */
QK_API int32_t QK_CALL qk_image_lintform(const BufferInfo* source, float Koef11, float Koef12,
                                         float Koef13, float Koef21, float Koef22, float Koef23,
                                         float Koef31, float Koef32, float Koef33,
                                         const BufferInfo* destination);
/* Weighted grey, rounded half to even, clamped above at the channel's top. */
QK_API int32_t QK_CALL qk_image_monochrome(const BufferInfo* source, float RedKoef, float GreenKoef,
                                           float BlueKoef, const BufferInfo* destination);
/* Each channel times a float factor, rounded half to even and clamped to the channel range. */
QK_API int32_t QK_CALL qk_image_multiply(const BufferInfo* source, float RedKoef, float GreenKoef,
                                         float BlueKoef, const BufferInfo* destination);
/* Bitwise complement of every byte of every pixel. */
QK_API int32_t QK_CALL qk_image_not(const BufferInfo* source, const BufferInfo* destination);
/* Per-channel threshold on the 0-255 scale: full at or above, 0 below. */
QK_API int32_t QK_CALL qk_image_porog(const BufferInfo* source, int32_t RedThreshold,
                                      int32_t GreenThreshold, int32_t BlueThreshold,
                                      const BufferInfo* destination);
/* Quarter-circle curve below the diagonal. */
QK_API int32_t QK_CALL qk_image_quadrat(const BufferInfo* source, const BufferInfo* destination);
/* Quarter-circle curve above the diagonal. */
QK_API int32_t QK_CALL qk_image_quadrat2(const BufferInfo* source, const BufferInfo* destination);
/* Each channel down to a multiple of its step (0-255 scale). */
QK_API int32_t QK_CALL qk_image_reduce(const BufferInfo* source, int32_t RedStep, int32_t GreenStep,
                                       int32_t BlueStep, const BufferInfo* destination);
/* Nearest-neighbour scaling of the top-left rectangle; Debug 1 shows diagnostic boxes. */
QK_API int32_t QK_CALL qk_image_scale(const BufferInfo* source, int32_t OldWidth, int32_t OldHeight,
                                      int32_t NewWidth, int32_t NewHeight,
                                      const BufferInfo* destination, int32_t Debug);
/* (c << shift) + add, clamped to the channel range. */
QK_API int32_t QK_CALL qk_image_shl_add(const BufferInfo* source, int32_t RedShift,
                                        int32_t GreenShift, int32_t BlueShift, int32_t RedAdd,
                                        int32_t GreenAdd, int32_t BlueAdd,
                                        const BufferInfo* destination);
/* (c >> shift) + add, not clamped. */
QK_API int32_t QK_CALL qk_image_shr_add(const BufferInfo* source, int32_t RedShift,
                                        int32_t GreenShift, int32_t BlueShift, int32_t RedAdd,
                                        int32_t GreenAdd, int32_t BlueAdd,
                                        const BufferInfo* destination);
/* (c >> shift) * koef, not clamped. */
QK_API int32_t QK_CALL qk_image_shr_multiply(const BufferInfo* source, int32_t RedShift,
                                             int32_t GreenShift, int32_t BlueShift,
                                             int32_t RedKoef, int32_t GreenKoef, int32_t BlueKoef,
                                             const BufferInfo* destination);
/* (1 - sin(theta)) * M. */
QK_API int32_t QK_CALL qk_image_vpadina(const BufferInfo* source, float RedAngle, float GreenAngle,
                                        float BlueAngle, const BufferInfo* destination);
/* sin(theta) * M. */
QK_API int32_t QK_CALL qk_image_vystup(const BufferInfo* source, float RedAngle, float GreenAngle,
                                       float BlueAngle, const BufferInfo* destination);
/* Replace a colour within a tolerance, blending toward the new colour. */
QK_API int32_t QK_CALL qk_image_zamena(const BufferInfo* source, int32_t SearchRed,
                                       int32_t SearchGreen, int32_t SearchBlue, int32_t NewRed,
                                       int32_t NewGreen, int32_t NewBlue, float Tolerance,
                                       const BufferInfo* destination);

#ifdef __cplusplus
}
#endif

#endif /* QKIMAGE_H */
