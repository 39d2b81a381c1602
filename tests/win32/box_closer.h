// Closes message boxes of this process from a second thread, after noting their captions
// and texts. Message boxes are dialogs of class "#32770"; their text is the static
// control with identifier 0xFFFF.
//   BoxCloser    the next box
//   BoxRecorder  every box, in order, until stop() (after the call that shows them)
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qktest {

struct ShownBox {
    std::string caption;
    std::string text;
};

namespace box_detail {

inline BOOL CALLBACK find_box(HWND window, LPARAM found) {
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

// A visible box of this process, or nullptr.
inline HWND visible_box() {
    HWND box = nullptr;
    EnumWindows(find_box, reinterpret_cast<LPARAM>(&box));
    return box;
}

// Notes the box's caption and text, then presses OK.
inline ShownBox read_and_close(HWND box) {
    ShownBox shown;
    char buf[512] = {};
    GetWindowTextA(box, buf, sizeof buf);
    shown.caption = buf;
    buf[0] = '\0';
    GetDlgItemTextA(box, 0xFFFF, buf, sizeof buf);
    shown.text = buf;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return shown;
}

}  // namespace box_detail

class BoxCloser {
public:
    BoxCloser() : thread_([this] { run(); }) {}
    ~BoxCloser() { join(); }

    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool closed() const { return closed_; }
    const std::string& caption() const { return shown_.caption; }
    const std::string& text() const { return shown_.text; }

private:
    void run() {
        for (int attempt = 0; attempt < 3000; ++attempt) {  // 30 s at most
            if (HWND box = box_detail::visible_box()) {
                shown_ = box_detail::read_and_close(box);
                closed_ = true;
                return;
            }
            Sleep(10);
        }
    }

    ShownBox shown_;
    std::atomic<bool> closed_{false};
    std::thread thread_;
};

// Closes every box that appears until stop(). A call shows its boxes one after another,
// each waiting for OK, so once the call has returned every box it showed is recorded.
class BoxRecorder {
public:
    BoxRecorder() : thread_([this] { run(); }) {}
    ~BoxRecorder() { stop(); }

    std::vector<ShownBox> stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        return boxes_;
    }

private:
    void run() {
        HWND last = nullptr;  // closed, but possibly still on screen for a moment
        while (!stopping_) {
            if (last != nullptr && !IsWindow(last)) last = nullptr;
            HWND box = box_detail::visible_box();
            if (box != nullptr && box != last) {
                boxes_.push_back(box_detail::read_and_close(box));
                last = box;
            } else {
                Sleep(5);
            }
        }
    }

    std::vector<ShownBox> boxes_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace qktest
