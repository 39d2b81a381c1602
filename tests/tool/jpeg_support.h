// JPEG files made in memory for the tool's tests, through libjpeg.
#pragma once

#include <stdio.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image.h"

namespace tooltest {

// The first `components` bytes of each pixel: 1 grey, 3 RGB, 4 taken as C, M, Y, K.
inline std::string encode_jpeg(const qktool::Image& image, int quality, int components = 3, bool progressive = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // Set before jpeg_create_compress, which already reports errors through it. The standard
    // handler ends the process on a fatal error, so no call below returns a failure to check.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(image.width);
    c.image_height = JDIMENSION(image.height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // Picks the JPEG colour space from in_color_space, so that comes first; quality and
    // progression come after, or the defaults would overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // One packed row: 9 pixels of 3 components take 27 bytes, the fourth byte of each pixel left
    // out.
    std::vector<uint8_t> line(size_t(image.width) * size_t(components));
    while (c.next_scanline < c.image_height) {
        for (int32_t x = 0; x < image.width; ++x)
            std::memcpy(&line[size_t(x) * size_t(components)], image.at(x, int32_t(c.next_scanline)),
                        size_t(components));
        JSAMPROW row = line.data();
        // Advances next_scanline, which ends the loop.
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Flushes the last bytes and sets mem and size, not final before this.
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&c);
    // libjpeg allocated this with malloc and jpeg_destroy_compress leaves it to the caller.
    std::free(mem);
    return bytes;
}

}  // namespace tooltest
