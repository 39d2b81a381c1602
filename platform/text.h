// Diagnostic texts: composed piece by piece in the library's one text buffer, then shown
// in a message box. A text starts at the buffer's start, or after the texts whose boxes
// are still up (on other threads), and the buffer keeps the last text until the next one
// overwrites it.
//
//   TextComposer t;                       // the text starts at the current position
//   t.label("Old Width: ").number(640);   // labels and "%ld" numbers, in message order
//   t.show("caption");                    // finish, show (result discarded), reset
//
// A composer holds the buffer from its first piece until show, so texts of two threads
// never interleave; the box itself is shown with nothing held. One composer per thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qk {

class TextComposer {
public:
    TextComposer();
    ~TextComposer();
    TextComposer(const TextComposer&) = delete;
    TextComposer& operator=(const TextComposer&) = delete;

    TextComposer& label(const char* text);
    TextComposer& number(int32_t value);  // signed decimal, "-" for negatives
    void show(const char* caption);

private:
    void begin();
    void append(const char* piece, size_t length);

    char* start_ = nullptr;
    bool composing_ = false;
};

inline constexpr size_t kTextBufferSize = 64000;

// Hands the composer the buffer that texts are composed in (kTextBufferSize bytes at
// least, zero-filled), or with nullptr goes back to the library's static one, which also
// serves until a buffer is handed over. No box may be up while it changes.
void use_text_buffer(char* buffer, size_t size);

// Platform code supplies these.
//
// Writes value as "%ld" does into out (at least 12 bytes) and returns the number of
// characters written, not counting the terminating zero.
int format_number(char* out, int32_t value);
// The lock over the text buffer and its position.
void lock_texts();
void unlock_texts();

}  // namespace qk
