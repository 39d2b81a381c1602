/*
 * Builds the table that describes each exported operation and lets callers look one up by its
 * word. Small helpers make the parameter records, make_list joins them with the address of the
 * export, and the operation template derives the caller and the argument types from the type of
 * that address. The table is built on first use and is const from then on, so references and
 * pointers into it can be kept.
 */
#include "exports/operations.h"

namespace qk {

namespace {

// The type recorded here tells a caller which member of Value to fill, while the export's
// signature decides which one is read. For an Int32 argument both must be i, so use this only
// where the export takes an int32_t. The three texts are kept as pointers and must outlive the
// list, as literals do.
Parameter integer(const char* name, const char* english, const char* meaning) {
    return {name, Type::Int32, english, meaning};
}
// The counterpart for float arguments, which are read through Value's f member. An integer stored
// in i would have its bits read as a float.
Parameter real(const char* name, const char* english, const char* meaning) {
    return {name, Type::Float32, english, meaning};
}

// Shared by izgib, vpadina and vystup, so a change of name, order or type here reaches all three
// entries.
std::vector<Parameter> angles() {
    return {real("RedAngle", "red", "degrees the red curve reaches at full red (times 0.99947)"),
            real("GreenAngle", "green", "the same for green"), real("BlueAngle", "blue", "the same for blue")};
}

// The shift counts, then an operand per channel.
std::vector<Parameter> shifts_and(Parameter red, Parameter green, Parameter blue) {
    // Position is what binds a value to an argument: values 0 to 2 are the shifts and 3 to 5 the
    // operands. As only the low 5 bits of a count matter, 33 shifts like 1.
    return {integer("RedShift", "red_shift", "bit count for red (its low 5 bits)"),
            integer("GreenShift", "green_shift", "bit count for green"),
            integer("BlueShift", "blue_shift", "bit count for blue"),
            red,
            green,
            blue};
}

std::vector<Parameter> addends() {
    return shifts_and(integer("RedAdd", "red_add", "addend for red, 0-255 scale"),
                      integer("GreenAdd", "green_add", "the same for green"),
                      integer("BlueAdd", "blue_add", "the same for blue"));
}

// Entries stand in ordinal order, so ordinal n is at index n - 1. Each parameter list must follow
// its export's argument order, since call passes values by index and ignores the names.
std::vector<Operation> make_list() {
    std::vector<Operation> list;
    // One slot per entry, so that no push_back has to reallocate and move the entries already
    // built.
    list.reserve(16);
    list.push_back(operation("izgib", 1, "sine_bend",
                             "adds a sine wave to each channel: sin(angle) * H + c, H = 127 (15 in 16-bit)", angles(),
                             "360 360 360", &qk_image_izgib));
    // The nine values go row by row. The demo's rows 0 0 1, 1 0 0 and 0 1 0 rotate the channels:
    // new red is old blue, new green old red, new blue old green.
    list.push_back(operation("lintform", 2, "colour_matrix",
                             "3 x 3 colour matrix; rows make the new red, green and blue; not clamped",
                             {real("Koef11", "k11", "share of the old red in the new red"),
                              real("Koef12", "k12", "share of the old green in the new red"),
                              real("Koef13", "k13", "share of the old blue in the new red"),
                              real("Koef21", "k21", "share of the old red in the new green"),
                              real("Koef22", "k22", "share of the old green in the new green"),
                              real("Koef23", "k23", "share of the old blue in the new green"),
                              real("Koef31", "k31", "share of the old red in the new blue"),
                              real("Koef32", "k32", "share of the old green in the new blue"),
                              real("Koef33", "k33", "share of the old blue in the new blue")},
                             "0 0 1 1 0 0 0 1 0", &qk_image_lintform));
    // The demo weights add up to 1, so white stays white and a grey pixel keeps its level.
    list.push_back(operation("monochrome", 3, "grey", "weighted grey, rounded half to even, clamped at the top",
                             {real("RedKoef", "red", "weight of red"), real("GreenKoef", "green", "weight of green"),
                              real("BlueKoef", "blue", "weight of blue")},
                             "0.299 0.587 0.114", &qk_image_monochrome));
    list.push_back(operation("multiply", 4, "multiply", "each channel times a factor, rounded and clamped",
                             {real("RedKoef", "red", "factor for red"), real("GreenKoef", "green", "factor for green"),
                              real("BlueKoef", "blue", "factor for blue")},
                             "1.3 1 0.6", &qk_image_multiply));
    list.push_back(
        operation("not", 5, "invert", "bitwise complement of every byte of every pixel", {}, "", &qk_image_not));
    list.push_back(operation("porog", 6, "threshold", "per-channel threshold: full at or above, 0 below",
                             {integer("RedThreshold", "red", "threshold of red, 0-255 scale"),
                              integer("GreenThreshold", "green", "threshold of green, 0-255 scale"),
                              integer("BlueThreshold", "blue", "threshold of blue, 0-255 scale")},
                             "128 128 128", &qk_image_porog));
    list.push_back(operation("quadrat", 7, "circle_darken", "quarter-circle tone curve below the diagonal", {}, "",
                             &qk_image_quadrat));
    list.push_back(operation("quadrat2", 8, "circle_lighten", "quarter-circle tone curve above the diagonal", {}, "",
                             &qk_image_quadrat2));
    list.push_back(operation("reduce", 9, "reduce", "each channel down to a multiple of its step",
                             {integer("RedStep", "red", "step for red, 0-255 scale"),
                              integer("GreenStep", "green", "step for green, 0-255 scale"),
                              integer("BlueStep", "blue", "step for blue, 0-255 scale")},
                             "64 64 64", &qk_image_reduce));
    // Debug follows the destination in the export, but records take no slot in values, so it is
    // values[4]. The final true sets resizes, which marks parameters 2 and 3 (counted from 0) as
    // the result's size, 320 x 240 in the demo.
    list.push_back(
        operation("scale", 10, "scale", "nearest-neighbour scaling of the top-left rectangle",
                  {integer("OldWidth", "old_width", "width of the source rectangle; below 1: the source's"),
                   integer("OldHeight", "old_height", "height of the source rectangle; below 1: the source's"),
                   integer("NewWidth", "new_width", "width of the result; below 1: the destination's"),
                   integer("NewHeight", "new_height", "height of the result; below 1: the destination's"),
                   integer("Debug", "debug", "1 shows the diagnostic messages")},
                  "0 0 320 240 0", &qk_image_scale, true));
    // With the demo a channel of 100 becomes 200 - 128 = 72, and one of 200 gives 272 and is
    // clamped to 255.
    list.push_back(operation("shl_add", 11, "shift_left_add", "(c << shift) + add, clamped", addends(),
                             "1 1 1 -128 -128 -128", &qk_image_shl_add));
    // The result is not clamped, so the demo stays in range by its numbers: 0 gives 64 and 255
    // gives 127 + 64 = 191.
    list.push_back(operation("shr_add", 12, "shift_right_add", "(c >> shift) + add, not clamped", addends(),
                             "1 1 1 64 64 64", &qk_image_shr_add));
    // Shift and factor work as a pair in the demo: 255 >> 6 is 3, and 3 * 85 is 255, so four
    // levels (0, 85, 170, 255) span the whole range without overflowing.
    list.push_back(operation("shr_multiply", 13, "shift_right_multiply", "(c >> shift) * koef, not clamped",
                             shifts_and(integer("RedKoef", "red_factor", "integer multiplier for red"),
                                        integer("GreenKoef", "green_factor", "the same for green"),
                                        integer("BlueKoef", "blue_factor", "the same for blue")),
                             "6 6 6 85 85 85", &qk_image_shr_multiply));
    list.push_back(operation("vpadina", 14, "sine_dip", "sine curve dipping from the top: (1 - sin(angle)) * M",
                             angles(), "90 90 90", &qk_image_vpadina));
    list.push_back(operation("vystup", 15, "sine_bump", "sine curve rising from 0: sin(angle) * M", angles(),
                             "180 180 180", &qk_image_vystup));
    // The one entry that mixes types: six integers, then a float, so a caller must fill f rather
    // than i for the seventh value.
    list.push_back(operation("zamena", 16, "replace_colour",
                             "replaces a colour within a tolerance, blending toward the new colour",
                             {integer("SearchRed", "search_red", "red of the colour searched, 0-255 scale"),
                              integer("SearchGreen", "search_green", "green of the colour searched"),
                              integer("SearchBlue", "search_blue", "blue of the colour searched"),
                              integer("NewRed", "new_red", "red of the new colour, 0-255 scale"),
                              integer("NewGreen", "new_green", "green of the new colour"),
                              integer("NewBlue", "new_blue", "blue of the new colour"),
                              real("Tolerance", "tolerance", "largest distance still replaced, 0-255 scale")},
                             "255 0 0 0 160 255 200", &qk_image_zamena));
    return list;
}

}  // namespace

const std::vector<Operation>& operations() {
    // Initialised by the first call. Threads that arrive meanwhile wait until the list is
    // complete, and later calls return the same object.
    static const std::vector<Operation> list = make_list();
    return list;
}

// Matches the export's word exactly, including case, and not the English name: "porog" is found,
// "threshold" is not. The result points into the shared list, so the caller must not free it.
const Operation* find_operation(const std::string& word) {
    for (const Operation& op : operations())
        if (word == op.word) return &op;
    // An unknown or empty word ends here, so callers must check for null before using the entry.
    return nullptr;
}

}  // namespace qk
