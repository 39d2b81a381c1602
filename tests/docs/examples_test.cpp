// The worked examples of the manual (docs/), run against the library: every fenced block
// marked `example` is parsed, its call made through the list of operations, and the
// pixels it shows afterwards compared with what the library wrote. The manual's pages
// are compiled in, so the same test runs against the DLL under Wine.
//
// A block reads (docs/index.md describes it for users):
//   call:               qk_image_porog(source, 200, 129, 0, 0)
//   format:             3
//   source:             0A 80 C8   1E 14 0A
//   source after:       FF 00 FF   FF 00 00
// The call's records are `source` and `destination`, or 0 for none. Pixel rows are hex
// bytes in memory order for formats 3 and 4, 16-bit words (0x8410) for formats 1 and 2;
// further rows follow on indented lines. With a destination, `destination:` gives its
// bytes before the call and `destination after:` after it, and the source must come back
// unchanged unless `source after:` says otherwise. `result:` gives a result other than 0.
//
// Each example runs twice: rows packed top-down, and bottom-up (negative pitch) with
// padding after every row and misaligned pixels. Guard bytes and padding must stay as
// they were.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exports/operations.h"

namespace {

// One page of the manual. The coverage test looks pages up by name as "docs/operations/<word>.md",
// so the included list has to use names of that form.
struct Page {
    const char* name;
    const char* text;
};

const Page kPages[] = {
#include "manual_pages.inc"
};

using Rows = std::vector<std::vector<uint8_t>>;

// What one block says, filled in step by step by parse_block and parse_call. Once error is set the
// other members may be half filled, and op may still be null, so nothing else is to be used before
// error has been checked.
struct Example {
    std::string page;
    // Line of the opening fence within the page, counted from 1. Together with the page it
    // identifies the example in messages and in the test's name.
    int line = 0;
    std::string call;
    const qk::Operation* op = nullptr;
    // One value for each entry of op->parameters, in that order. The source and destination
    // arguments are not among them.
    std::vector<qk::Value> values;
    bool to_destination = false;
    int32_t format = 0;
    int32_t result = 0;
    Rows source, source_after, destination, destination_after;
    bool has_source_after = false;
    std::string error;  // why the block could not be read
};

// A string of nothing but white space comes back empty, because the first loop stops at b. The
// casts are needed since std::isspace is undefined for negative char values.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The 0 for an unknown format is what parse_block tests to reject it. That check has to come
// before any code that divides by this number.
int bytes_per_pixel(int32_t format) {
    switch (format) {
        case 1:
        case 2:
            return 2;
        case 3:
            return 3;
        case 4:
            return 4;
        default:
            return 0;
    }
}

// Accepts decimal, 0x hexadecimal and, by base 0, octal with a leading 0: "010" is 8. Parsing into
// a long long lets the range check refuse 4294967295 instead of wrapping it to -1. The empty
// string is refused first, as strtoll would consume nothing, leave end on the terminator and so
// pass for 0.
bool parse_int(const std::string& text, int32_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Unlike parse_int, this writes to out even when it returns false, so a caller must drop the value
// then.
bool parse_float(const std::string& text, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtof(text.c_str(), &end);  // correctly rounded to the nearest float
    return *end == '\0';
}

// One row of pixel tokens: bytes for formats 3 and 4, 0x words (stored little-endian)
// for formats 1 and 2.
bool parse_row(const std::string& text, int32_t format, std::vector<uint8_t>& row, std::string& error) {
    for (const std::string& w : words(text)) {
        // The token's shape has to match the pixel size: "0x8410" is six characters and fits only
        // the 2-byte formats, "0A" is two and fits only the others. A byte written in a 16-bit row
        // is therefore an error, not a short pixel.
        const bool word = w.size() == 6 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
        const bool byte = w.size() == 2;
        if (word != (bytes_per_pixel(format) == 2) || (!word && !byte)) {
            error = "token '" + w + "' does not fit format " + std::to_string(format);
            return false;
        }
        char* end = nullptr;
        const unsigned long v = std::strtoul(word ? w.c_str() + 2 : w.c_str(), &end, 16);
        if (*end != '\0') {
            error = "token '" + w + "' is not hexadecimal";
            return false;
        }
        // The low byte goes first: 0x8410 is stored as 10 84.
        row.push_back(static_cast<uint8_t>(v));
        if (word) row.push_back(static_cast<uint8_t>(v >> 8));
    }
    return true;
}

// qk_image_word(source, a, b, ..., destination | 0)
void parse_call(const std::string& text, Example& ex) {
    ex.call = text;
    const size_t open = text.find('('), close = text.rfind(')');
    // rfind with position 0 can match only at the start, so it is a prefix test. The closing
    // bracket must be the last character, which rules out anything written after the call.
    if (text.rfind("qk_image_", 0) != 0 || open == std::string::npos || close != text.size() - 1) {
        ex.error = "call not written as qk_image_word(...)";
        return;
    }
    // 9 is the length of "qk_image_". The prefix holds no bracket, so open is at least 9 and the
    // subtraction cannot wrap.
    const std::string word = text.substr(9, open - 9);
    ex.op = qk::find_operation(word);
    if (ex.op == nullptr) {
        ex.error = "no operation '" + word + "'";
        return;
    }
    std::vector<std::string> args;
    std::stringstream list(text.substr(open + 1, close - open - 1));
    for (std::string a; std::getline(list, a, ',');) args.push_back(trim(a));
    const auto& params = ex.op->parameters;
    // scale takes its destination before Debug, every other one last
    const size_t at = ex.op->resizes ? 5 : params.size() + 1;
    // The two arguments beyond the parameters are the source and the destination.
    // qk_image_porog(source, 200, 129, 0, 0) has three parameters, so five arguments, with at = 4.
    // The count is compared first, which makes args[0] and args[at] valid to read.
    if (args.size() != params.size() + 2 || args[0] != "source") {
        ex.error = "call needs source and " + std::to_string(params.size() + 1) + " further arguments";
        return;
    }
    if (args[at] == "destination") ex.to_destination = true;
    else if (args[at] != "0") {
        ex.error = "destination argument must be 'destination' or 0";
        return;
    }
    // i walks the arguments and p the parameters. They differ by one up to the destination and by
    // two after it: in a scale call args[4] belongs to params[3], args[5] is skipped and args[6]
    // belongs to params[4].
    for (size_t i = 1, p = 0; i < args.size(); ++i) {
        if (i == at) continue;
        qk::Value v{};
        const bool ok = params[p].type == qk::Type::Float32 ? parse_float(args[i], v.f) : parse_int(args[i], v.i);
        if (!ok) {
            ex.error = "argument '" + args[i] + "' is no " +
                       (params[p].type == qk::Type::Float32 ? "float" : "32-bit integer");
            return;
        }
        ex.values.push_back(v);
        ++p;
    }
}

// Works in dependency order and stops at the first error. The fields are collected first, then the
// call is read, as it decides which buffers are required, then the format, as it decides how pixel
// rows are read, and last the rows and their sizes.
void parse_block(const std::vector<std::pair<int, std::string>>& lines, Example& ex) {
    std::map<std::string, std::vector<std::string>> fields;  // name: its line and continuations
    std::string last;
    for (const auto& [number, line] : lines) {
        if (trim(line).empty()) continue;
        // Blank lines have been skipped above, so line[0] exists. An indented line continues the
        // field named last, which is how a buffer gets its second and further rows.
        if (std::isspace(static_cast<unsigned char>(line[0]))) {
            if (last.empty()) {
                ex.error = "indented line " + std::to_string(number) + " follows no field";
                return;
            }
            fields[last].push_back(trim(line));
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            ex.error = "line " + std::to_string(number) + " is no 'name: value'";
            return;
        }
        last = line.substr(0, colon);
        if (fields.count(last)) {
            ex.error = "field '" + last + "' given twice";
            return;
        }
        // The text after the colon becomes the first entry even when it is empty. A buffer's first
        // row must therefore stand on the line of its name; left empty, it becomes an empty row,
        // which uniform refuses below.
        fields[last].push_back(trim(line.substr(colon + 1)));
    }
    static const std::set<std::string> known = {
        "call", "format", "source", "source after", "destination", "destination after", "result"};
    // A misspelt optional field, such as "results", would otherwise be ignored and the example
    // checked against the default.
    for (const auto& [name, value] : fields) {
        if (!known.count(name)) {
            ex.error = "unknown field '" + name + "'";
            return;
        }
    }
    if (!fields.count("call") || !fields.count("format") || !fields.count("source")) {
        ex.error = "an example needs call, format and source";
        return;
    }
    parse_call(fields["call"][0], ex);
    if (!ex.error.empty()) return;
    if (!parse_int(fields["format"][0], ex.format) || bytes_per_pixel(ex.format) == 0) {
        ex.error = "format must be 1 to 4";
        return;
    }
    if (fields.count("result") && !parse_int(fields["result"][0], ex.result)) {
        ex.error = "result is no integer";
        return;
    }
    // A bad token ends only this buffer and leaves its message in ex.error, which is looked at
    // once after all buffers have been read.
    const auto rows = [&](const char* name, Rows& out) {
        for (const std::string& text : fields[name]) {
            std::vector<uint8_t> row;
            if (!parse_row(text, ex.format, row, ex.error)) return;
            out.push_back(row);
        }
    };
    rows("source", ex.source);
    if (fields.count("source after")) {
        ex.has_source_after = true;
        rows("source after", ex.source_after);
    }
    if (ex.to_destination) {
        if (!fields.count("destination") || !fields.count("destination after")) {
            ex.error = "a call into a destination needs destination and destination after";
            return;
        }
        rows("destination", ex.destination);
        rows("destination after", ex.destination_after);
    } else if (!ex.has_source_after) {
        // Without a destination the call's only visible effect is on the source, so an example
        // lacking this field would show nothing to compare.
        ex.error = "an in-place call needs source after";
        return;
    } else if (fields.count("destination") || fields.count("destination after")) {
        ex.error = "an in-place call has no destination";
        return;
    }
    if (!ex.error.empty()) return;
    // every row of a buffer the same whole number of pixels
    const int bpp = bytes_per_pixel(ex.format);
    // Checks that the rows have equal length and whole pixels: in format 3 a row of 6 bytes is two
    // pixels, one of 5 is refused. Passing the same object as r and like skips the size
    // comparison. Each field holds at least one entry, so r[0] exists, and Buffer relies on that
    // too.
    const auto uniform = [&](const Rows& r, const Rows& like, const char* name) {
        for (const auto& row : r) {
            if (row.empty() || row.size() % bpp != 0 || row.size() != r[0].size()) {
                ex.error = std::string(name) + ": rows of unequal or partial pixels";
                return false;
            }
        }
        if (&r != &like && (r.size() != like.size() || r[0].size() != like[0].size())) {
            ex.error = std::string(name) + ": not the size of the buffer before the call";
            return false;
        }
        return true;
    };
    // A buffer before the call is checked ahead of the one after it, since the latter is measured
    // against the former.
    if (!uniform(ex.source, ex.source, "source")) return;
    if (ex.has_source_after && !uniform(ex.source_after, ex.source, "source after")) return;
    if (ex.to_destination && (!uniform(ex.destination, ex.destination, "destination") ||
                              !uniform(ex.destination_after, ex.destination, "destination after")))
        return;
}

// A block that cannot be read is still added, with its error, so that it fails as a test of its
// own instead of vanishing from the run.
std::vector<Example> read_examples() {
    std::vector<Example> out;
    for (const Page& page : kPages) {
        std::istringstream in(page.text);
        std::string line;
        int number = 0;
        bool inside = false;
        Example ex;
        std::vector<std::pair<int, std::string>> block;
        while (std::getline(in, line)) {
            ++number;
            // Outside a block only this fence matters; other fenced blocks of the page are passed
            // over.
            if (!inside && trim(line) == "```example") {
                inside = true;
                ex = Example{};
                ex.page = page.name;
                ex.line = number;
                block.clear();
            } else if (inside && trim(line) == "```") {
                inside = false;
                parse_block(block, ex);
                out.push_back(ex);
            } else if (inside) {
                block.emplace_back(number, line);
            }
        }
        // The page ended inside a block. Its lines are not parsed, so op stays null and only the
        // error is meaningful.
        if (inside) {
            ex.error = "block not closed";
            out.push_back(ex);
        }
    }
    return out;
}

// Parsed on first use and kept, so the parameter list and the coverage test see the same examples.
const std::vector<Example>& examples() {
    static const std::vector<Example> all = read_examples();
    return all;
}

// A buffer between guard bytes, packed top-down, or bottom-up with padded rows and
// misaligned pixels.
class Buffer {
public:
    static constexpr int kGuard = 32;
    static constexpr uint8_t kFill = 0xA5;

    // Two rows of two 3-byte pixels, bottom-up: row_bytes_ is 6, stride_ 9, offset_ 1 and mem_ 32
    // + 1 + 18 + 32 = 83 bytes. Row 0 then starts at byte 42, row 1 at 33, and the pitch is -9.
    // The stride and offset must be set before row() is used.
    Buffer(const Rows& rows, int32_t format, bool bottom_up) : rows_(rows), bottom_up_(bottom_up) {
        row_bytes_ = static_cast<int>(rows[0].size());
        stride_ = row_bytes_ + (bottom_up ? 3 : 0);
        offset_ = bottom_up ? 1 : 0;
        mem_.assign(kGuard + offset_ + size_t(stride_) * rows.size() + kGuard, kFill);
        for (size_t y = 0; y < rows.size(); ++y) std::memcpy(row(int(y)), rows[y].data(), rows[y].size());
        std::memset(&info_, 0, sizeof info_);
        info_.Pitch = bottom_up ? -stride_ : stride_;
        // The address is that of picture row 0, which in a bottom-up buffer is the row highest in
        // memory; the negative pitch leads down from there.
        info_.DataAdress = reinterpret_cast<uintptr_t>(row(0));
        info_.Width = row_bytes_ / bytes_per_pixel(format);
        info_.Height = static_cast<int32_t>(rows.size());
        info_.Depth = bytes_per_pixel(format) * 8;
        info_.Format = format;
    }

    const BufferInfo* info() const { return &info_; }

    // Every byte as expected: the rows given, and the fill everywhere else.
    ::testing::AssertionResult holds(const Rows& expected, const char* name) {
        // Starts as all fill and gets the expected rows at the places row() gives, so one
        // comparison covers pixels, padding and guards.
        std::vector<uint8_t> want(mem_.size(), kFill);
        for (size_t y = 0; y < expected.size(); ++y)
            std::memcpy(want.data() + (row(int(y)) - mem_.data()), expected[y].data(), expected[y].size());
        for (size_t i = 0; i < mem_.size(); ++i) {
            if (mem_[i] == want[i]) continue;
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i);
            std::ostringstream where;
            where << name << ": ";
            bool in_row = false;
            // Turns the offset of the first difference into a picture row and a byte within it. An
            // offset in no row's row_bytes_ lies in the padding, the misalignment byte or a guard.
            for (size_t y = 0; y < rows_.size(); ++y) {
                const std::ptrdiff_t start = row(int(y)) - mem_.data();
                if (at >= start && at < start + row_bytes_) {
                    where << "row " << y << " byte " << (at - start);
                    in_row = true;
                }
            }
            if (!in_row) where << "byte " << i << " outside the rows (guard or padding)";
            char values[48];
            std::snprintf(values, sizeof values, ": expected %02X, got %02X", want[i], mem_[i]);
            return ::testing::AssertionFailure() << where.str() << values;
        }
        return ::testing::AssertionSuccess();
    }

private:
    // With three rows stored bottom-up, y = 0 is memory row 2 and y = 2 is memory row 0.
    uint8_t* row(int y) {
        const int memory_row = bottom_up_ ? int(rows_.size()) - 1 - y : y;
        return mem_.data() + kGuard + offset_ + size_t(memory_row) * stride_;
    }

    Rows rows_;
    bool bottom_up_;
    int row_bytes_ = 0, stride_ = 0, offset_ = 0;
    std::vector<uint8_t> mem_;
    // DataAdress points into mem_, so mem_ must not be resized after construction, and a copied
    // Buffer would still describe the memory of the original.
    BufferInfo info_;
};

// What gtest prints for a failing example.
void PrintTo(const Example& ex, std::ostream* out) { *out << ex.page << ":" << ex.line << ": " << ex.call; }

class WorkedExample : public ::testing::TestWithParam<Example> {};

TEST_P(WorkedExample, GivesThePixelsShown) {
    const Example& ex = GetParam();
    SCOPED_TRACE(ex.page + ":" + std::to_string(ex.line) + ": " + ex.call);
    // Has to come first and end the test: after a parse error op may be null and the row lists
    // empty.
    ASSERT_TRUE(ex.error.empty()) << ex.error;
    for (const bool bottom_up : {false, true}) {
        SCOPED_TRACE(bottom_up ? "bottom-up, padded rows" : "top-down, packed rows");
        Buffer source(ex.source, ex.format, bottom_up);
        // An in-place example has no destination rows, and Buffer reads rows[0], so the source's
        // rows stand in. The call then gets a null destination and this buffer is not checked.
        Buffer destination(ex.to_destination ? ex.destination : ex.source, ex.format, bottom_up);
        const int32_t result =
            ex.op->call(source.info(), ex.values.data(), ex.to_destination ? destination.info() : nullptr);
        EXPECT_EQ(result, ex.result);
        EXPECT_TRUE(source.holds(ex.has_source_after ? ex.source_after : ex.source, "source"));
        if (ex.to_destination) {
            EXPECT_TRUE(destination.holds(ex.destination_after, "destination"));
        }
    }
}

std::string test_name(const ::testing::TestParamInfo<Example>& info) {
    std::string page = info.param.page;
    const size_t slash = page.rfind('/');
    if (slash != std::string::npos) page = page.substr(slash + 1);
    if (page.size() > 3 && page.compare(page.size() - 3, 3, ".md") == 0) page.resize(page.size() - 3);
    std::string name;
    for (const char c : page) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_line" + std::to_string(info.param.line);
}

// The examples are read while the tests are being registered, before any runs. That is why the
// parser records errors instead of asserting.
INSTANTIATE_TEST_SUITE_P(Manual, WorkedExample, ::testing::ValuesIn(examples()), test_name);

TEST(Manual, EveryOperationHasAWorkedExampleOnItsPage) {
    // Guards against a page list that was generated almost empty.
    ASSERT_GT(sizeof kPages / sizeof kPages[0], 1u);
    for (const qk::Operation& op : qk::operations()) {
        const std::string page = std::string("docs/operations/") + op.word + ".md";
        int found = 0;
        for (const Example& ex : examples()) {
            // Operations are compared by address, so this depends on find_operation returning
            // pointers to the objects that operations() lists. An example of this operation on
            // another page does not count.
            if (ex.page == page && ex.op == &op) ++found;
        }
        EXPECT_GT(found, 0) << page << " has no worked example of qk_image_" << op.word;
    }
}

}  // namespace
