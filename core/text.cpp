#include "core/text.h"

#include <cstring>

#include "core/message.h"

namespace qk {
namespace {

constexpr int kTextBufferSize = 64000;
char text_buffer[kTextBufferSize];
char* text_position = text_buffer;

}  // namespace

TextComposer::TextComposer() : start_(text_position) { *text_position = '\0'; }

// Each piece is copied with its terminating zero; the position stays on that zero so the
// next piece overwrites it. The longest text is under 200 bytes.
TextComposer& TextComposer::label(const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(text_position, text, n + 1);
    text_position += n;
    return *this;
}

TextComposer& TextComposer::number(int32_t value) {
    text_position += format_number(text_position, value);
    return *this;
}

void TextComposer::show(const char* caption) {
    ++text_position;  // past the terminating zero: the text is finished
    show_message(caption, start_);
    text_position = start_;
}

}  // namespace qk
