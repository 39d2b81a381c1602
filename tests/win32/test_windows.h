// Real top-level windows for the message-box tests: windows of the calling thread that
// log every change of their enabled state, a window of another process that holds the
// foreground, and a thread with a window of its own that shows a box.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "win32/box_closer.h"

namespace qktest {

// Handles the messages that are waiting for this thread's windows.
inline void pump_messages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// A top-level window of the calling thread, shown without activation unless hidden.
// It must be destroyed on the thread that made it.
class TopWindow {
public:
    explicit TopWindow(bool visible = true) {
        static const ATOM cls = [] {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = procedure;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "qktest_window";
            return RegisterClassA(&wc);
        }();
        window_ = CreateWindowExA(0, MAKEINTATOM(cls), "qktest", WS_OVERLAPPEDWINDOW, 10, 10, 200, 120, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (visible) ShowWindow(window_, SW_SHOWNOACTIVATE);
        pump_messages();
    }
    ~TopWindow() {
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    TopWindow(const TopWindow&) = delete;
    TopWindow& operator=(const TopWindow&) = delete;

    HWND handle() const { return window_; }
    bool enabled() const { return IsWindowEnabled(window_) != FALSE; }
    // Every change of the enabled state the window was told of: true for enabled.
    const std::vector<bool>& changes() const { return changes_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_ENABLE) {
            if (auto* self = reinterpret_cast<TopWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA)))
                self->changes_.push_back(w != FALSE);
        }
        return DefWindowProcA(window, message, w, l);
    }

    HWND window_ = nullptr;
    std::vector<bool> changes_;
};

// Makes window the foreground window and waits until it is; false if it never became so.
inline bool make_foreground(HWND window) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (GetForegroundWindow() == window) return true;
        SetForegroundWindow(window);
        pump_messages();
        Sleep(10);
    }
    return GetForegroundWindow() == window;
}

// A window of a helper process that takes the foreground (qkimage_foreground_helper.exe,
// beside this program). The helper quits when its window is closed.
class ForeignForeground {
public:
    ForeignForeground() {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        const std::string self = path;
        std::string command(1, '"');
        command.append(self, 0, self.find_last_of("\\/") + 1);
        command.append("qkimage_foreground_helper.exe\"");
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process_))
            return;
        for (int attempt = 0; attempt < 3000 && window_ == nullptr; ++attempt) {
            EnumWindows(find_helper_window, reinterpret_cast<LPARAM>(this));
            if (window_ == nullptr) Sleep(10);
        }
    }
    ~ForeignForeground() {
        if (window_ != nullptr) PostMessageA(window_, WM_CLOSE, 0, 0);
        if (process_.hProcess != nullptr) {
            if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }
    ForeignForeground(const ForeignForeground&) = delete;
    ForeignForeground& operator=(const ForeignForeground&) = delete;

    HWND window() const { return window_; }
    // Makes the helper's window the foreground window (again) and waits until it stays
    // so: a box that has just come up may still take the foreground for itself.
    bool holds_foreground() const {
        if (window_ == nullptr) return false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!make_foreground(window_)) return false;
            Sleep(100);
            pump_messages();
            if (GetForegroundWindow() == window_) return true;
        }
        return false;
    }

private:
    static BOOL CALLBACK find_helper_window(HWND window, LPARAM param) {
        auto* self = reinterpret_cast<ForeignForeground*>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == self->process_.dwProcessId && IsWindowVisible(window)) {
            self->window_ = window;
            return FALSE;
        }
        return TRUE;
    }

    PROCESS_INFORMATION process_ = {};
    HWND window_ = nullptr;
};

// A thread with a visible window of its own that shows a box, then keeps its window,
// pumping its messages, until it is destroyed.
class BoxThread {
public:
    explicit BoxThread(std::function<int32_t()> show) : show_(std::move(show)), thread_([this] { run(); }) {
        while (id_ == 0) Sleep(1);
    }
    ~BoxThread() {
        // A test that stopped early leaves the box up: close it, or the join never ends.
        for (int attempt = 0; attempt < 3000 && !done_; ++attempt) {
            if (HWND box = find_box(id_)) press_ok(box);
            Sleep(10);
        }
        finish_ = true;
        thread_.join();
    }
    DWORD id() const { return id_; }
    HWND window() const { return window_; }
    bool done() const { return done_; }
    int32_t result() const { return result_; }
    void wait_done() const {
        for (int attempt = 0; attempt < 3000 && !done_; ++attempt) Sleep(10);
    }

private:
    void run() {
        TopWindow own;
        window_ = own.handle();
        id_ = GetCurrentThreadId();
        result_ = show_();
        done_ = true;
        while (!finish_) {
            pump_messages();
            Sleep(5);
        }
    }
    std::function<int32_t()> show_;
    std::atomic<DWORD> id_{0};
    std::atomic<HWND> window_{nullptr};
    std::atomic<int32_t> result_{-1};
    std::atomic<bool> done_{false}, finish_{false};
    std::thread thread_;
};

}  // namespace qktest
