// One entry per export, each compiled only when this build has the operation, so an
// operation joins the tool as soon as it joins the library.
#include "operations.h"

#include <algorithm>
#include <array>

namespace qktool {

namespace {

constexpr Parameter integer(const char* name, const char* meaning) { return {name, Kind::Int, meaning}; }
constexpr Parameter real(const char* name, const char* meaning) { return {name, Kind::Float, meaning}; }

// Shared by izgib, vpadina and vystup, whose lambdas read v[0].f to v[2].f in this red, green,
// blue order. A build with none of the three leaves it uncalled, hence maybe_unused.
[[maybe_unused]] std::vector<Parameter> angles() {
    return {real("RedAngle", "angle in degrees the red curve reaches at full red"),
            real("GreenAngle", "the same for green"), real("BlueAngle", "the same for blue")};
}

// The three shifts always come first, then the three operands, so the callers' lambdas pass v[0]
// to v[2] as shifts and v[3] to v[5] as addends or multipliers. Only the operand names and the
// meaning of the first one differ between callers.
[[maybe_unused]] std::vector<Parameter> shifts_and(const char* red, const char* green, const char* blue,
                                                   const char* meaning) {
    return {integer("RedShift", "bit count for red"), integer("GreenShift", "bit count for green"),
            integer("BlueShift", "bit count for blue"), integer(red, meaning),
            integer(green, "the same for green"), integer(blue, "the same for blue")};
}

// Lists the words whatever the QK_HAS_ macros say, unlike the table below. The array size must
// follow the list: with fewer words than the size, the tail would be null pointers, which
// is_export_word cannot compare with a string.
constexpr std::array<const char*, 16> kExportWords = {
    "izgib", "lintform", "monochrome", "multiply", "not", "porog", "quadrat", "quadrat2",
    "reduce", "scale", "shl_add", "shr_add", "shr_multiply", "vpadina", "vystup", "zamena"};

// Parameters are matched by position alone: the nth one in an entry's list is v[n] in its lambda,
// so reordering a list means reordering the call too. The string after the lambda holds one value
// per parameter in that same order, and is empty for an entry without parameters.
std::vector<Operation> build_table() {
    std::vector<Operation> table;
#ifdef QK_HAS_izgib
    table.push_back({"izgib", "adds a sine wave to each channel: sin(angle) * H + c, H = 127 (15 in 16-bit)",
                     angles(),
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_izgib(s, v[0].f, v[1].f, v[2].f, d);
                     },
                     "360 360 360"});
#endif
#ifdef QK_HAS_lintform
    // The sample values have a single 1 in each row, so they only swap channels: new red is old
    // blue, new green is old red, new blue is old green. (200, 100, 50) becomes (50, 200, 100),
    // and nothing can leave the range although the result is not clamped.
    table.push_back({"lintform", "3 x 3 colour matrix; rows make the new red, green and blue; not clamped",
                     {real("Koef11", "share of the old red in the new red"),
                      real("Koef12", "share of the old green in the new red"),
                      real("Koef13", "share of the old blue in the new red"),
                      real("Koef21", "share of the old red in the new green"),
                      real("Koef22", "share of the old green in the new green"),
                      real("Koef23", "share of the old blue in the new green"),
                      real("Koef31", "share of the old red in the new blue"),
                      real("Koef32", "share of the old green in the new blue"),
                      real("Koef33", "share of the old blue in the new blue")},
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_lintform(s, v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f,
                                                  v[6].f, v[7].f, v[8].f, d);
                     },
                     "0 0 1 1 0 0 0 1 0"});
#endif
#ifdef QK_HAS_monochrome
    // The sample weights add up to 1, so white stays white; pure red 255 gives 76.245, rounded to
    // 76.
    table.push_back({"monochrome", "weighted grey, rounded half to even, clamped at the top",
                     {real("RedKoef", "weight of red"), real("GreenKoef", "weight of green"),
                      real("BlueKoef", "weight of blue")},
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_monochrome(s, v[0].f, v[1].f, v[2].f, d);
                     },
                     "0.299 0.587 0.114"});
#endif
#ifdef QK_HAS_multiply
    // With the sample factors a level of 200 becomes 260 in red, clamped to 255, stays 200 in
    // green and becomes 120 in blue.
    table.push_back({"multiply", "each channel times a factor, rounded and clamped",
                     {real("RedKoef", "factor for red"), real("GreenKoef", "factor for green"),
                      real("BlueKoef", "factor for blue")},
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_multiply(s, v[0].f, v[1].f, v[2].f, d);
                     },
                     "1.3 1 0.6"});
#endif
#ifdef QK_HAS_not
    // The lambda still takes the Value pointer, unnamed and unread, because every entry's call has
    // the same signature.
    table.push_back({"not", "bitwise complement of every byte of every pixel", {},
                     [](const BufferInfo* s, const Value*, const BufferInfo* d) { return qk_image_not(s, d); },
                     ""});
#endif
#ifdef QK_HAS_porog
    table.push_back({"porog", "per-channel threshold: full at or above, 0 below",
                     {integer("RedThreshold", "threshold of red, 0-255 scale"),
                      integer("GreenThreshold", "threshold of green, 0-255 scale"),
                      integer("BlueThreshold", "threshold of blue, 0-255 scale")},
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_porog(s, v[0].i, v[1].i, v[2].i, d);
                     },
                     "128 128 128"});
#endif
#ifdef QK_HAS_quadrat
    table.push_back({"quadrat", "quarter-circle tone curve below the diagonal", {},
                     [](const BufferInfo* s, const Value*, const BufferInfo* d) { return qk_image_quadrat(s, d); },
                     ""});
#endif
#ifdef QK_HAS_quadrat2
    table.push_back({"quadrat2", "quarter-circle tone curve above the diagonal", {},
                     [](const BufferInfo* s, const Value*, const BufferInfo* d) { return qk_image_quadrat2(s, d); },
                     ""});
#endif
#ifdef QK_HAS_reduce
    // With a step of 64 a level of 200 goes down to 192, and so does 255, which leaves the four
    // levels 0, 64, 128 and 192.
    table.push_back({"reduce", "each channel down to a multiple of its step",
                     {integer("RedStep", "step for red, 0-255 scale"),
                      integer("GreenStep", "step for green, 0-255 scale"),
                      integer("BlueStep", "step for blue, 0-255 scale")},
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_reduce(s, v[0].i, v[1].i, v[2].i, d);
                     },
                     "64 64 64"});
#endif
#ifdef QK_HAS_scale
    // The one entry that sets the trailing flag, since its destination may differ in size from its
    // source. The sample takes the whole picture (0 0) to 320 x 240 with the messages off.
    table.push_back({"scale", "nearest-neighbour scaling of the top-left rectangle; OUTPUT has the new size",
                     {integer("OldWidth", "width of the source rectangle; 0 or less: the picture's"),
                      integer("OldHeight", "height of the source rectangle; 0 or less: the picture's"),
                      integer("NewWidth", "width of OUTPUT; 0 or less: the picture's"),
                      integer("NewHeight", "height of OUTPUT; 0 or less: the picture's"),
                      integer("Debug", "1 shows the diagnostic messages (on standard error)")},
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         // The destination comes before the last parameter here, not at the end as
                         // in the other calls.
                         return qk_image_scale(s, v[0].i, v[1].i, v[2].i, v[3].i, d, v[4].i);
                     },
                     "0 0 320 240 0", true});
#endif
#ifdef QK_HAS_shl_add
    // The sample doubles the contrast around the middle: 128 gives 256 - 128 = 128, 100 gives 72,
    // 64 gives 0, and 192 gives 256, clamped to 255.
    table.push_back({"shl_add", "(c << shift) + add, clamped",
                     shifts_and("RedAdd", "GreenAdd", "BlueAdd", "addend for red, 0-255 scale"),
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_shl_add(s, v[0].i, v[1].i, v[2].i, v[3].i, v[4].i, v[5].i, d);
                     },
                     "1 1 1 -128 -128 -128"});
#endif
#ifdef QK_HAS_shr_add
    // The sample stays in range without a clamp: 0 gives 64 and 255 gives 127 + 64 = 191.
    table.push_back({"shr_add", "(c >> shift) + add, not clamped",
                     shifts_and("RedAdd", "GreenAdd", "BlueAdd", "addend for red, 0-255 scale"),
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_shr_add(s, v[0].i, v[1].i, v[2].i, v[3].i, v[4].i, v[5].i, d);
                     },
                     "1 1 1 64 64 64"});
#endif
#ifdef QK_HAS_shr_multiply
    // A shift of 6 leaves 0 to 3, and 3 * 85 is exactly 255, so the sample makes four even levels
    // without overflow: 100 gives 1 * 85 = 85, 200 gives 3 * 85 = 255.
    table.push_back({"shr_multiply", "(c >> shift) * koef, not clamped",
                     shifts_and("RedKoef", "GreenKoef", "BlueKoef", "multiplier for red"),
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_shr_multiply(s, v[0].i, v[1].i, v[2].i, v[3].i, v[4].i, v[5].i, d);
                     },
                     "6 6 6 85 85 85"});
#endif
#ifdef QK_HAS_vpadina
    // At 90 degrees the sample runs from M at level 0, where the sine is 0, down to 0 at the full
    // level, where it is 1.
    table.push_back({"vpadina", "falling sine curve: (1 - sin(angle)) * M", angles(),
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_vpadina(s, v[0].f, v[1].f, v[2].f, d);
                     },
                     "90 90 90"});
#endif
#ifdef QK_HAS_vystup
    // At 180 degrees the sine is 0 at both ends, so the sample turns black and full level alike to
    // 0, with the peak where the angle passes 90.
    table.push_back({"vystup", "rising sine curve: sin(angle) * M", angles(),
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_vystup(s, v[0].f, v[1].f, v[2].f, d);
                     },
                     "180 180 180"});
#endif
#ifdef QK_HAS_zamena
    // The only entry that mixes kinds: six integers read through .i, then the tolerance through
    // .f. The sample looks for pure red (255, 0, 0) and moves it toward (0, 160, 255).
    table.push_back({"zamena", "replaces a colour within a tolerance, blending toward the new colour",
                     {integer("SearchRed", "red of the colour searched, 0-255 scale"),
                      integer("SearchGreen", "green of the colour searched"),
                      integer("SearchBlue", "blue of the colour searched"),
                      integer("NewRed", "red of the new colour, 0-255 scale"),
                      integer("NewGreen", "green of the new colour"), integer("NewBlue", "blue of the new colour"),
                      real("Tolerance", "largest distance still replaced, 0-255 scale")},
                     [](const BufferInfo* s, const Value* v, const BufferInfo* d) {
                         return qk_image_zamena(s, v[0].i, v[1].i, v[2].i, v[3].i, v[4].i, v[5].i, v[6].f, d);
                     },
                     "255 0 0 0 160 255 200"});
#endif
    return table;
}

}  // namespace

// The table is built on the first call and never changes afterwards, so references and pointers
// into it stay valid while the program runs. It is empty when no QK_HAS_ macro is defined.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> table = build_table();
    return table;
}

// The match is exact, case included. The result points into the static table, so the caller must
// not free it; null means that this build has no such operation, and is_export_word then tells a
// known word from a mistyped one.
const Operation* find_operation(const std::string& word) {
    for (const auto& op : operations()) {
        if (word == op.word) return &op;
    }
    return nullptr;
}

// True also for an operation this build was compiled without. The comparison is by text, not by
// pointer, because the word searched for is a std::string.
bool is_export_word(const std::string& word) {
    return std::find(kExportWords.begin(), kExportWords.end(), word) != kExportWords.end();
}

}  // namespace qktool
