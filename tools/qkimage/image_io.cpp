// PNG through libpng, JPEG through libjpeg-turbo, TIFF through libtiff, WebP through
// libwebp, BMP by the tool's own codec (bmp.cpp). libpng and libjpeg report errors by
// longjmp, so each of their coders keeps its C++ objects in a context made before its
// setjmp, and allocates only through helpers that catch: no exception crosses the jumps.
// Every reader takes its bytes from an Input, front to back.
#include "image_io.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "bmp.h"
#include "input.h"
#include "output_file.h"

namespace qktool {

// Every byte starts at 255, so a new image is opaque white; 2 x 3 pixels take 24 bytes. The
// factors are widened to size_t before multiplying because an int32_t product could overflow.
// Nothing checks the size here, and a negative side would turn into a huge count.
Image make_image(int32_t width, int32_t height, bool alpha) {
    Image image;
    image.width = width;
    image.height = height;
    image.alpha = alpha;
    image.rgba.assign(size_t(width) * size_t(height) * 4, 255);
    return image;
}

// An empty string means the size is accepted. Otherwise the text is the tail of a message, which
// file_failure puts after the path and a colon. The parameters are 64 bits wide so that the
// unsigned 32-bit sizes from the libraries arrive unchanged.
std::string size_problem(int64_t width, int64_t height, int64_t max_pixels) {
    if (width <= 0 || height <= 0) return "has no pixels";
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > kMaxSide || height > kMaxSide) {
        return size + " is too large (at most " + std::to_string(kMaxSide) + " a side)";
    }
    // Tested after the sides, which bounds both factors before they are multiplied. The limit
    // itself is allowed: with max_pixels 1000000, 1000 x 1000 passes and 1000 x 1001 is refused.
    if (width * height > max_pixels) {
        return size + " is more than the limit of " + std::to_string(max_pixels) + " pixels (--max-pixels N sets it)";
    }
    return {};
}

namespace {

std::string lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, and a plain char above 127 may
    // be negative, hence the cast.
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// These are the kinds that can be written. JPEG is read but has no FileKind, so "jpg" gives
// nullopt like an unknown word.
std::optional<FileKind> kind_from_word(const std::string& word) {
    const std::string w = lower(word);
    if (w == "png") return FileKind::Png;
    if (w == "bmp") return FileKind::Bmp;
    if (w == "tiff" || w == "tif") return FileKind::Tiff;
    if (w == "webp") return FileKind::Webp;
    return std::nullopt;
}

std::optional<FileKind> kind_from_name(const std::string& path) {
    // Looking for the last dot or slash together keeps a dot in a directory name from counting:
    // "out.d/pic" stops at the slash and gives nullopt, while "a.b.PNG" gives "PNG". A name ending
    // in a dot gives an empty word, which matches no kind.
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
    return kind_from_word(path.substr(dot + 1));
}

const char* extension_of(FileKind kind) {
    switch (kind) {
        case FileKind::Png:
            return ".png";
        case FileKind::Bmp:
            return ".bmp";
        case FileKind::Tiff:
            return ".tiff";
        case FileKind::Webp:
            return ".webp";
    }
    // Reached by a value outside the enumerators above; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return "";
}

namespace {

// Returns the Failure and leaves the throw to the caller, so the end of the control flow shows at
// each place that uses it.
Failure file_failure(const std::string& path, const std::string& why) { return Failure(kExitFile, path + ": " + why); }

// The program's name is added for stderr alone; a callback gets the bare message.
void warn(const ReadOptions& options, const std::string& message) {
    if (options.warn) {
        options.warn(message);
    } else {
        std::fprintf(stderr, "qkimage: %s\n", message.c_str());
    }
}

std::string reduced_16(const std::string& path) { return path + ": 16-bit samples reduced to 8 bits a channel"; }

// Closes the file on every way out.
struct File {
    FILE* f = nullptr;
    ~File() {
        // f stays null when the picture comes from standard input, which is therefore not closed
        // here.
        if (f) std::fclose(f);
    }
};

// The picture's memory, or false when there is not enough.
bool allocate(Picture& picture, int bits, uint32_t width, uint32_t height, bool alpha, std::vector<uint8_t>& line,
              size_t line_bytes) noexcept {
    // Any exception from either buffer becomes false, which the PNG and JPEG readers turn into
    // their error jump so that the library's structs are freed. line_bytes is 0 when rows are
    // decoded straight into the picture, and line then stays empty.
    try {
        picture = blank_picture(bits, int32_t(width), int32_t(height), alpha);
        line.resize(line_bytes);
        return true;
    } catch (...) {
        return false;
    }
}

// Whether every pixel has equal red, green and blue, looked at as 8-bit samples.
bool all_grey(const Picture& picture) {
    // These two depths are compared in place, three bytes a pixel, with a fourth byte skipped by
    // step. Other depths go through load_row and a line of b, g, r. Both ways stop at the first
    // coloured pixel, so a full scan is paid for only when the picture is grey or nearly so.
    if (picture.bits == 24 || picture.bits == 32) {
        const size_t step = size_t(picture.bytes_per_pixel());
        for (int32_t y = 0; y < picture.height; ++y) {
            const uint8_t* p = picture.row(y);
            for (int32_t x = 0; x < picture.width; ++x, p += step) {
                if (p[0] != p[1] || p[1] != p[2]) return false;
            }
        }
        return true;
    }
    std::vector<uint8_t> line(size_t(picture.width) * 3);
    for (int32_t y = 0; y < picture.height; ++y) {
        load_row(picture, y, RowKind::Bgr, line.data());
        for (size_t i = 0; i < line.size(); i += 3) {
            if (line[i] != line[i + 1] || line[i + 1] != line[i + 2]) return false;
        }
    }
    return true;
}

// Row y as 8-bit grey samples, with alpha after each when the picture has it.
void load_grey_row(const Picture& picture, int32_t y, std::vector<uint8_t>& bgra, uint8_t* out) {
    // The blue byte stands for all three colours, which holds only after all_grey has said yes;
    // the callers check that first. bgra must have room for 4 bytes a pixel even without alpha,
    // and out for 1 byte a pixel, or 2 with alpha.
    load_row(picture, y, RowKind::Bgra, bgra.data());
    for (int32_t x = 0; x < picture.width; ++x) {
        *out++ = bgra[size_t(x) * 4];
        if (picture.alpha) *out++ = bgra[size_t(x) * 4 + 3];
    }
}

// ---- PNG ----------------------------------------------------------------------------

// How the rows go to libpng: straight from the buffer where libpng can take them as they
// are; else a line at a time, converted into the line.
enum class PngRows { Direct, Colour, Grey };

// Everything a coder changes after its setjmp lives here, behind a pointer that the
// library holds, so it is in memory, not in registers, when the error jump lands.
struct PngContext {
    // A fixed array, so that png_fail can fill it without allocating; a longer text is cut.
    char message[200];
    int error_number;  // errno when libpng gave up: what a failed write says
    // Set by the tool's own checks before they call png_error. When it is not empty it wins over
    // message, so the short text handed to png_error then goes unseen.
    std::string problem;
    Picture picture;
    std::vector<uint8_t> line;
    Input* input;
    PngRows rows;  // writing
};

// libpng requires that its error handler does not return. errno is copied first, because later
// calls, the freeing of the structs among them, may change it. The jump value 1 means an error
// from libpng; 2 is kept for failed reads.
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    ctx->error_number = errno;
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// libpng asks for an exact number of bytes and cannot be given fewer, so a short read ends the
// decoding. A device error jumps with 2 and is reported with the system's text; a plain early end
// goes through png_error and is reported as a damaged file.
void png_read_input(png_structp png, png_bytep out, size_t size) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    if (ctx->input->read(out, size) == size) return;
    if (ctx->input->error() != 0) {
        std::snprintf(ctx->message, sizeof ctx->message, "%s", std::strerror(ctx->input->error()));
        ctx->error_number = ctx->input->error();
        png_longjmp(png, 2);
    }
    png_error(png, "cut short");
}

Picture read_png(Input& input, const ReadOptions& options) {
    const std::string& path = input.path();
    PngContext ctx{};
    ctx.input = &input;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, png_fail, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures, since info is also null when png is. png_destroy_read_struct accepts a
    // pointer to a null png and then does nothing.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw file_failure(path, "out of memory");
    }
    // Changed after the setjmp, so its value is not dependable after a jump; the error branch
    // below does not look at it.
    bool sixteen = false;
    // Every libpng error from here on lands in this branch. The structs are freed before the throw
    // because no destructor owns them. The throw itself is ordinary C++, as the jump has already
    // left libpng's frames.
    if (const int jumped = setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (!ctx.problem.empty()) throw file_failure(path, ctx.problem);
        if (jumped == 2) throw file_failure(path, ctx.message);  // a read error
        throw file_failure(path, std::string("damaged PNG file (") + ctx.message + ")");
    }
    png_set_read_fn(png, &ctx, png_read_input);
    // The tool's own limits, with a message that says which, in place of libpng's.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Checked as soon as the header is known, before memory is taken for the pixels.
    ctx.problem = size_problem(width, height, options.max_pixels);
    if (!ctx.problem.empty()) png_error(png, "size");

    const int colour = png_get_color_type(png, info);
    sixteen = png_get_bit_depth(png, info) == 16;
    // A tRNS chunk counts as alpha too, because png_set_expand turns it into an alpha channel. A
    // palette picture with transparent entries therefore comes out with 4 samples a pixel.
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    // A bits option of 0 leaves the depth to the file: 32 with alpha, 24 without.
    const int bits = options.bits ? options.bits : alpha ? 32 : 24;
    // Samples as stored: palette and small depths expanded, 16 bits scaled to 8, grey
    // repeated into R, G and B, in the buffer's order b, g, r. No gamma correction.
    png_set_expand(png);
    // Scaling rounds to the nearest 8-bit value instead of dropping the low byte: the sample
    // 0x00FF becomes 1, not 0. It changes nothing for files of 8 bits or fewer.
    png_set_scale_16(png);
    // A palette type has the colour bit set and is already expanded to RGB, so this touches only
    // grey and grey with alpha.
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Straight into the buffer where libpng can give its rows that shape; else a line
    // at a time, converted.
    const RowKind kind = bits == 32 || alpha ? RowKind::Bgra : RowKind::Bgr;
    if (bits == 32 && !alpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // The two shapes libpng can produce in place are b, g, r for 24 bits without alpha and b, g,
    // r, a for 32 bits. A 24-bit picture with alpha, or a 16-bit one, is read into the line as
    // kind and converted by store_row.
    const bool direct = (bits == 24 && !alpha) || bits == 32;
    // Must come before png_read_update_info, which fixes the transformations and the row size that
    // follows from them. It returns 7 for an Adam7 file and 1 for one that is not interlaced.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t line_bytes = size_t(width) * size_t(bytes_per_pixel(kind));
    // libpng writes a whole row without knowing the size of the destination, so its row size must
    // match what was planned: 5 pixels as b, g, r must be 15 bytes. A mismatch stops here, before
    // any row is written.
    if (png_get_rowbytes(png, info) != line_bytes) png_error(png, "unexpected row size");

    if (!allocate(ctx.picture, bits, width, height, alpha, ctx.line, direct ? 0 : line_bytes)) {
        ctx.problem = "out of memory";
        png_error(png, "memory");
    }
    ctx.picture.grey = !(colour & PNG_COLOR_MASK_COLOR);
    png_colorp entries = nullptr;
    int count = 0;
    if (colour == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &entries, &count)) {
        // Starts as true, and one coloured entry clears it, even an entry that no pixel uses. The
        // flag is a hint: the PNG and TIFF encoders confirm it with all_grey before they write
        // grey samples.
        ctx.picture.grey = true;  // a palette of greys only
        for (int i = 0; i < count; ++i) {
            ctx.picture.grey =
                ctx.picture.grey && entries[i].red == entries[i].green && entries[i].green == entries[i].blue;
        }
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (direct) {
                // Passed as the row argument, the buffer gets only the pixels of the current pass,
                // and those of earlier passes stay. An interlaced picture thus builds up in place,
                // provided each pass goes through all the rows.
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
    // Done after the structs are freed, because building the text or the callback may throw. It
    // also means that a file refused for damage gives no warning about its depth.
    if (sixteen) warn(options, reduced_16(path));
    // The picture is a member of ctx, not a local variable, so without std::move it would be
    // copied.
    return std::move(ctx.picture);
}

// Grey comes first because it needs one sample a pixel, which no buffer depth holds as such. Among
// colour pictures, 24 bits without alpha and 32 bits can be handed over as they are; 16 bits, or
// 24 bits with alpha, go through a line.
PngRows png_rows(const Picture& picture, bool grey) {
    if (grey) return PngRows::Grey;
    return (picture.bits == 24 && !picture.alpha) || picture.bits == 32 ? PngRows::Direct : PngRows::Colour;
}
RowKind png_row_kind(const Picture& picture) { return picture.alpha ? RowKind::Bgra : RowKind::Bgr; }

// png_write_row may leave this function by the error jump, so it declares no object with a
// destructor. Both lines arrive already sized by encode_png, and a row kind that does not use them
// may find them empty.
void write_png_rows(png_structp png, const Picture& picture, PngRows rows, std::vector<uint8_t>& line,
                    std::vector<uint8_t>& bgra) {
    for (int32_t y = 0; y < picture.height; ++y) {
        if (rows == PngRows::Direct) {
            png_write_row(png, picture.row(y));
        } else if (rows == PngRows::Colour) {
            load_row(picture, y, png_row_kind(picture), line.data());
            png_write_row(png, line.data());
        } else {
            load_grey_row(picture, y, bgra, line.data());
            png_write_row(png, line.data());
        }
    }
}

// Writes the PNG stream to an open file; false with a message on failure.
bool encode_png(FILE* file, const Picture& picture, int level, std::string& message) {
    PngContext ctx{};
    std::vector<uint8_t> bgra;
    // The scan runs only when the flag is set, and it decides: a flag left over from the source
    // file is not enough, since load_grey_row keeps one colour of the three.
    ctx.rows = png_rows(picture, picture.grey && all_grey(picture));
    const PngRows rows = ctx.rows;
    // All the sizing happens before the setjmp. For a row of 10 grey pixels with alpha, line takes
    // 20 bytes and bgra 40; direct rows need neither.
    try {
        if (rows == PngRows::Colour)
            ctx.line.resize(size_t(picture.width) * size_t(bytes_per_pixel(png_row_kind(picture))));
        if (rows == PngRows::Grey) {
            ctx.line.resize(size_t(picture.width) * (picture.alpha ? 2 : 1));
            bgra.resize(size_t(picture.width) * 4);
        }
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
        // The stream's error flag tells a failed write, such as a full disk, from a complaint of
        // libpng's own. The errno used is the one png_fail saved, since freeing the structs may
        // have changed the current one.
        message = std::ferror(file) && ctx.error_number != 0 ? std::strerror(ctx.error_number) : ctx.message;
        return false;
    }
    png_init_io(png, file);
    // A negative level leaves libpng's own default in place.
    if (level >= 0) png_set_compression_level(png, level);
    const int colour = ctx.rows == PngRows::Grey ? (picture.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                                 : (picture.alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The transformations describe the rows, not the file, whose header already says RGB or RGBA.
    // They come after png_write_info because png_set_filler looks at the colour type recorded
    // there. Grey rows are already in their final form.
    if (ctx.rows != PngRows::Grey) {
        png_set_bgr(png);
        if (picture.bits == 32 && !picture.alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // byte 3 left out
    }
    write_png_rows(png, picture, ctx.rows, ctx.line, bgra);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ---------------------------------------------------------------------------

constexpr size_t kJpegChunk = 65536;
constexpr int kJpegWarnings = 4;  // distinct warnings kept to be passed on

// libjpeg's callbacks reach this through cinfo->client_data, and libjpeg holds pointers to manager
// and source. The context must therefore stay in place and outlive the decompressor.
struct JpegContext {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Fixed arrays, because the warnings arrive inside libjpeg, where a failed allocation must not
    // throw. read_jpeg passes them on once the decoder is gone.
    char warnings[kJpegWarnings][JMSG_LENGTH_MAX];
    int warning_count;
    std::string problem;
    Picture picture;
    std::vector<uint8_t> line;
    // The source: bytes from the Input, a chunk at a time.
    jpeg_source_mgr source;
    Input* input;
    JOCTET chunk[kJpegChunk];
};

// libjpeg's error_exit must not return. The text is formatted while cinfo still holds the message
// code and its parameters.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    auto* ctx = static_cast<JpegContext*>(cinfo->client_data);
    cinfo->err->format_message(cinfo, ctx->message);
    std::longjmp(ctx->jump, 1);
}

// Warnings that mean pixels are lost or made up (a file cut short reads as grey) refuse
// the file like an error; the others (an unknown JFIF revision, an odd Adobe marker) are
// passed on and the picture kept. Trace messages (level 0 and up) are ignored.
void jpeg_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
            jpeg_fail(cinfo);
        default:
            break;
    }
    auto* ctx = static_cast<JpegContext*>(cinfo->client_data);
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    // A repeated warning takes one slot, however often a damaged stretch raises it. Once
    // kJpegWarnings different texts are kept, further ones are dropped.
    for (int i = 0; i < ctx->warning_count; ++i) {
        if (std::strcmp(ctx->warnings[i], text) == 0) return;
    }
    if (ctx->warning_count < kJpegWarnings) std::memcpy(ctx->warnings[ctx->warning_count++], text, sizeof text);
}

// There is nothing to prepare: make_unique zeroed the source, so bytes_in_buffer is 0 and
// libjpeg's first need for data calls jpeg_source_fill.
void jpeg_source_start(j_decompress_ptr) {}
void jpeg_source_end(j_decompress_ptr) {}

boolean jpeg_source_fill(j_decompress_ptr cinfo) {
    auto* ctx = static_cast<JpegContext*>(cinfo->client_data);
    // A short read is fine here, as libjpeg goes by bytes_in_buffer. Only 0 bytes needs a closer
    // look, to tell a device error from the end of the file. FALSE is not returned, because to
    // libjpeg it would mean a pause in decoding.
    const size_t got = ctx->input->read(ctx->chunk, kJpegChunk);
    if (got == 0) {
        if (ctx->input->error() != 0) {
            ctx->problem = std::strerror(ctx->input->error());
            std::longjmp(ctx->jump, 1);
        }
        // As libjpeg's own sources do: a made-up end marker, and the warning that the
        // file is cut short (which refuses it).
        WARNMS(cinfo, JWRN_JPEG_EOF);
        ctx->chunk[0] = 0xFF;
        ctx->chunk[1] = JPEG_EOI;
        cinfo->src->next_input_byte = ctx->chunk;
        cinfo->src->bytes_in_buffer = 2;
        return TRUE;
    }
    cinfo->src->next_input_byte = ctx->chunk;
    cinfo->src->bytes_in_buffer = got;
    return TRUE;
}

// Skips by reading, so it works on a pipe. With 30000 bytes left and full chunks after that, a
// skip of 100000 takes 30000, then 65536, then 4464 of the next chunk. At the end of the file the
// refill jumps out, so the loop cannot spin. A count of 0 or less does nothing.
void jpeg_source_skip(j_decompress_ptr cinfo, long count) {
    while (count > 0) {
        if (cinfo->src->bytes_in_buffer == 0) jpeg_source_fill(cinfo);
        const size_t n = std::min(size_t(count), cinfo->src->bytes_in_buffer);
        cinfo->src->next_input_byte += n;
        cinfo->src->bytes_in_buffer -= n;
        count -= long(n);
    }
}

// The memory a decoder that keeps the whole picture's coefficients (progressive and other
// multi-scan files) takes for them: 64 coefficients of 2 bytes a block, each component's
// blocks rounded up to whole groups of its sampling factors.
uint64_t coefficient_bytes(const jpeg_decompress_struct& cinfo) {
    // Needs jpeg_read_header to have run: it fills comp_info and refuses sampling factors outside
    // 1 to 4, so none of the divisions below is by zero.
    int max_h = 1, max_v = 1;
    for (int i = 0; i < cinfo.num_components; ++i) {
        max_h = std::max(max_h, cinfo.comp_info[i].h_samp_factor);
        max_v = std::max(max_v, cinfo.comp_info[i].v_samp_factor);
    }
    uint64_t total = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const uint64_t h = uint64_t(cinfo.comp_info[i].h_samp_factor), v = uint64_t(cinfo.comp_info[i].v_samp_factor);
        const uint64_t across = (uint64_t(cinfo.image_width) * h + uint64_t(max_h) * 8 - 1) / (uint64_t(max_h) * 8);
        const uint64_t down = (uint64_t(cinfo.image_height) * v + uint64_t(max_v) * 8 - 1) / (uint64_t(max_v) * 8);
        // For 100 x 100 pixels with the colour halved both ways, the first component (factors 2)
        // has 13 blocks a side, rounded up to 14, which makes 196 x 128 = 25088 bytes. The other
        // two have 7 a side, 6272 bytes each. The total is 37632.
        total += (across + h - 1) / h * h * ((down + v - 1) / v * v) * 128;
    }
    return total;
}

Picture read_jpeg(Input& input, const ReadOptions& options) {
    const std::string& path = input.path();
    auto ctx_memory = std::make_unique<JpegContext>();  // the chunk is large for a stack
    JpegContext& ctx = *ctx_memory;
    ctx.input = &input;
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&ctx.manager);
    // Needed before jpeg_create_decompress: an error inside it already calls jpeg_fail, which
    // finds the jump buffer through client_data.
    cinfo.client_data = &ctx;
    ctx.manager.error_exit = jpeg_fail;
    ctx.manager.emit_message = jpeg_message;
    // Stands before jpeg_create_decompress so that its errors land here too. cinfo was zeroed, so
    // destroying it when it was not fully created frees nothing that is not there.
    if (setjmp(ctx.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (!ctx.problem.empty()) throw file_failure(path, ctx.problem);
        throw file_failure(path, std::string("damaged JPEG file (") + ctx.message + ")");
    }
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = &ctx;  // jpeg_create_decompress clears it
    ctx.source.init_source = jpeg_source_start;
    ctx.source.fill_input_buffer = jpeg_source_fill;
    ctx.source.skip_input_data = jpeg_source_skip;
    ctx.source.resync_to_restart = jpeg_resync_to_restart;
    ctx.source.term_source = jpeg_source_end;
    cinfo.src = &ctx.source;
    jpeg_read_header(&cinfo, TRUE);
    const int bits = options.bits ? options.bits : 24;
    // Before the decoder takes memory for the picture. A progressive one takes a whole
    // picture's coefficients at its start, which count as the pixels they would fill.
    ctx.problem = size_problem(cinfo.image_width, cinfo.image_height, options.max_pixels);
    if (ctx.problem.empty() && jpeg_has_multiple_scans(&cinfo)) {
        const int64_t pixels = int64_t(cinfo.image_width) * int64_t(cinfo.image_height);
        // Bytes are rounded up to whole pixels of the chosen depth. The 37632 bytes of a 100 x 100
        // picture at 24 bits count as 12544 pixels, so the file needs a limit of at least 22544.
        const int64_t extra = int64_t((coefficient_bytes(cinfo) + uint64_t(bits / 8) - 1) / uint64_t(bits / 8));
        if (pixels + extra > options.max_pixels) {
            ctx.problem = std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) +
                          " pixels of a progressive JPEG file, whose decoding takes the memory of " +
                          std::to_string(extra) + " pixels more, are beyond the limit of " +
                          std::to_string(options.max_pixels) + " pixels (--max-pixels N sets it)";
        }
    }
    // Tested last, so this message replaces one about the size. libjpeg does not convert these
    // colour spaces to RGB.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        ctx.problem = "CMYK JPEG files are not supported";
    }
    // The tool's own refusals take the same jump as libjpeg's errors, so the decompressor is
    // destroyed in one place.
    if (!ctx.problem.empty()) std::longjmp(ctx.jump, 1);
    cinfo.out_color_space = bits == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;  // X is 255
    const RowKind kind = bits == 32 ? RowKind::Bgra : RowKind::Bgr;
    jpeg_start_decompress(&cinfo);
    // libjpeg writes output_components bytes a pixel without knowing the room in the row, so the
    // number must be the one the buffer or line was sized for.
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
    ctx.picture.grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Read before the call, because jpeg_read_scanlines moves output_scanline on by the row it
        // delivers.
        const auto y = int32_t(cinfo.output_scanline);
        JSAMPROW row = direct ? ctx.picture.row(y) : ctx.line.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (!direct) store_row(ctx.picture, y, kind, ctx.line.data());
    }
    // Goes on to the end marker, so trouble after the last row can still refuse the file while the
    // jump buffer is valid.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    for (int i = 0; i < ctx.warning_count; ++i) {
        std::string text = ctx.warnings[i];
        // Some of libjpeg's texts start with this word, which the message below already says.
        // Searching from position 0 backwards tests the start of the text alone; 9 is the length
        // of the prefix with its space.
        if (text.rfind("Warning: ", 0) == 0) text.erase(0, 9);
        warn(options, path + ": JPEG warning, the picture kept: " + text);
    }
    return std::move(ctx.picture);
}

// ---- TIFF ---------------------------------------------------------------------------

// A TIFF file is read from and written to memory: libtiff seeks, which a pipe cannot.
struct TiffMemory {
    std::vector<uint8_t>* bytes;
    // May lie past the end after a seek: reading there gives 0 bytes, and writing there fills the
    // gap with zeros.
    uint64_t at = 0;
    std::string error;  // libtiff's first error
};

tmsize_t tiff_read(thandle_t h, void* out, tmsize_t size) {
    auto* m = static_cast<TiffMemory*>(h);
    // The comparison keeps the unsigned subtraction from wrapping when the position is past the
    // end. A count smaller than size tells libtiff that the data ran out.
    const uint64_t left = m->at < m->bytes->size() ? m->bytes->size() - m->at : 0;
    const uint64_t n = std::min<uint64_t>(left, uint64_t(size));
    std::memcpy(out, m->bytes->data() + m->at, size_t(n));
    m->at += n;
    return tmsize_t(n);
}

tmsize_t tiff_write(thandle_t h, void* in, tmsize_t size) {
    auto* m = static_cast<TiffMemory*>(h);
    try {
        // Grows only when the write reaches past the end, since libtiff also goes back to patch
        // offsets. With 10 bytes held, writing 4 at position 8 makes 12. A failed allocation must
        // not pass through libtiff's C code, so it becomes a write of 0 bytes.
        if (m->at + uint64_t(size) > m->bytes->size()) m->bytes->resize(size_t(m->at + uint64_t(size)));
    } catch (...) {
        return 0;
    }
    std::memcpy(m->bytes->data() + m->at, in, size_t(size));
    m->at += uint64_t(size);
    return size;
}

toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<TiffMemory*>(h);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes->size());
    // toff_t is unsigned, so a step backwards arrives as a very large number; the cast makes it
    // negative again. A target before the start is refused and the position stays as it was.
    const int64_t to = base + int64_t(offset);
    if (to < 0) return toff_t(-1);
    m->at = uint64_t(to);
    return m->at;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffMemory*>(h)->bytes->size(); }
// 0 means that the data cannot be mapped, and libtiff then reads through tiff_read.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* m = static_cast<TiffMemory*>(user);
    // Later errors do not overwrite the first. A handler that returns 1 has dealt with the
    // message, so libtiff does not go on to the global handler.
    if (m->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        m->error = module && *module ? std::string(module) + ": " + text : text;
    }
    return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }  // unknown tags and the like

// libtiff's own handlers print; errors come through each file's handler instead.
void quiet_libtiff() {
    // The handlers set here belong to the whole process, so they are set once, even if several
    // threads open files together.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct Tiff {
    TIFF* tif = nullptr;
    ~Tiff() {
        // Closing uses the TiffMemory behind the handle, so a Tiff must be declared after the
        // memory and its bytes, to be destroyed before them.
        if (tif) TIFFClose(tif);
    }
};

TIFF* tiff_open(TiffMemory& memory, const char* mode) {
    quiet_libtiff();
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    // memory serves both as the handlers' user pointer and as the file handle, so it must stay in
    // place until TIFFClose. A null result may come without an error text, which is why read_tiff
    // has a fallback of its own.
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, &memory);
    TIFF* tif = TIFFClientOpenExt("qkimage", mode, &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                  tiff_map, tiff_unmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

// The most a picture file can sensibly take in memory: 8 bytes a pixel (16-bit RGBA)
// stored plainly, and room for its other data.
uint64_t file_limit(const ReadOptions& options) { return uint64_t(options.max_pixels) * 8 + (uint64_t{64} << 20); }

void read_whole(Input& input, std::vector<uint8_t>& bytes, const ReadOptions& options, const char* kind) {
    // false has two causes, a device error or too many bytes, and input.error() tells them apart.
    // It is asked again after success, so that a file broken off by a read error is not taken as
    // whole.
    if (!input.read_all(bytes, file_limit(options))) {
        if (input.error() != 0) throw file_failure(input.path(), std::strerror(input.error()));
        throw file_failure(input.path(), std::string("a ") + kind + " file larger than the limit of " +
                                             std::to_string(options.max_pixels) +
                                             " pixels can need (--max-pixels N sets it)");
    }
    if (input.error() != 0) throw file_failure(input.path(), std::strerror(input.error()));
}

Picture read_tiff(Input& input, const ReadOptions& options) {
    const std::string& path = input.path();
    std::vector<uint8_t> bytes;
    read_whole(input, bytes, options, "TIFF");
    TiffMemory memory{&bytes, 0, {}};
    // Captures by reference, so it sees the error text as it stands at the throw, not at this
    // line.
    const auto damaged = [&](const std::string& fallback) {
        return file_failure(path, "damaged TIFF file (" + (memory.error.empty() ? fallback : memory.error) + ")");
    };
    Tiff file;
    file.tif = tiff_open(memory, "rm");
    if (!file.tif) throw damaged("not readable");
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, depth = 1, photometric = 0, extra_count = 0;
    uint16_t* extra = nullptr;
    // The results of these two calls are not looked at: a missing tag leaves 0, which size_problem
    // reports as having no pixels.
    TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(file.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(file.tif, TIFFTAG_BITSPERSAMPLE, &depth);
    TIFFGetFieldDefaulted(file.tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    if (!TIFFGetField(file.tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const std::string problem = size_problem(width, height, options.max_pixels);
    if (!problem.empty()) throw file_failure(path, problem);
    uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(file.tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(file.tif, TIFFTAG_ORIENTATION, &orientation);
    // Both orientations keep the columns in order. The second stores the bottom row first, which
    // the scanline path undoes by choosing the target row.
    const bool upright = orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT;
    const int colours = samples - extra_count;
    // The common files by scanline, their samples as stored; the rest through libtiff's
    // RGBA reader, which also makes unassociated alpha associated.
    const bool plain =
        depth == 8 && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(file.tif) && extra_count <= 1 && upright &&
        ((photometric == PHOTOMETRIC_RGB && colours == 3) || (photometric == PHOTOMETRIC_MINISBLACK && colours == 1));
    if (plain) {
        const bool alpha = extra_count == 1;
        const int bits = options.bits ? options.bits : alpha ? 32 : 24;
        Picture picture = blank_picture(bits, int32_t(width), int32_t(height), alpha);
        picture.grey = colours == 1;
        std::vector<uint8_t> stored(size_t(TIFFScanlineSize(file.tif)) + 16), line(size_t(width) * 4);
        // Makes sure that the indexing below, samples bytes for each pixel, stays inside the
        // scanline.
        if (stored.size() < size_t(width) * samples) throw damaged("row size");
        for (uint32_t y = 0; y < height; ++y) {
            // An error that libtiff reported but worked around also refuses the file, so no
            // made-up pixels get through.
            if (TIFFReadScanline(file.tif, stored.data(), y, 0) < 0 || !memory.error.empty()) throw damaged("pixels");
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* in = &stored[size_t(x) * samples];
                uint8_t* out = &line[size_t(x) * 4];
                // Turns r, g, b into b, g, r; a grey sample is repeated into all three. The extra
                // sample follows the colours, at index 1 for grey and 3 for RGB.
                out[0] = colours == 1 ? in[0] : in[2];
                out[1] = colours == 1 ? in[0] : in[1];
                out[2] = in[0];
                out[3] = alpha ? in[colours] : 255;
            }
            // In a picture of 10 rows stored bottom first, scanline 0 goes to row 9.
            store_row(picture, int32_t(orientation == ORIENTATION_BOTLEFT ? height - 1 - y : y), RowKind::Bgra,
                      line.data());
        }
        // Moves on to the next directory, so it must wait until the pixels of the first are read.
        if (TIFFReadDirectory(file.tif))
            warn(options, path + ": a TIFF file of several pictures; only the first is read");
        return picture;
    }
    char why[1024] = "";
    if (!TIFFRGBAImageOK(file.tif, why)) {
        if (!memory.error.empty()) throw damaged(why);
        throw file_failure(path, std::string("TIFF file not supported (") + why + ")");
    }
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, file.tif, 0, why)) throw damaged(why);
    // Declared after file, so the image is ended before the TIFF under it is closed, also when a
    // band fails. A failed TIFFRGBAImageBegin throws before this guard exists.
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    image.req_orientation = ORIENTATION_TOPLEFT;
    const bool alpha = image.alpha != 0;
    const int bits = options.bits ? options.bits : alpha ? 32 : 24;
    Picture picture = blank_picture(bits, int32_t(width), int32_t(height), alpha);
    picture.grey = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && colours == 1;
    // A band of rows at a time, as libtiff gives them: ABGR words, top row first. libtiff
    // turns a picture stored otherwise than from the top left only as a whole.
    const uint32_t kBand = orientation == ORIENTATION_TOPLEFT ? 64 : height;
    std::vector<uint32_t> band(size_t(width) * kBand);
    std::vector<uint8_t> line(size_t(width) * 4);
    for (uint32_t top = 0; top < height; top += kBand) {
        // The last band may be shorter: 150 rows from the top left come as 64, 64 and 22.
        // row_offset tells libtiff where each band starts.
        const uint32_t rows = std::min(kBand, height - top);
        image.row_offset = int(top);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, band.data(), width, rows) || !memory.error.empty()) throw damaged("pixels");
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* in = band.data() + size_t(r) * width;
            for (uint32_t x = 0; x < width; ++x) {
                line[4 * x] = uint8_t(TIFFGetB(in[x]));
                line[4 * x + 1] = uint8_t(TIFFGetG(in[x]));
                line[4 * x + 2] = uint8_t(TIFFGetR(in[x]));
                line[4 * x + 3] = alpha ? uint8_t(TIFFGetA(in[x])) : 255;
            }
            store_row(picture, int32_t(top + r), RowKind::Bgra, line.data());
        }
    }
    if (depth == 16) warn(options, reduced_16(path));
    if (TIFFReadDirectory(file.tif)) warn(options, path + ": a TIFF file of several pictures; only the first is read");
    return picture;
}

void encode_tiff(FILE* file, const Picture& picture, const std::string& path) {
    const bool grey = picture.grey && all_grey(picture);
    // From 1 sample for plain grey to 4 for RGB with alpha.
    const uint16_t samples = uint16_t((grey ? 1 : 3) + (picture.alpha ? 1 : 0));
    std::vector<uint8_t> bytes;
    TiffMemory memory{&bytes, 0, {}};
    {
        // Lives in an inner block so that TIFFClose puts anything still pending into bytes before
        // they go to the file.
        Tiff out;
        out.tif = tiff_open(memory, "w");
        if (!out.tif) throw Failure(kExitFile, path + ": cannot write: " + memory.error);
        TIFFSetField(out.tif, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
        TIFFSetField(out.tif, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
        TIFFSetField(out.tif, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(out.tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(out.tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
        TIFFSetField(out.tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(out.tif, TIFFTAG_PHOTOMETRIC, uint16_t(grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
        TIFFSetField(out.tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
        // Set after the compression, because libtiff knows this tag only once a codec that uses it
        // is chosen.
        TIFFSetField(out.tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
        if (picture.alpha) {
            const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(out.tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
        }
        // The default depends on the size of a scanline, so the width, samples and depth must be
        // set before this.
        TIFFSetField(out.tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out.tif, 0));
        std::vector<uint8_t> line(size_t(picture.width) * 4), bgra(size_t(picture.width) * 4);
        for (int32_t y = 0; y < picture.height; ++y) {
            if (grey) {
                load_grey_row(picture, y, bgra, line.data());
            } else {
                load_row(picture, y, picture.alpha ? RowKind::Bgra : RowKind::Bgr, line.data());
                const size_t step = picture.alpha ? 4 : 3;
                // load_row gives b, g, r, and TIFF wants r, g, b, so the first and third bytes of
                // each pixel change places.
                for (size_t i = 0; i < size_t(picture.width) * step; i += step) std::swap(line[i], line[i + 2]);
            }
            if (TIFFWriteScanline(out.tif, line.data(), uint32_t(y), 0) < 0) {
                throw Failure(kExitFile,
                              path + ": cannot write: " + (memory.error.empty() ? "out of memory" : memory.error));
            }
        }
        if (!TIFFWriteDirectory(out.tif)) throw Failure(kExitFile, path + ": cannot write: " + memory.error);
    }
    // Nothing reaches the output file before this point, so an encoding error leaves the stream
    // unwritten.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        throw Failure(kExitFile, path + ": cannot write: " + std::strerror(errno));
    }
}

// ---- WebP ---------------------------------------------------------------------------

Picture read_webp(Input& input, const ReadOptions& options) {
    const std::string& path = input.path();
    std::vector<uint8_t> bytes;
    read_whole(input, bytes, options, "WebP");
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        throw file_failure(path, "damaged WebP file (header)");
    }
    if (features.has_animation) throw file_failure(path, "animated WebP files are not supported");
    const std::string problem = size_problem(features.width, features.height, options.max_pixels);
    if (!problem.empty()) throw file_failure(path, problem);
    const bool alpha = features.has_alpha != 0;
    const int bits = options.bits ? options.bits : alpha ? 32 : 24;
    Picture picture = blank_picture(bits, features.width, features.height, alpha);
    const bool direct = bits == 32 || (bits == 24 && !alpha);
    const size_t size = size_t(features.width) * size_t(features.height);
    bool ok = false;
    if (direct) {
        // Straight into the buffer; without alpha a 32-bit buffer's byte 3 comes as 255.
        uint8_t* out = picture.pixels.data();
        ok = bits == 32 ? WebPDecodeBGRAInto(bytes.data(), bytes.size(), out, size * 4, int(picture.pitch())) != nullptr
                        : WebPDecodeBGRInto(bytes.data(), bytes.size(), out, size * 3, int(picture.pitch())) != nullptr;
    } else {
        // Alpha at 24 bits, or a depth of 16, needs converting. The whole picture is decoded as b,
        // g, r, a first and then stored by rows, so for a while both copies are in memory.
        std::vector<uint8_t> all(size * 4);
        const int stride = features.width * 4;
        ok = WebPDecodeBGRAInto(bytes.data(), bytes.size(), all.data(), all.size(), stride) != nullptr;
        // ok is part of the condition, so a failed decode stores no rows.
        for (int32_t y = 0; ok && y < picture.height; ++y) {
            store_row(picture, y, RowKind::Bgra, all.data() + size_t(y) * size_t(stride));
        }
    }
    if (!ok) throw file_failure(path, "damaged WebP file (pixels)");
    return picture;
}

// A result of 0 makes WebPEncode stop with VP8_ENC_ERROR_BAD_WRITE, which encode_webp uses to tell
// a file error from one of the encoder.
int webp_write(const uint8_t* data, size_t size, const WebPPicture* picture) {
    return std::fwrite(data, 1, size, static_cast<FILE*>(picture->custom_ptr)) == size;
}

void encode_webp(FILE* file, const Picture& picture, const std::string& path) {
    constexpr int32_t kSide = WEBP_MAX_DIMENSION;
    if (picture.width > kSide || picture.height > kSide) {
        throw Failure(kExitFile, path + ": cannot write: " + std::to_string(picture.width) + " x " +
                                     std::to_string(picture.height) + " pixels is too large for a WebP file (at most " +
                                     std::to_string(kSide) + " a side)");
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw Failure(kExitFile, path + ": cannot write: libwebp version mismatch");
    // Lossless, and exact: the colour under transparent pixels kept too. libwebp's fastest
    // lossless effort (on a noisy photograph, the next took ten times as long for 18 % less).
    if (!WebPConfigLosslessPreset(&config, 0))
        throw Failure(kExitFile, path + ": cannot write: libwebp refused its settings");
    config.lossless = 1;
    config.exact = 1;
    WebPPicture out;
    if (!WebPPictureInit(&out)) throw Failure(kExitFile, path + ": cannot write: libwebp version mismatch");
    // Lossless coding works on the ARGB plane; without this flag the import would convert the
    // pixels to YUV and lose colour.
    out.use_argb = 1;
    out.width = picture.width;
    out.height = picture.height;
    // Set up right after WebPPictureInit, which leaves the picture in a state that can be freed,
    // so each throw below releases what the import allocated.
    struct Free {
        WebPPicture* p;
        ~Free() { WebPPictureFree(p); }
    } free_it{&out};
    // By rows, converted, so that byte 3 without alpha stays out of the file.
    const RowKind kind = picture.alpha ? RowKind::Bgra : RowKind::Bgr;
    const size_t step = size_t(bytes_per_pixel(kind));
    std::vector<uint8_t> all(size_t(picture.width) * size_t(picture.height) * step);
    for (int32_t y = 0; y < picture.height; ++y)
        load_row(picture, y, kind, all.data() + size_t(y) * picture.width * step);
    const int imported = picture.alpha ? WebPPictureImportBGRA(&out, all.data(), int(picture.width * step))
                                       : WebPPictureImportBGR(&out, all.data(), int(picture.width * step));
    if (!imported) throw Failure(kExitFile, path + ": cannot write: out of memory");
    // The import made its own copy. Swapping with an empty vector gives the memory back before the
    // encoder takes its own; clear() would keep it.
    std::vector<uint8_t>().swap(all);
    out.writer = webp_write;
    out.custom_ptr = file;
    if (!WebPEncode(&config, &out)) {
        // errno means something only after a failed write; for other failures the encoder's own
        // code is shown.
        const bool io = out.error_code == VP8_ENC_ERROR_BAD_WRITE;
        throw Failure(kExitFile,
                      path + ": cannot write: " +
                          (io ? std::strerror(errno) : "WebP encoder error " + std::to_string(out.error_code)));
    }
}

}  // namespace

Picture read_picture(const std::string& given, const ReadOptions& options) {
    const bool standard = is_standard(given);
    const std::string path = standard ? kStandardName : given;
    File in;
    if (!standard) {
        in.f = std::fopen(given.c_str(), "rb");
        if (!in.f) throw file_failure(path, std::strerror(errno));
        struct stat st {};
        // fopen can open a directory for reading, and the failure would then come later from the
        // first read. Standard input skips this check.
        if (fstat(fileno(in.f), &st) == 0 && S_ISDIR(st.st_mode)) throw file_failure(path, "is a directory");
    }
    Input input(standard ? stdin : in.f, path);
    // peek leaves the bytes in place, so the chosen reader still gets the file from its first
    // byte. 12 bytes cover the longest test, "RIFF", a 4-byte size and "WEBP".
    const std::vector<uint8_t>& head = input.peek(12);
    if (input.error() != 0) throw file_failure(path, std::strerror(input.error()));
    const size_t got = head.size();
    if (got == 0) throw file_failure(path, "is empty");
    // The length is tested first, so a file shorter than a signature just does not match. The
    // count is passed separately because some signatures contain zero bytes, where a string
    // function would stop.
    const auto is = [&](const char* magic, size_t n, size_t at = 0) {
        return got >= at + n && std::memcmp(head.data() + at, magic, n) == 0;
    };
    // The kind is told before the reader runs, so the caller has it even if reading then throws.
    // For a JPEG file it is nullopt, as there is no kind to write it back as.
    const auto tell = [&](std::optional<FileKind> kind) {
        if (options.kind) *options.kind = kind;
    };
    if (got >= 8 && png_sig_cmp(head.data(), 0, 8) == 0) {
        tell(FileKind::Png);
        return read_png(input, options);
    }
    if (is("\xFF\xD8\xFF", 3)) {
        tell(std::nullopt);
        return read_jpeg(input, options);
    }
    if (is("BM", 2)) {
        tell(FileKind::Bmp);
        return read_bmp(input, options);
    }
    // "II" marks little-endian and "MM" big-endian files; the "*" belongs to classic TIFF and the
    // "+" to BigTIFF, with its 64-bit offsets.
    if (is("II*\0", 4) || is("MM\0*", 4) || is("II+\0", 4) || is("MM\0+", 4)) {
        tell(FileKind::Tiff);
        return read_tiff(input, options);
    }
    // Both parts are needed, as other formats such as WAV also start with "RIFF".
    if (is("RIFF", 4) && is("WEBP", 4, 8)) {
        tell(FileKind::Webp);
        return read_webp(input, options);
    }
    throw file_failure(path, "is not a PNG, JPEG, BMP, TIFF or WebP file");
}

// The stream remains the caller's: it is neither opened nor closed here. PNG leaves the switch
// because encode_png reports by a result and a message, which become a Failure below, while the
// others throw by themselves.
void encode_picture(FILE* file, const Picture& picture, FileKind kind, const std::string& path,
                    const WriteOptions& options) {
    switch (kind) {
        case FileKind::Bmp:
            write_bmp(file, picture, path);
            return;
        case FileKind::Tiff:
            encode_tiff(file, picture, path);
            return;
        case FileKind::Webp:
            encode_webp(file, picture, path);
            return;
        case FileKind::Png:
            break;
    }
    std::string message;
    if (!encode_png(file, picture, options.png_level, message))
        throw Failure(kExitFile, path + ": cannot write: " + message);
}

void write_picture(const std::string& path, const Picture& picture, FileKind kind, bool force) {
    OutputFile out(path, force);
    encode_picture(out.stream(), picture, kind, path);
    // Reached only when the encoding did not throw, so a failed picture is not committed.
    out.commit();
}

Image read_image(const std::string& path) {
    ReadOptions options;
    // Asks for 32 bits whatever the file holds, so to_image is given one depth.
    options.bits = 32;
    return to_image(read_picture(path, options));
}

void write_png(const std::string& path, const Image& image) {
    // Without alpha, 24 bits are enough, as the fourth byte would carry nothing for the file.
    write_picture(path, to_picture(image, image.alpha ? 32 : 24), FileKind::Png);
}

}  // namespace qktool
