// Closes the next message box of this process from a second thread, after noting its
// caption and text. Message boxes are dialogs of class "#32770"; their text is the
// static control with identifier 0xFFFF.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace qktest {

class BoxCloser {
public:
    BoxCloser() : thread_([this] { run(); }) {}
    ~BoxCloser() { join(); }

    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool closed() const { return closed_; }
    const std::string& caption() const { return caption_; }
    const std::string& text() const { return text_; }

private:
    static BOOL CALLBACK find_box(HWND window, LPARAM found) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char cls[16] = {};
        GetClassNameA(window, cls, sizeof cls);
        if (process == GetCurrentProcessId() && std::string(cls) == "#32770" &&
            IsWindowVisible(window)) {
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        }
        return TRUE;
    }

    void run() {
        for (int attempt = 0; attempt < 3000; ++attempt) {  // 30 s at most
            HWND box = nullptr;
            EnumWindows(find_box, reinterpret_cast<LPARAM>(&box));
            if (box != nullptr) {
                char buf[512] = {};
                GetWindowTextA(box, buf, sizeof buf);
                caption_ = buf;
                buf[0] = '\0';
                GetDlgItemTextA(box, 0xFFFF, buf, sizeof buf);
                text_ = buf;
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                closed_ = true;
                return;
            }
            Sleep(10);
        }
    }

    std::string caption_;
    std::string text_;
    std::atomic<bool> closed_{false};
    std::thread thread_;
};

}  // namespace qktest
