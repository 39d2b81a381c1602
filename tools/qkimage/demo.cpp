/*
 * Takes one source picture, runs the library's operations on it one by one, and leaves a folder
 * with the results, a contact sheet and an HTML page. run_demo drives everything: each result is
 * written at full size, shrunk by thumbnail, and kept only as an Entry. The vector of entries is
 * the shared state, and its first element must be the original, since gallery_page and the closing
 * message both count on that. The sheet and the page come last because they need the complete
 * vector.
 */
#include "demo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "font.h"
#include "image_io.h"
#include "output_file.h"
#include "testcard.h"

namespace qktool {

namespace {

// Upper bounds for a thumbnail and also the size of its cell on the sheet. thumbnail keeps within
// them, which is what lets paste centre without a negative offset.
constexpr int32_t kThumbWidth = 256;
constexpr int32_t kThumbHeight = 192;

// Splits at any run of whitespace, so an empty text gives no words. There is no quoting: a
// parameter containing a space would arrive as two.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Works in one pass over the input, so the & of an entity just added is not escaped again. Single
// quotes pass through, so attributes built from the result must use double quotes, as gallery_page
// does.
std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Shrinks by a whole factor with a box average, so that the picture fits a thumbnail.
Image thumbnail(const Image& picture) {
    // Finds the smallest factor whose truncated quotients fit. For 1027 x 600, factor 3 gives a
    // width of 342, and factor 4 gives 256 x 150; the last three columns then fall outside every
    // box. A picture that already fits keeps factor 1.
    int32_t factor = 1;
    while (picture.width / factor > kThumbWidth || picture.height / factor > kThumbHeight) ++factor;
    // A very flat picture would otherwise lose a side: 2000 x 3 needs factor 8, and 3 / 8 is 0, so
    // the height is raised to 1.
    const int32_t w = std::max<int32_t>(1, picture.width / factor), h = std::max<int32_t>(1, picture.height / factor);
    Image thumb = make_image(w, h, picture.alpha);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            unsigned sum[4] = {0, 0, 0, 0}, count = 0;
            // The bound at the picture's edge matters when a side was raised to 1: with 2000 x 3
            // the box is 8 wide but only 3 rows high, so count is 24 and not 64.
            for (int32_t sy = y * factor; sy < std::min(picture.height, (y + 1) * factor); ++sy)
                for (int32_t sx = x * factor; sx < std::min(picture.width, (x + 1) * factor); ++sx) {
                    const uint8_t* p = picture.at(sx, sy);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                    ++count;
                }
            // Adding half of count rounds to nearest: values 10, 11, 11, 11 sum to 43, and (43 +
            // 2) / 4 gives 11 where plain division gives 10.
            for (int c = 0; c < 4; ++c) thumb.at(x, y)[c] = uint8_t((sum[c] + count / 2) / count);
        }
    return thumb;
}

// Centres the thumbnail in its cell, laid over the background by its alpha.
void paste(Image& sheet, int32_t left, int32_t top, const Image& thumb, const uint8_t background[3]) {
    const int32_t x0 = left + (kThumbWidth - thumb.width) / 2, y0 = top + (kThumbHeight - thumb.height) / 2;
    for (int32_t y = 0; y < thumb.height; ++y)
        for (int32_t x = 0; x < thumb.width; ++x) {
            const uint8_t* in = thumb.at(x, y);
            uint8_t* out = sheet.at(x0 + x, y0 + y);
            // Adding 127 before dividing rounds to nearest. For 200 at alpha 128 over 40: (25600 +
            // 5080 + 127) / 255 = 120. Alpha 0 gives exactly the background, alpha 255 exactly the
            // picture.
            for (int c = 0; c < 3; ++c) out[c] = uint8_t((in[c] * in[3] + background[c] * (255 - in[3]) + 127) / 255);
            out[3] = 255;
        }
}

// One picture of the gallery, original or result. The original leaves word, command and summary
// empty; an empty word in a result means that the export's word equals its label.
struct Entry {
    std::string label;    // the operation's English name, or "original"
    std::string word;     // the export's word, where it differs from the name
    std::string file;     // name inside the gallery folder
    std::string command;  // what reproduces it, run inside the folder
    std::string summary;
    Image thumb;  // the full picture is written and let go, so large inputs stay affordable
};

Image contact_sheet(const std::vector<Entry>& entries) {
    // Under each picture its name, and the export's word in small letters where it differs.
    constexpr int32_t gap = 16, label = 2 * kGlyphHeight + 4 + kGlyphHeight, columns = 6;
    // Rounds up so that a partly filled last row gets its space: 7 entries make (7 + 5) / 6 = 2
    // rows.
    const int32_t rows = int32_t((entries.size() + columns - 1) / columns);
    const int32_t cell_w = kThumbWidth + gap, cell_h = kThumbHeight + 8 + label + gap;
    static constexpr uint8_t background[3] = {40, 40, 44}, ink[3] = {230, 230, 230};
    Image sheet = make_image(gap + columns * cell_w, gap + rows * cell_h, false);
    for (size_t i = 0; i < sheet.rgba.size(); i += 4) std::copy(background, background + 3, sheet.rgba.data() + i);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entries fill the sheet row by row. With cells of 272 x 241, entry 7 sits in column 1 of
        // row 1, at left 288 and top 257.
        const int32_t left = gap + int32_t(i % columns) * cell_w, top = gap + int32_t(i / columns) * cell_h;
        paste(sheet, left, top, entries[i].thumb, background);
        const int32_t tx = left + (kThumbWidth - text_width(entries[i].label, 2)) / 2;
        draw_text(sheet, tx, top + kThumbHeight + 8, entries[i].label, 2, ink);
        if (!entries[i].word.empty()) {
            const int32_t wx = left + (kThumbWidth - text_width(entries[i].word, 1)) / 2;
            draw_text(sheet, wx, top + kThumbHeight + 8 + 2 * kGlyphHeight + 4, entries[i].word, 1, ink);
        }
    }
    return sheet;
}

std::string gallery_page(const std::vector<Entry>& entries, const std::string& original_label) {
    std::ostringstream html;
    const Entry& original = entries.front();
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>qkimage demo</title>\n<style>\n"
            "body { font-family: sans-serif; background: #28282c; color: #e6e6e6; margin: 2em; }\n"
            "figure { margin: 0 0 2.5em 0; }\n"
            "figure div { display: flex; gap: 1em; flex-wrap: wrap; align-items: flex-start; }\n"
            "img { max-width: 100%; image-rendering: pixelated; }\n"
            "code { background: #111; padding: 0.2em 0.4em; }\n"
            "</style>\n</head>\n<body>\n<h1>qkimage demo</h1>\n"
         << "<p>Each operation on " << html_escape(original_label)
         << ", beside the original, by its name (as the manual and the Python package give it) and the "
            "word of its export; the tool takes either. Run a caption's command in this folder to make the same "
            "picture. <a href=\"contact-sheet.png\">All results on one sheet</a>.</p>\n";
    // Starts at 1 because entry 0 is the original, which appears beside every result instead of
    // having a figure of its own.
    for (size_t i = 1; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::string word = e.word.empty() ? e.label : e.word;
        html << "<figure id=\"" << html_escape(e.label) << "\">\n<div><img src=\"" << html_escape(original.file)
             << "\" alt=\"original\"><img src=\"" << html_escape(e.file) << "\" alt=\"" << html_escape(e.label)
             << "\"></div>\n<figcaption><strong>" << html_escape(e.label) << "</strong> ("
             << (e.word.empty() ? "" : "the export word " + html_escape(e.word) + ", ") << "qk_image_"
             << html_escape(word) << ")<br><code>" << html_escape(e.command) << "</code><br>" << html_escape(e.summary)
             << "</figcaption>\n</figure>\n";
    }
    html << "</body>\n</html>\n";
    return html.str();
}

void write_text(const std::string& path, const std::string& text, bool force) {
    OutputFile out(path, force);
    if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size()) {
        throw Failure(kExitFile, path + ": cannot write: " + std::strerror(errno));
    }
    // Reached only after the whole text was accepted; a short write throws before the commit.
    out.commit();
}

void write_picture_png(const std::string& path, const Image& image, bool force) {
    write_picture(path, to_picture(image, image.alpha ? 32 : 24), FileKind::Png, force);
}

}  // namespace

void run_demo(const DemoOptions& options) {
    namespace fs = std::filesystem;
    // The picture first: a bad --input leaves no folder behind.
    ReadOptions read;
    read.bits = 32;
    read.max_pixels = options.max_pixels;
    const Image picture = options.input.empty() ? test_card() : to_image(read_picture(options.input, read));
    std::error_code ec;
    // A folder that already exists is no error, so the demo can run again into the same place. The
    // error_code form lets a real error become a Failure with the tool's exit code.
    fs::create_directories(options.dir, ec);
    if (ec) throw Failure(kExitFile, options.dir + ": " + ec.message());

    std::vector<Entry> entries;
    Entry original;
    original.label = "original";
    original.file = options.input.empty() ? "testcard.png" : "original.png";
    const int bits = options.bits ? options.bits : picture.alpha ? 32 : 24;
    // Holds only the options that differ from the defaults, so that the captions' commands stay
    // short yet use the same format and alpha mode as the calls below.
    const std::string flags = (options.bits ? " --format " + std::to_string(options.bits) : "") +
                              (options.alpha == AlphaMode::Library ? " --alpha library" : "");
    // The source is written into the folder too, under a fixed name, so the commands can refer to
    // it without the user's own path.
    write_picture_png((fs::path(options.dir) / original.file).string(), picture, options.force);
    original.thumb = thumbnail(picture);
    entries.push_back(std::move(original));

    for (const auto& op : operations()) {
        Entry e;
        e.label = op.english;
        if (std::strcmp(op.word, op.english) != 0) e.word = op.word;
        e.file = std::string(op.word) + ".png";
        e.summary = op.summary;
        // Uses the same demo text that is parsed for the call below, so caption and picture agree.
        // An operation with no demo parameters adds no second space.
        e.command = "qkimage" + flags + " " + op.english + (op.demo[0] ? " " : "") + op.demo + " " +
                    entries.front().file + " " + e.file;
        // Converts from the untouched source each time, so results do not build on each other and
        // the order of the operations does not matter.
        const Image result = to_image(apply(op, parse_parameters(op, words_of(op.demo)), to_picture(picture, bits),
                                            options.alpha, options.max_pixels));
        write_picture_png((fs::path(options.dir) / e.file).string(), result, options.force);
        e.thumb = thumbnail(result);
        entries.push_back(std::move(e));
    }

    write_picture_png((fs::path(options.dir) / "contact-sheet.png").string(), contact_sheet(entries), options.force);
    const std::string page = (fs::path(options.dir) / "index.html").string();
    write_text(page, gallery_page(entries, options.input.empty() ? "the built-in test card" : options.input),
               options.force);

    // The original is not an operation, hence the minus one, and two entries mean the singular.
    std::printf("qkimage demo: %zu operation%s on %s\n  gallery:       %s\n  contact sheet: %s\n", entries.size() - 1,
                entries.size() == 2 ? "" : "s", options.input.empty() ? "the test card" : options.input.c_str(),
                page.c_str(), (fs::path(options.dir) / "contact-sheet.png").string().c_str());
}

}  // namespace qktool
