// POSIX stand-ins for the Win32 facilities.
//
// The message box: there is no windowing system to ask, so the box goes to standard
// error, the caption on one line, then the text with its carriage returns shown as line
// breaks. Nobody has to press OK, so the result is that of OK.
#include <cstdio>

#include "message.h"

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

}  // namespace qk
