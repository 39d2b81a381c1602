// Closes message boxes of this process from a second thread, after noting their captions
// and texts. Message boxes are dialogs of class "#32770"; their text is the static
// control with identifier 0xFFFF.
//   BoxCloser    the next box, optionally only one shown by a given thread, with a check
//                that runs while it is up, before OK is pressed
//   BoxRecorder  every box, in order, until stop() (after the call that shows them)
//   find_box, wait_for_box, caption_of, text_of, press_ok  for tests that handle boxes
//                one by one
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qktest {

struct ShownBox {
    std::string caption;
    std::string text;
};

namespace box_detail {

struct Search {
    DWORD thread;  // 0: any thread of this process
    HWND found;
};

inline BOOL CALLBACK visit(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (process == GetCurrentProcessId() && std::string(cls) == "#32770" && IsWindowVisible(window) &&
        (search->thread == 0 || search->thread == thread)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A visible box of this process, shown by `thread` unless that is 0, or nullptr.
inline HWND visible_box(DWORD thread = 0) {
    Search search{thread, nullptr};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace box_detail

// A visible box of this process, shown by `thread` unless that is 0; nullptr if none.
inline HWND find_box(DWORD thread = 0) { return box_detail::visible_box(thread); }
// Waits up to 30 s for such a box.
inline HWND wait_for_box(DWORD thread = 0) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
        if (HWND box = find_box(thread)) return box;
        Sleep(10);
    }
    return nullptr;
}
inline std::string caption_of(HWND box) {
    char buf[512] = {};
    GetWindowTextA(box, buf, sizeof buf);
    return buf;
}
inline std::string text_of(HWND box) {
    char buf[512] = {};
    GetDlgItemTextA(box, 0xFFFF, buf, sizeof buf);
    return buf;
}
inline void press_ok(HWND box) { PostMessageA(box, WM_COMMAND, IDOK, 0); }

namespace box_detail {

// Notes the box's caption and text, then presses OK.
inline ShownBox read_and_close(HWND box) {
    ShownBox shown{caption_of(box), text_of(box)};
    press_ok(box);
    return shown;
}

}  // namespace box_detail

class BoxCloser {
public:
    using WhileUp = std::function<void(HWND box)>;

    BoxCloser() : thread_([this] { run(); }) {}
    explicit BoxCloser(WhileUp while_up, DWORD box_thread = 0)
        : while_up_(std::move(while_up)), box_thread_(box_thread), thread_([this] { run(); }) {}
    ~BoxCloser() { join(); }

    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool closed() const { return closed_; }
    const std::string& caption() const { return shown_.caption; }
    const std::string& text() const { return shown_.text; }

private:
    void run() {
        HWND box = wait_for_box(box_thread_);
        if (box == nullptr) return;
        if (while_up_) while_up_(box);
        shown_ = box_detail::read_and_close(box);
        closed_ = true;
    }

    WhileUp while_up_;
    DWORD box_thread_ = 0;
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
