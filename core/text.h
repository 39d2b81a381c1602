// Diagnostic texts: composed piece by piece in the library's one text buffer, then shown
// in a message box. Every text starts at the same place in the buffer, and the buffer
// keeps the last text until the next one overwrites it.
//
//   TextComposer t;                       // the text starts at the current position
//   t.label("Old Width: ").number(640);   // labels and "%ld" numbers, in message order
//   t.show("caption");                    // finish, show (result discarded), reset
#pragma once

#include <cstdint>

namespace qk {

class TextComposer {
public:
    TextComposer();
    TextComposer(const TextComposer&) = delete;
    TextComposer& operator=(const TextComposer&) = delete;

    TextComposer& label(const char* text);
    TextComposer& number(int32_t value);  // signed decimal, "-" for negatives
    void show(const char* caption);

private:
    char* start_;
};

// Writes value as "%ld" does into out (at least 12 bytes) and returns the number of
// characters written, not counting the terminating zero. Platform code supplies it.
int format_number(char* out, int32_t value);

}  // namespace qk
