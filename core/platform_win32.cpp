// Win32 facilities: the message box and number formatting. This is the only file that
// includes <windows.h>.
#include <windows.h>

#include "message.h"
#include "text.h"

namespace qk {

int32_t show_message(const char* caption, const char* text) {
    return MessageBoxA(nullptr, text, caption, MB_OK);
}

int format_number(char* out, int32_t value) {
    long v = value;
    return wvsprintfA(out, "%ld", reinterpret_cast<va_list>(&v));
}

}  // namespace qk
