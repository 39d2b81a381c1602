// POSIX stand-ins for the Win32 facilities.
//
// The message box: there is no windowing system to ask, so the box goes to standard
// error, the caption on one line, then the text with its carriage returns shown as line
// breaks. Nobody has to press OK, so the result is that of OK; a box that could not be
// written was not shown, and its result is 0.
#include <cstdio>
#include <mutex>

#include "message.h"
#include "text.h"

namespace qk {
namespace {

std::mutex text_lock;

}  // namespace

int32_t show_message(const char* caption, const char* text) {
    std::FILE* out = stderr;
    flockfile(out);
    clearerr(out);
    std::fputs(caption, out);
    std::putc('\n', out);
    for (const char* c = text; *c != '\0'; ++c) std::putc(*c == '\r' ? '\n' : *c, out);
    std::putc('\n', out);
    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    funlockfile(out);
    return written ? 1 : 0;
}

int format_number(char* out, int32_t value) {
    return std::snprintf(out, 12, "%ld", static_cast<long>(value));
}

void lock_texts() { text_lock.lock(); }
void unlock_texts() { text_lock.unlock(); }

}  // namespace qk
