// The library's one way of talking to a user: a modal box with a caption, a text and an
// OK button. The result is the box's: 1 after OK, 0 when no box could be shown.
#pragma once

#include <cstdint>

namespace qk {

int32_t show_message(const char* caption, const char* text);

}  // namespace qk
