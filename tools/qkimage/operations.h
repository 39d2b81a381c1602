// The table of operations the tool offers: each export of this build, its parameters in
// the export's order, and the parameters the demo shows it with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qkimage.h"

namespace qktool {

enum class Kind { Int, Float };

struct Parameter {
    const char* name;
    Kind kind;
    const char* meaning;
};

union Value {
    int32_t i;
    float f;
};

struct Operation {
    const char* word;  // the export is qk_image_<word>
    const char* summary;
    std::vector<Parameter> parameters;
    // Calls the export with source, the parsed parameters and destination (scale's
    // debug flag is its last parameter).
    int32_t (*call)(const BufferInfo* source, const Value* values, const BufferInfo* destination);
    const char* demo;  // parameters for the demo gallery, as typed
    // Scaling makes a picture of its own size: parameters 2 and 3 (NewWidth, NewHeight).
    bool resizes = false;
};

// The operations this build has, in the order of the export table.
const std::vector<Operation>& operations();
const Operation* find_operation(const std::string& word);
// True when `word` names one of the sixteen exports, present in this build or not.
bool is_export_word(const std::string& word);

}  // namespace qktool
