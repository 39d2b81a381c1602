#include "platform/text.h"

#include <cstring>

#include "platform/message.h"

namespace qk {
namespace {

// Where texts go when the platform has handed over no buffer, or could not make one.
char static_buffer[kTextBufferSize];

struct TextBuffer {
    char* begin = static_buffer;
    char* end = static_buffer + kTextBufferSize;
    char* position = static_buffer;  // where the next piece is written
    int shown = 0;                   // finished texts whose box is not yet closed
};
TextBuffer texts;

}  // namespace

void use_text_buffer(char* buffer, size_t size) {
    lock_texts();
    if (buffer == nullptr) {
        buffer = static_buffer;
        size = kTextBufferSize;
    }
    texts.begin = texts.position = buffer;
    texts.end = buffer + size;
    texts.shown = 0;
    unlock_texts();
}

TextComposer::TextComposer() { begin(); }

TextComposer::~TextComposer() {
    if (composing_) {  // never shown: give the space back
        texts.position = start_;
        unlock_texts();
    }
}

void TextComposer::begin() {
    lock_texts();
    composing_ = true;
    start_ = texts.position;
    *start_ = '\0';
}

// Each piece is copied with its terminating zero; the position stays on that zero so the
// next piece overwrites it. The longest text is under 200 bytes; a longer one is cut so
// that it, the finishing step and the next text's zero stay inside the buffer.
void TextComposer::append(const char* piece, size_t length) {
    if (!composing_) begin();
    const size_t room = static_cast<size_t>(texts.end - texts.position);
    if (length + 2 > room) length = room >= 2 ? room - 2 : 0;
    std::memcpy(texts.position, piece, length);
    texts.position += length;
    *texts.position = '\0';
}

TextComposer& TextComposer::label(const char* text) {
    append(text, std::strlen(text));
    return *this;
}

TextComposer& TextComposer::number(int32_t value) {
    char digits[12];
    append(digits, static_cast<size_t>(format_number(digits, value)));
    return *this;
}

// The finished text stays reserved while its box is up, so a text composed on another
// thread meanwhile goes after it. Then the position goes back to where this text
// started, or to the buffer's start once no box is up at all.
void TextComposer::show(const char* caption) {
    if (!composing_) begin();
    if (texts.position + 1 < texts.end) ++texts.position;  // past the terminating zero
    char* const finish = texts.position;
    ++texts.shown;
    composing_ = false;
    unlock_texts();

    show_message(caption, start_);

    lock_texts();
    if (texts.position == finish) texts.position = start_;
    if (--texts.shown == 0) texts.position = texts.begin;
    unlock_texts();
}

}  // namespace qk
