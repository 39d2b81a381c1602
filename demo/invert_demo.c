/* Demo host: draws a colour picture in a bottom-up 24-bit buffer, inverts it into a
 * second buffer with qk_image_not, and writes both as BMP files. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qkimage.h"

enum { W = 320, H = 200 };

/* BMP rows are bottom-up, padded to 4 bytes: exactly a negative-pitch buffer. */
static int write_bmp(const char* path, const unsigned char* bottom_row, int pitch) {
    unsigned char header[54];
    const unsigned long image = (unsigned long)pitch * H, size = 54 + image;
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    memset(header, 0, sizeof header);
    header[0] = 'B';
    header[1] = 'M';
#define PUT32(at, v)                             \
    header[at] = (unsigned char)((v)&0xFF);      \
    header[at + 1] = (unsigned char)((v) >> 8);  \
    header[at + 2] = (unsigned char)((v) >> 16); \
    header[at + 3] = (unsigned char)((v) >> 24)
    PUT32(2, size);
    PUT32(10, 54);
    PUT32(14, 40);
    PUT32(18, W);
    PUT32(22, H);
    header[26] = 1;  /* planes */
    header[28] = 24; /* bits per pixel */
    PUT32(34, image);
#undef PUT32
    fwrite(header, 1, sizeof header, f);
    fwrite(bottom_row, 1, image, f);
    return fclose(f) == 0;
}

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : ".";
    const int pitch = (W * 3 + 3) & ~3;
    unsigned char* picture = calloc((size_t)pitch * H, 1);
    unsigned char* inverted = calloc((size_t)pitch * H, 1);
    BufferInfo source, destination;
    char path_in[1024], path_out[1024];
    int x, y;
    if (!picture || !inverted) return 1;

    /* Colour bars over a vertical gradient, with a dark disc in the middle. */
    for (y = 0; y < H; ++y) {
        unsigned char* row = picture + (size_t)(H - 1 - y) * pitch;
        for (x = 0; x < W; ++x) {
            const int bar = x * 7 / W, dx = x - W / 2, dy = y - H / 2;
            const int shade = 255 - y * 255 / H;
            unsigned char* p = row + x * 3;
            p[0] = (unsigned char)((bar & 1) ? shade : 0);           /* blue */
            p[1] = (unsigned char)((bar & 2) ? shade : 0);           /* green */
            p[2] = (unsigned char)((bar & 4) ? shade : x * 255 / W); /* red */
            if (dx * dx + dy * dy < 60 * 60) p[0] = p[1] = p[2] = 20;
        }
    }

    /* Row 0 is the top row, stored last in memory: a negative pitch. */
    memset(&source, 0, sizeof source);
    source.Pitch = -pitch;
    source.DataAdress = (uintptr_t)(picture + (size_t)(H - 1) * pitch);
    source.Width = W;
    source.Height = H;
    source.Depth = 24;
    source.Format = QK_FORMAT_24;
    destination = source;
    destination.DataAdress = (uintptr_t)(inverted + (size_t)(H - 1) * pitch);

    if (qk_image_not(&source, &destination) != 0) {
        fprintf(stderr, "qk_image_not failed\n");
        return 1;
    }

    snprintf(path_in, sizeof path_in, "%s/picture.bmp", dir);
    snprintf(path_out, sizeof path_out, "%s/inverted.bmp", dir);
    if (!write_bmp(path_in, picture, pitch) || !write_bmp(path_out, inverted, pitch)) {
        fprintf(stderr, "cannot write into %s\n", dir);
        return 1;
    }
    printf("inverted a %dx%d 24-bit picture\n  original: %s\n  inverted: %s\n", W, H, path_in, path_out);
    free(picture);
    free(inverted);
    return 0;
}
