// A window in a process of its own that takes the foreground, for the tests of boxes
// shown while another process holds it. Quits when its window is closed, or after a
// minute in case nobody does.
#include <windows.h>

namespace {

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY || message == WM_TIMER) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

}  // namespace

int main() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "qktest_foreground";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "foreground", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 200,
                                  120, nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) return 1;
    SetForegroundWindow(window);
    SetTimer(window, 1, 60000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
