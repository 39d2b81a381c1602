// The library's life in a process, against its own objects and against the DLL: what
// process attach makes and detach destroys, boxes that still work when attach could not
// make everything, texts of two threads shown at once, and the DLL loaded, used on
// several threads and unloaded with its workers alive.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/lifetime.h"
#include "platform/message.h"
#include "platform/text.h"
#include "float_control.h"
#include "qkimage.h"
#include "win32/box_closer.h"
#include "win32/test_windows.h"

namespace qk {
namespace {

using qktest::BoxCloser;
using qktest::BoxThread;
using qktest::caption_of;
using qktest::ForeignForeground;
using qktest::press_ok;
using qktest::text_of;
using qktest::TopWindow;
using qktest::wait_for_box;

// More than the process can commit at once: the heap or block cannot be made. A 64-bit
// process has 128 TiB of address space for itself.
constexpr size_t kImpossible = sizeof(size_t) == 4 ? size_t{0x7FFF0000} : SIZE_MAX >> 16;

struct LoadCase {
    const char* name;
    LoadSizes sizes;
    DWORD heaps;          // how many of the two heaps exist
    bool windows_listed;  // whether the window-list heap exists
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadFailure : public ::testing::TestWithParam<LoadCase> {};

// Whatever attach could not make, a box still shows with its text and OK yields 1, and
// no window stays disabled. Without the list heap no window is disabled at all.
TEST_P(LoadFailure, BoxesStillShowAndNoWindowStaysDisabled) {
    const LoadCase& c = GetParam();
    if (c.heaps < 2) {
        // 64-bit Wine makes a heap of any initial size (it caps the reservation at 4 GiB
        // and commits lazily), so no heap can be refused there.
        if (HANDLE probe = HeapCreate(0, kImpossible, 0)) {
            HeapDestroy(probe);
            GTEST_SKIP() << "HeapCreate makes a heap of any initial size on this system";
        }
    }
    const DWORD heaps_before = GetProcessHeaps(0, nullptr);
    attach_process(c.sizes);
    EXPECT_EQ(GetProcessHeaps(0, nullptr), heaps_before + c.heaps);
    {
        ForeignForeground foreground;
        TopWindow window;
        ASSERT_TRUE(foreground.holds_foreground()) << "the helper's window never became the foreground";
        bool enabled_during = !c.windows_listed;
        BoxCloser plain([&](HWND) { enabled_during = window.enabled(); });
        EXPECT_EQ(show_message("Caption", "plain text"), IDOK);
        plain.join();
        ASSERT_TRUE(plain.closed()) << "no message box appeared";
        EXPECT_EQ(plain.text(), "plain text");
        EXPECT_EQ(enabled_during, !c.windows_listed);
        EXPECT_TRUE(window.enabled());

        BoxCloser composed;
        TextComposer t;
        t.label("Width: ").number(-5).label("\rHeight: ").number(7);
        t.show("Composed");
        composed.join();
        ASSERT_TRUE(composed.closed()) << "no message box appeared";
        EXPECT_EQ(composed.caption(), "Composed");
        EXPECT_EQ(composed.text(), "Width: -5\rHeight: 7");
        EXPECT_TRUE(window.enabled());
        EXPECT_EQ(disabled_window_count(), 0);
    }
    detach_process();
    EXPECT_EQ(GetProcessHeaps(0, nullptr), heaps_before);
}

INSTANTIATE_TEST_SUITE_P(Attach, LoadFailure,
                         ::testing::Values(LoadCase{"everything", {}, 2, true},
                                           LoadCase{"no_text_heap", {kImpossible, 1024, 64000}, 1, true},
                                           LoadCase{"no_text_buffer", {4000, 1024, kImpossible}, 2, true},
                                           LoadCase{"no_list_heap", {4000, kImpossible, 64000}, 1, false},
                                           LoadCase{"no_heap_at_all", {kImpossible, kImpossible, 64000}, 0, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// Two threads compose and show texts at once: each box shows its own text, the second
// box comes up while the first is up (nothing is held meanwhile), and the list holds
// one entry per disabled window until its box closes.
TEST(Lifetime, TwoThreadsShowTheirOwnTextsAtOnce) {
    attach_process();
    {
        ForeignForeground foreground;
        ASSERT_TRUE(foreground.holds_foreground()) << "the helper's window never became the foreground";
        const auto compose = [](const char* caption, int32_t number) {
            return [caption, number] {
                TextComposer t;
                t.label(caption).label(" thread: ").number(number);
                t.show(caption);
                return int32_t{1};
            };
        };
        BoxThread first(compose("first", 1));
        HWND first_box = wait_for_box(first.id());
        ASSERT_NE(first_box, nullptr);
        EXPECT_EQ(disabled_window_count(), 1);
        ASSERT_TRUE(foreground.holds_foreground());
        BoxThread second(compose("second", -2));
        HWND second_box = wait_for_box(second.id());
        ASSERT_NE(second_box, nullptr) << "the second box waited for the first";
        EXPECT_EQ(text_of(first_box), "first thread: 1");
        EXPECT_EQ(text_of(second_box), "second thread: -2");
        EXPECT_EQ(caption_of(second_box), "second");
        EXPECT_EQ(disabled_window_count(), 2);

        press_ok(first_box);
        first.wait_done();
        EXPECT_EQ(disabled_window_count(), 1);
        press_ok(second_box);
        second.wait_done();
        EXPECT_EQ(disabled_window_count(), 0);

        // The next text starts at the buffer's start again and shows whole.
        BoxCloser after;
        TextComposer t;
        t.label("after: ").number(3);
        t.show("after");
        after.join();
        EXPECT_EQ(after.text(), "after: 3");
    }
    detach_process();
}

using NotFunction = decltype(&qk_image_not);

// Each load of the DLL creates its two heaps and each unload destroys them; a box shown
// in between leaves no window disabled.
TEST(Lifetime, LoadingAndUnloadingTheDllAgainAndAgain) {
    ForeignForeground foreground;
    TopWindow window;
    const DWORD heaps_unloaded = GetProcessHeaps(0, nullptr);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HMODULE dll = LoadLibraryA("qkimage.dll");
        ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
        EXPECT_EQ(GetProcessHeaps(0, nullptr), heaps_unloaded + 2);
        auto not_op = reinterpret_cast<NotFunction>(reinterpret_cast<void*>(GetProcAddress(dll, "qk_image_not")));
        ASSERT_NE(not_op, nullptr);
        ASSERT_TRUE(foreground.holds_foreground());
        bool enabled_during = true;
        BoxCloser closer([&](HWND) { enabled_during = window.enabled(); });
        EXPECT_EQ(not_op(nullptr, nullptr), IDOK);
        closer.join();
        EXPECT_TRUE(closer.closed());
        EXPECT_FALSE(enabled_during);
        EXPECT_TRUE(window.enabled());
        FreeLibrary(dll);
        EXPECT_EQ(GetProcessHeaps(0, nullptr), heaps_unloaded);
        EXPECT_TRUE(window.enabled());
    }
}

// --- the DLL with its pool ------------------------------------------------------------

// The threads of this process.
int process_threads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

// Waits up to `seconds` for done() to hold; whether it did.
template <class Done>
bool wait_for(const Done& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(20);
    }
    return true;
}

// A picture of 2^20 4-byte pixels, enough to wake the workers of four threads.
struct LargePicture {
    static constexpr int32_t kSide = 1024;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kSide) * kSide * 4);
    BufferInfo info{};

    LargePicture() {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 4096);
        info.Pitch = kSide * 4;
        info.DataAdress = reinterpret_cast<uintptr_t>(pixels.data());
        info.Width = info.Height = kSide;
        info.Depth = 32;
        info.Format = 4;
    }
};

// Loaded, called on four threads (its workers start), unloaded while they are alive: the
// workers keep the library loaded until the last has left, a second after its last band;
// then it is gone with its heaps and its threads. A load in between finds it still there
// and works; each load after it has gone starts afresh.
TEST(Lifetime, LoadingUsingAndUnloadingTheDllWithItsPoolRunning) {
    ASSERT_EQ(_putenv("QKIMAGE_THREADS=4"), 0);  // read by each load of the DLL at its first large call
    const DWORD heaps_unloaded = GetProcessHeaps(0, nullptr);
    LargePicture picture;
    const std::vector<uint8_t> original = picture.pixels;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HMODULE dll = LoadLibraryA("qkimage.dll");
        ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
        auto not_op = reinterpret_cast<NotFunction>(reinterpret_cast<void*>(GetProcAddress(dll, "qk_image_not")));
        ASSERT_NE(not_op, nullptr);
        const int threads_loaded = process_threads();  // Wine may have started a thread of its own
        EXPECT_EQ(not_op(&picture.info, nullptr), 0);
        EXPECT_GT(process_threads(), threads_loaded) << "no worker started";
        EXPECT_EQ(not_op(&picture.info, nullptr), 0);
        EXPECT_TRUE(picture.pixels == original) << "inverted twice, the picture is not as it was";
        FreeLibrary(dll);
        if (round == 1) {
            // loaded again while the workers still hold it: the same library, still working
            HMODULE again = LoadLibraryA("qkimage.dll");
            EXPECT_EQ(again, dll);
            auto not_again =
                reinterpret_cast<NotFunction>(reinterpret_cast<void*>(GetProcAddress(again, "qk_image_not")));
            ASSERT_NE(not_again, nullptr);
            EXPECT_EQ(not_again(&picture.info, nullptr), 0);
            EXPECT_EQ(not_again(&picture.info, nullptr), 0);
            EXPECT_TRUE(picture.pixels == original);
            FreeLibrary(again);
        }
        EXPECT_TRUE(wait_for([] { return GetModuleHandleA("qkimage.dll") == nullptr; }, 20))
            << "the library stayed loaded";
        EXPECT_TRUE(wait_for([&] { return process_threads() <= threads_loaded; }, 20)) << "workers stayed";
        EXPECT_EQ(GetProcessHeaps(0, nullptr), heaps_unloaded);
    }
}

// The process ends while workers are alive, spinning or asleep: it ends, with its status.
// (A child run of this program, with QK_END_WITH_POOL set, does the ending.)
TEST(Lifetime, AProcessEndsWithTheDllsPoolRunning) {
    if (std::getenv("QK_END_WITH_POOL") != nullptr) {
        _putenv("QKIMAGE_THREADS=8");
        HMODULE dll = LoadLibraryA("qkimage.dll");
        if (dll == nullptr) ExitProcess(3);
        auto not_op = reinterpret_cast<NotFunction>(reinterpret_cast<void*>(GetProcAddress(dll, "qk_image_not")));
        LargePicture picture;
        not_op(&picture.info, nullptr);
        if (std::getenv("QK_END_WITH_POOL")[0] == 's') Sleep(100);  // the workers asleep by now
        ExitProcess(not_op(&picture.info, nullptr) == 0 ? 42 : 4);
    }
    char program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    for (const char* how : {"spinning", "sleeping"}) {
        SCOPED_TRACE(how);
        ASSERT_NE(SetEnvironmentVariableA("QK_END_WITH_POOL", how), 0);
        std::string command =
            std::string("\"") + program + "\" --gtest_filter=Lifetime.AProcessEndsWithTheDllsPoolRunning";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(
            CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
            << GetLastError();
        const DWORD waited = WaitForSingleObject(child.hProcess, 60000);
        DWORD status = 0;
        GetExitCodeProcess(child.hProcess, &status);
        if (waited != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        EXPECT_EQ(waited, WAIT_OBJECT_0) << "the process did not end";
        EXPECT_EQ(status, 42u);
    }
    SetEnvironmentVariableA("QK_END_WITH_POOL", nullptr);
}

DWORD WINAPI report_control(void* out) {
    *static_cast<qktest::FloatControl*>(out) = qktest::read_control();
    return 0;
}

// The floating-point state a new thread of this process starts with.
qktest::FloatControl new_thread_control() {
    qktest::FloatControl seen{};
    HANDLE thread = CreateThread(nullptr, 0, report_control, &seen, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return seen;
}

// Loading and unloading the DLL leaves the host's floating-point state alone: the loading
// thread's, and that of threads started while it is loaded.
TEST(Lifetime, LoadingTheDllKeepsTheHostsFloatState) {
    const qktest::FloatControl before = new_thread_control();
    qktest::write_control(qktest::kPascalControl);
    HMODULE dll = LoadLibraryA("qkimage.dll");
    const qktest::FloatControl loaded = qktest::read_control();
    const qktest::FloatControl started = new_thread_control();
    if (dll != nullptr) FreeLibrary(dll);
    const qktest::FloatControl unloaded = qktest::read_control();
    qktest::write_control(qktest::kDefaultControl);
    ASSERT_NE(dll, nullptr);
    EXPECT_EQ(loaded, qktest::kPascalControl);
    EXPECT_EQ(unloaded, qktest::kPascalControl);
    EXPECT_EQ(started, before);
}

}  // namespace
}  // namespace qk
