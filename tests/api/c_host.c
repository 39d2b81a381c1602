/* A host written in C: fills a BufferInfo through the header's struct, with a bottom-up
 * 24-bit image, and inverts it into a second buffer. */
#include <string.h>

#include "qkimage.h"

int qk_c_host_inverts(void) {
    unsigned char src[2][8], dst[2][8];
    BufferInfo in, out;
    int x, y;
    memset(&in, 0x5A, sizeof in);
    memset(&out, 0xA5, sizeof out);
    memset(dst, 0, sizeof dst);
    for (y = 0; y < 2; ++y)
        for (x = 0; x < 8; ++x) src[y][x] = (unsigned char)(y * 16 + x);
    in.Pitch = -8; /* rows of two 3-byte pixels and 2 bytes of padding */
    in.DataAdress = (uintptr_t)src[1];
    in.Width = 2;
    in.Height = 2;
    in.Depth = 24;
    in.Format = QK_FORMAT_24;
    out = in;
    out.DataAdress = (uintptr_t)dst[1];
    if (qk_image_not(&in, &out) != 0) return 0;
    for (y = 0; y < 2; ++y)
        for (x = 0; x < 8; ++x)
            if (dst[y][x] != (x < 6 ? (unsigned char)~src[y][x] : 0)) return 0;
    return 1;
}
