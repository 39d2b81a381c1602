// POSIX stand-ins for the Win32 facilities.
//
// The message box: there is no windowing system to ask, so the box goes to standard
// error, the caption on one line, then the text with its carriage returns shown as line
// breaks. Nobody has to press OK, so the result is that of OK.
#include <cstdio>

#include "message.h"
#include "text.h"

namespace qk {

int32_t show_message(const char* caption, const char* text) {
    std::FILE* out = stderr;
    flockfile(out);
    std::fputs(caption, out);
    std::putc('\n', out);
    for (const char* c = text; *c != '\0'; ++c) std::putc(*c == '\r' ? '\n' : *c, out);
    std::putc('\n', out);
    std::fflush(out);
    funlockfile(out);
    return 1;
}

int format_number(char* out, int32_t value) {
    return std::snprintf(out, 12, "%ld", static_cast<long>(value));
}

}  // namespace qk
