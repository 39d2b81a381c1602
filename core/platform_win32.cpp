// Win32 facilities: the message box. This is the only file that includes <windows.h>.
#include <windows.h>

#include "message.h"

namespace qk {

int32_t show_message(const char* caption, const char* text) {
    return MessageBoxA(nullptr, text, caption, MB_OK);
}

}  // namespace qk
