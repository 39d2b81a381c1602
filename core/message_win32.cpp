// Win32 message box.
#include <windows.h>

#include "message.h"

namespace qk {

int32_t show_message(const char* caption, const char* text) {
    return MessageBoxA(nullptr, text, caption, MB_OK);
}

}  // namespace qk
