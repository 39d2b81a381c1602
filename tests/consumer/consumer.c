/* A host built against an installed qkimage, as an integrator builds one: inverts,
 * thresholds and scales a small picture and prints what came out, with the version it
 * was built against (and on Windows the version resource of the DLL it runs with).
 * Exits with 0 when every result is what the operations give. Written in C89. */
#include <stdio.h>
#include <string.h>

#include <qkimage.h>

#ifdef _WIN32
#include <windows.h>
#endif

static int failures = 0;

/* A record for a picture of 3-byte pixels (b, g, r), rows packed, stored top-down. */
static BufferInfo record(unsigned char* pixels, int width, int height) {
    BufferInfo r;
    memset(&r, 0, sizeof r);
    r.Pitch = width * 3;
    r.DataAdress = (uintptr_t)pixels;
    r.Width = width;
    r.Height = height;
    r.Depth = 24;
    r.Format = QK_FORMAT_24;
    return r;
}

static void check(const char* what, const unsigned char* got, const unsigned char* want, size_t n) {
    size_t i;
    printf("%-15s", what);
    for (i = 0; i < n; ++i) printf(" %3u", got[i]);
    if (memcmp(got, want, n) != 0) {
        ++failures;
        printf("   WRONG, want");
        for (i = 0; i < n; ++i) printf(" %3u", want[i]);
    }
    printf("\n");
}

#ifdef _WIN32
/* The version resource of the qkimage.dll that this process loaded. */
static void show_version_resource(void) {
    char path[MAX_PATH], query[64];
    DWORD handle = 0, size;
    static char data[8192];
    VS_FIXEDFILEINFO* fixed = NULL;
    WORD* translation = NULL;
    UINT length = 0;
    const char* names[3] = {"FileVersion", "ProductName", "FileDescription"};
    int i;
    if (!GetModuleFileNameA(GetModuleHandleA("qkimage.dll"), path, sizeof path)) {
        ++failures;
        printf("qkimage.dll is not loaded\n");
        return;
    }
    size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0 || size > sizeof data || !GetFileVersionInfoA(path, 0, size, data) ||
        !VerQueryValueA(data, "\\", (void**)&fixed, &length) ||
        !VerQueryValueA(data, "\\VarFileInfo\\Translation", (void**)&translation, &length)) {
        ++failures;
        printf("qkimage.dll has no version resource\n");
        return;
    }
    printf("qkimage.dll     %u.%u.%u.%u", (unsigned)HIWORD(fixed->dwFileVersionMS),
           (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS),
           (unsigned)LOWORD(fixed->dwFileVersionLS));
    if (fixed->dwFileVersionMS != (DWORD)MAKELONG(QK_VERSION_MINOR, QK_VERSION_MAJOR) ||
        HIWORD(fixed->dwFileVersionLS) != QK_VERSION_PATCH) {
        ++failures;
        printf("   WRONG, the header is %s", QK_VERSION_STRING);
    }
    printf("\n");
    for (i = 0; i < 3; ++i) {
        char* value = NULL;
        sprintf(query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], names[i]);
        if (!VerQueryValueA(data, query, (void**)&value, &length) || length == 0) {
            ++failures;
            printf("  %-16s MISSING\n", names[i]);
            continue;
        }
        printf("  %-16s %s\n", names[i], value);
        if (i == 0 && strcmp(value, QK_VERSION_STRING) != 0) {
            ++failures;
            printf("  WRONG, the header is %s\n", QK_VERSION_STRING);
        }
    }
}
#endif

int main(void) {
    static const unsigned char picture[12] = {10, 20, 30, 200, 100, 128, 0, 127, 255, 1, 2, 3};
    static const unsigned char inverted[12] = {245, 235, 225, 55, 155, 127, 255, 128, 0, 254, 253, 252};
    static const unsigned char thresholded[12] = {0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 0};
    static const unsigned char scaled[12] = {200, 100, 128, 200, 100, 128, 200, 100, 128, 200, 100, 128};
    unsigned char pixels[12], result[12];
    BufferInfo source, destination;

    printf("qkimage %s (QK_VERSION %d)\n", QK_VERSION_STRING, QK_VERSION);

    memcpy(pixels, picture, sizeof pixels);
    source = record(pixels, 2, 2);
    if (qk_image_not(&source, NULL) != 0) ++failures; /* in place */
    check("qk_image_not", pixels, inverted, sizeof pixels);

    memcpy(pixels, picture, sizeof pixels);
    memset(result, 0x55, sizeof result);
    destination = record(result, 2, 2);
    if (qk_image_porog(&source, 128, 128, 128, &destination) != 0) ++failures;
    check("qk_image_porog", result, thresholded, sizeof result);

    /* The second pixel, alone, to every pixel of a 2 x 2 picture. */
    source = record(pixels + 3, 1, 1);
    memset(result, 0x55, sizeof result);
    if (qk_image_scale(&source, 1, 1, 2, 2, &destination, 0) != 0) ++failures;
    check("qk_image_scale", result, scaled, sizeof result);

#ifdef _WIN32
    show_version_resource();
#endif
    printf(failures == 0 ? "ok\n" : "FAILED\n");
    return failures == 0 ? 0 : 1;
}
