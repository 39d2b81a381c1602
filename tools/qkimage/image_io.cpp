// PNG through libpng, JPEG through libjpeg-turbo, BMP by the tool's own codec (bmp.cpp).
// libpng and libjpeg report errors by longjmp, so each of their coders keeps its C++
// objects in a context made before its setjmp, and allocates only through helpers that
// catch: no exception crosses the jumps.
#include "image_io.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <utility>
#include <vector>

#include "bmp.h"
#include "output_file.h"

namespace qktool {

Image make_image(int32_t width, int32_t height, bool alpha) {
    Image image;
    image.width = width;
    image.height = height;
    image.alpha = alpha;
    image.rgba.assign(size_t(width) * size_t(height) * 4, 255);
    return image;
}

std::string size_problem(int64_t width, int64_t height, int64_t max_pixels) {
    if (width <= 0 || height <= 0) return "has no pixels";
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > kMaxSide || height > kMaxSide) {
        return size + " is too large (at most " + std::to_string(kMaxSide) + " a side)";
    }
    if (width * height > max_pixels) {
        return size + " is more than the limit of " + std::to_string(max_pixels) +
               " pixels (--max-pixels N sets it)";
    }
    return {};
}

std::optional<FileKind> kind_from_name(const std::string& path) {
    if (path.size() < 4) return std::nullopt;
    std::string tail = path.substr(path.size() - 4);
    for (auto& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".png") return FileKind::Png;
    if (tail == ".bmp") return FileKind::Bmp;
    return std::nullopt;
}

namespace {

Failure file_failure(const std::string& path, const std::string& why) {
    return Failure(kExitFile, path + ": " + why);
}

// Closes the file on every way out.
struct File {
    FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

// The picture's memory, or false when there is not enough.
bool allocate(Picture& picture, int bits, uint32_t width, uint32_t height, bool alpha,
              std::vector<uint8_t>& line, size_t line_bytes) noexcept {
    try {
        picture = blank_picture(bits, int32_t(width), int32_t(height), alpha);
        line.resize(line_bytes);
        return true;
    } catch (...) {
        return false;
    }
}

// ---- PNG ----------------------------------------------------------------------------

// Everything a coder changes after its setjmp lives here, behind a pointer that the
// library holds, so it is in memory, not in registers, when the error jump lands.
struct PngContext {
    char message[200];
    int error_number;  // errno when libpng gave up: what a failed write says
    std::string problem;
    Picture picture;
    std::vector<uint8_t> line;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    ctx->error_number = errno;
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

Picture read_png(const std::string& path, FILE* file, const ReadOptions& options) {
    PngContext ctx{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, png_fail, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw file_failure(path, "out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (!ctx.problem.empty()) throw file_failure(path, ctx.problem);
        throw file_failure(path, std::string("damaged PNG file (") + ctx.message + ")");
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    // The tool's own limits, with a message that says which, in place of libpng's.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    ctx.problem = size_problem(width, height, options.max_pixels);
    if (!ctx.problem.empty()) png_error(png, "size");

    const int colour = png_get_color_type(png, info);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    const int bits = options.bits ? options.bits : alpha ? 32 : 24;
    // Samples as stored: palette and small depths expanded, 16 bits scaled to 8, grey
    // repeated into R, G and B, in the buffer's order b, g, r. No gamma correction.
    png_set_expand(png);
    png_set_scale_16(png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Straight into the buffer where libpng can give its rows that shape; else a line
    // at a time, converted.
    const RowKind kind = bits == 32 || alpha ? RowKind::Bgra : RowKind::Bgr;
    if (bits == 32 && !alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const bool direct = (bits == 24 && !alpha) || bits == 32;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t line_bytes = size_t(width) * size_t(bytes_per_pixel(kind));
    if (png_get_rowbytes(png, info) != line_bytes) png_error(png, "unexpected row size");

    if (!allocate(ctx.picture, bits, width, height, alpha, ctx.line, direct ? 0 : line_bytes)) {
        ctx.problem = "out of memory";
        png_error(png, "memory");
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (direct) {
                png_read_row(png, ctx.picture.row(int32_t(y)), nullptr);
                continue;
            }
            // An interlaced pass writes only its own pixels into the line; the others come
            // from the buffer, where they went losslessly on the passes before.
            if (passes > 1) load_row(ctx.picture, int32_t(y), kind, ctx.line.data());
            png_read_row(png, ctx.line.data(), nullptr);
            store_row(ctx.picture, int32_t(y), kind, ctx.line.data());
        }
    }
    // The end of the file too: a file cut short after the pixels is still cut short.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(ctx.picture);
}

// Straight from the buffer where libpng can take its rows as they are; else a line at a
// time, converted into the line.
bool png_rows_direct(const Picture& picture) { return (picture.bits == 24 && !picture.alpha) || picture.bits == 32; }
RowKind png_row_kind(const Picture& picture) { return picture.alpha ? RowKind::Bgra : RowKind::Bgr; }

void write_png_rows(png_structp png, const Picture& picture, std::vector<uint8_t>& line) {
    const bool direct = png_rows_direct(picture);
    for (int32_t y = 0; y < picture.height; ++y) {
        if (direct) {
            png_write_row(png, picture.row(y));
        } else {
            load_row(picture, y, png_row_kind(picture), line.data());
            png_write_row(png, line.data());
        }
    }
}

// Writes the PNG stream to an open file; false with a message on failure.
bool encode_png(FILE* file, const Picture& picture, std::string& message) {
    PngContext ctx{};
    try {
        if (!png_rows_direct(picture)) ctx.line.resize(size_t(picture.width) * size_t(bytes_per_pixel(png_row_kind(picture))));
    } catch (...) {
        message = "out of memory";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, png_fail, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        message = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        message = std::ferror(file) && ctx.error_number != 0 ? std::strerror(ctx.error_number) : ctx.message;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 picture.alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    if (picture.bits == 32 && !picture.alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // byte 3 left out
    write_png_rows(png, picture, ctx.line);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ---------------------------------------------------------------------------

struct JpegContext {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    std::string problem;
    Picture picture;
    std::vector<uint8_t> line;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    auto* ctx = static_cast<JpegContext*>(cinfo->client_data);
    cinfo->err->format_message(cinfo, ctx->message);
    std::longjmp(ctx->jump, 1);
}

// A warning means damaged data the decoder would paper over (a file cut short reads as
// grey): refuse it like an error. Trace messages (level 0 and up) are ignored.
void jpeg_message(j_common_ptr cinfo, int level) {
    if (level < 0) jpeg_fail(cinfo);
}

Picture read_jpeg(const std::string& path, FILE* file, const ReadOptions& options) {
    JpegContext ctx{};
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&ctx.manager);
    cinfo.client_data = &ctx;
    ctx.manager.error_exit = jpeg_fail;
    ctx.manager.emit_message = jpeg_message;
    if (setjmp(ctx.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (!ctx.problem.empty()) throw file_failure(path, ctx.problem);
        throw file_failure(path, std::string("damaged JPEG file (") + ctx.message + ")");
    }
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &ctx;  // jpeg_create_decompress clears it
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Before the decoder takes memory for the picture (a progressive one takes a whole
    // picture's coefficients at its start).
    ctx.problem = size_problem(cinfo.image_width, cinfo.image_height, options.max_pixels);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        ctx.problem = "CMYK JPEG files are not supported";
    }
    if (!ctx.problem.empty()) std::longjmp(ctx.jump, 1);
    const int bits = options.bits ? options.bits : 24;
    cinfo.out_color_space = bits == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;  // X is 255
    const RowKind kind = bits == 32 ? RowKind::Bgra : RowKind::Bgr;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != bytes_per_pixel(kind)) {
        ctx.problem = "unsupported JPEG colour space";
        std::longjmp(ctx.jump, 1);
    }
    const bool direct = bits != 16;
    if (!allocate(ctx.picture, bits, cinfo.output_width, cinfo.output_height, false, ctx.line,
                  direct ? 0 : size_t(cinfo.output_width) * 3)) {
        ctx.problem = "out of memory";
        std::longjmp(ctx.jump, 1);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const auto y = int32_t(cinfo.output_scanline);
        JSAMPROW row = direct ? ctx.picture.row(y) : ctx.line.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (!direct) store_row(ctx.picture, y, kind, ctx.line.data());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return std::move(ctx.picture);
}

}  // namespace

Picture read_picture(const std::string& path, const ReadOptions& options) {
    File in;
    in.f = std::fopen(path.c_str(), "rb");
    if (!in.f) throw file_failure(path, std::strerror(errno));
    struct stat st {};
    if (fstat(fileno(in.f), &st) == 0 && S_ISDIR(st.st_mode)) throw file_failure(path, "is a directory");
    unsigned char head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, in.f);
    if (std::ferror(in.f)) throw file_failure(path, std::strerror(errno));
    if (got == 0) throw file_failure(path, "is empty");
    if (got == sizeof head && png_sig_cmp(head, 0, sizeof head) == 0) return read_png(path, in.f, options);
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        std::rewind(in.f);
        return read_jpeg(path, in.f, options);
    }
    if (got >= 2 && head[0] == 'B' && head[1] == 'M') {
        std::rewind(in.f);
        return read_bmp(path, in.f, options);
    }
    throw file_failure(path, "is not a PNG, JPEG or BMP file");
}

void encode_picture(FILE* file, const Picture& picture, FileKind kind, const std::string& path) {
    if (kind == FileKind::Bmp) {
        write_bmp(file, picture, path);
        return;
    }
    std::string message;
    if (!encode_png(file, picture, message)) throw Failure(kExitFile, path + ": cannot write: " + message);
}

void write_picture(const std::string& path, const Picture& picture, FileKind kind, bool force) {
    OutputFile out(path, force);
    encode_picture(out.stream(), picture, kind, path);
    out.commit();
}

Image read_image(const std::string& path) {
    ReadOptions options;
    options.bits = 32;
    return to_image(read_picture(path, options));
}

void write_png(const std::string& path, const Image& image) {
    write_picture(path, to_picture(image, image.alpha ? 32 : 24), FileKind::Png);
}

}  // namespace qktool
