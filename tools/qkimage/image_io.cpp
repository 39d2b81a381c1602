// PNG through libpng, JPEG through libjpeg-turbo. Both report errors by longjmp, so each
// decoder keeps its C++ objects declared before its setjmp and creates none after it.
#include "image_io.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qktool {

Image make_image(int32_t width, int32_t height, bool alpha) {
    Image image;
    image.width = width;
    image.height = height;
    image.alpha = alpha;
    image.rgba.assign(size_t(width) * size_t(height) * 4, 255);
    return image;
}

namespace {

Failure file_failure(const std::string& path, const std::string& why) {
    return Failure(kExitFile, path + ": " + why);
}

std::string size_problem(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return "has no pixels";
    if (width > uint32_t(kMaxSide) || height > uint32_t(kMaxSide) ||
        int64_t{width} * int64_t{height} > kMaxPixels) {
        return std::to_string(width) + " x " + std::to_string(height) + " pixels is too large";
    }
    return {};
}

// Closes the file on every way out.
struct File {
    FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

// ---- PNG ----------------------------------------------------------------------------

// Everything a decoder changes after its setjmp lives here, behind a pointer that the
// library holds, so it is in memory, not in registers, when the error jump lands.
struct PngContext {
    char message[200];
    std::string problem;
    Image image;
    std::vector<png_bytep> rows;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

Image read_png(const std::string& path, FILE* file) {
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
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    ctx.problem = size_problem(width, height);
    if (!ctx.problem.empty()) png_error(png, "size");

    const int colour = png_get_color_type(png, info);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // Samples as stored: palette and small depths expanded, 16 bits scaled to 8, grey
    // repeated into R, G and B, opaque pictures given A = 255. No gamma correction.
    png_set_expand(png);
    png_set_scale_16(png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row size");

    ctx.image = make_image(int32_t(width), int32_t(height), alpha);
    ctx.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) ctx.rows[y] = ctx.image.at(0, int32_t(y));
    png_read_image(png, ctx.rows.data());
    // The end of the file too: a file cut short after the pixels is still cut short.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(ctx.image);
}

// ---- JPEG ---------------------------------------------------------------------------

struct JpegContext {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    std::string problem;
    Image image;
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

Image read_jpeg(const std::string& path, FILE* file) {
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
    ctx.problem = size_problem(cinfo.image_width, cinfo.image_height);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        ctx.problem = "CMYK JPEG files are not supported";
    }
    if (!ctx.problem.empty()) std::longjmp(ctx.jump, 1);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        ctx.problem = "unsupported JPEG colour space";
        std::longjmp(ctx.jump, 1);
    }
    ctx.image = make_image(int32_t(cinfo.output_width), int32_t(cinfo.output_height), false);
    ctx.line.resize(size_t(cinfo.output_width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        const auto y = int32_t(cinfo.output_scanline);
        JSAMPROW row = ctx.line.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
        uint8_t* out = ctx.image.at(0, y);
        for (int32_t x = 0; x < ctx.image.width; ++x) std::memcpy(out + x * 4, ctx.line.data() + x * 3, 3);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return std::move(ctx.image);
}

}  // namespace

Image read_image(const std::string& path) {
    File in;
    in.f = std::fopen(path.c_str(), "rb");
    if (!in.f) throw file_failure(path, std::strerror(errno));
    struct stat st {};
    if (fstat(fileno(in.f), &st) == 0 && S_ISDIR(st.st_mode)) throw file_failure(path, "is a directory");
    unsigned char head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, in.f);
    if (std::ferror(in.f)) throw file_failure(path, std::strerror(errno));
    if (got == 0) throw file_failure(path, "is empty");
    if (got == sizeof head && png_sig_cmp(head, 0, sizeof head) == 0) return read_png(path, in.f);
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        std::rewind(in.f);
        return read_jpeg(path, in.f);
    }
    throw file_failure(path, "is not a PNG or JPEG file");
}

namespace {

// Writes the PNG stream to an open file; false with a message on failure.
bool encode_png(FILE* file, const Image& image, std::string& message) {
    PngContext ctx{};
    std::vector<png_const_bytep> rows;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, png_fail, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        message = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        message = ctx.message;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 image.alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (!image.alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drop A from each pixel
    rows.resize(size_t(image.height));
    for (int32_t y = 0; y < image.height; ++y) rows[size_t(y)] = image.at(0, y);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The temporary file being written, removed if the program is interrupted meanwhile.
char g_pending_temp[4096];

extern "C" void remove_pending_temp(int sig) {
    if (g_pending_temp[0] != '\0') unlink(g_pending_temp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

struct PendingTemp {
    explicit PendingTemp(const std::string& path) {
        static const bool installed = [] {
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, remove_pending_temp);
            return true;
        }();
        (void)installed;
        if (path.size() < sizeof g_pending_temp) std::memcpy(g_pending_temp, path.c_str(), path.size() + 1);
    }
    ~PendingTemp() { g_pending_temp[0] = '\0'; }
};

}  // namespace

void write_png(const std::string& path, const Image& image) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw file_failure(path, std::string("cannot write: ") + std::strerror(errno));
    const PendingTemp pending(temp);
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int err = errno;
        close(fd);
        unlink(temp.c_str());
        throw file_failure(path, std::string("cannot write: ") + std::strerror(err));
    }
    std::string message;
    bool ok = encode_png(file, image, message);
    if (ok && std::fflush(file) != 0) {
        ok = false;
        message = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        message = std::strerror(errno);
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        message = std::strerror(errno);
    }
    if (!ok) {
        unlink(temp.c_str());
        throw file_failure(path, "cannot write: " + message);
    }
}

}  // namespace qktool
