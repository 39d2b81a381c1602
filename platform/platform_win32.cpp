// Win32 facilities: the library's entry point and its two private heaps, the message box
// with the disabling of the calling thread's other windows, number formatting, and the
// pool's threads. This is the only file that includes <windows.h>.
#include <windows.h>
#include <commctrl.h>

#include "platform/lifetime.h"
#include "platform/message.h"
#include "platform/pool.h"
#include "platform/pool_platform.h"
#include "platform/text.h"

namespace qk {
namespace {

HANDLE text_heap = nullptr;
HANDLE list_heap = nullptr;
char* heap_text_buffer = nullptr;

// A window that a box disabled and has not yet enabled again.
struct DisabledWindow {
    DisabledWindow* next;
    DisabledWindow* previous;
    DWORD thread;  // the thread whose box disabled it
    HWND window;
};

// The list is shared by every thread of the process. The lock covers linking and
// unlinking only: windows are disabled and enabled, and boxes shown, with it free, so a
// window procedure that shows a box of its own cannot deadlock.
DisabledWindow* disabled_windows = nullptr;  // the front: the last one disabled
SRWLOCK list_lock = SRWLOCK_INIT;
SRWLOCK text_lock = SRWLOCK_INIT;

// The calling thread's visible, enabled top-level windows other than the foreground one.
// The entry is allocated before the window is touched: a window that cannot be listed
// would never be enabled again, so it is left alone.
BOOL CALLBACK disable_if_ours(HWND window, LPARAM) {
    const DWORD thread = GetCurrentThreadId();
    if (GetWindowThreadProcessId(window, nullptr) != thread || !IsWindowVisible(window) || !IsWindowEnabled(window) ||
        window == GetForegroundWindow())
        return TRUE;
    auto* entry = list_heap == nullptr
                      ? nullptr
                      : static_cast<DisabledWindow*>(HeapAlloc(list_heap, HEAP_ZERO_MEMORY, sizeof(DisabledWindow)));
    if (entry == nullptr) return TRUE;
    entry->thread = thread;
    entry->window = window;
    AcquireSRWLockExclusive(&list_lock);
    entry->next = disabled_windows;
    if (disabled_windows != nullptr) disabled_windows->previous = entry;
    disabled_windows = entry;
    ReleaseSRWLockExclusive(&list_lock);
    EnableWindow(window, FALSE);
    return TRUE;
}

// Unlinks the calling thread's entries, front first, and only then enables their
// windows in that order: the reverse of their disabling. Other threads' entries stay.
void enable_ours_again() {
    const DWORD thread = GetCurrentThreadId();
    DisabledWindow* ours = nullptr;
    DisabledWindow** tail = &ours;
    AcquireSRWLockExclusive(&list_lock);
    for (DisabledWindow* e = disabled_windows; e != nullptr;) {
        DisabledWindow* const next = e->next;
        if (e->thread == thread) {
            if (e->previous != nullptr) e->previous->next = next;
            else disabled_windows = next;
            if (next != nullptr) next->previous = e->previous;
            e->next = nullptr;
            *tail = e;
            tail = &e->next;
        }
        e = next;
    }
    ReleaseSRWLockExclusive(&list_lock);
    while (ours != nullptr) {
        DisabledWindow* const next = ours->next;
        EnableWindow(ours->window, TRUE);
        HeapFree(list_heap, 0, ours);
        ours = next;
    }
}

// The foreground window owns the box when it belongs to this process, whichever thread.
HWND choose_owner() {
    HWND foreground = GetForegroundWindow();
    if (foreground == nullptr) return nullptr;
    DWORD process = 0;
    GetWindowThreadProcessId(foreground, &process);
    return process == GetCurrentProcessId() ? foreground : nullptr;
}

}  // namespace

int32_t show_message(const char* caption, const char* text) {
    EnumWindows(disable_if_ours, 0);
    const int32_t result = MessageBoxA(choose_owner(), text, caption, MB_OK);
    enable_ours_again();
    // 0 when no box could be shown: some systems say so with another value (Wine without
    // a display returns -1)
    return result > 0 ? result : 0;
}

int format_number(char* out, int32_t value) {
    long v = value;
    return wvsprintfA(out, "%ld", reinterpret_cast<va_list>(&v));
}

void lock_texts() { AcquireSRWLockExclusive(&text_lock); }
void unlock_texts() { ReleaseSRWLockExclusive(&text_lock); }

void attach_process(const LoadSizes& sizes) {
    text_heap = HeapCreate(0, sizes.text_heap, 0);
    list_heap = HeapCreate(0, sizes.list_heap, 0);
    InitCommonControls();
    if (heap_text_buffer == nullptr && text_heap != nullptr) {
        heap_text_buffer = static_cast<char*>(HeapAlloc(text_heap, HEAP_ZERO_MEMORY, sizes.text_buffer));
        if (heap_text_buffer != nullptr) use_text_buffer(heap_text_buffer, sizes.text_buffer);
    }
}

void detach_process() {
    use_text_buffer(nullptr, 0);
    heap_text_buffer = nullptr;
    disabled_windows = nullptr;
    if (list_heap != nullptr) HeapDestroy(list_heap);
    if (text_heap != nullptr) HeapDestroy(text_heap);
    list_heap = text_heap = nullptr;
}

int disabled_window_count() {
    int count = 0;
    AcquireSRWLockExclusive(&list_lock);
    for (const DisabledWindow* e = disabled_windows; e != nullptr; e = e->next) ++count;
    ReleaseSRWLockExclusive(&list_lock);
    return count;
}

// --- the pool's threads ---------------------------------------------------------------
//
// The library must not be unmapped while a worker runs its code, and the entry point
// cannot wait for a worker to end: a thread that ends calls every library's entry point,
// under the loader lock that process detach holds. So each worker holds a reference to
// the module that contains this code, taken before its thread starts, and after a
// second without work it leaves by FreeLibraryAndExitThread, which drops the reference
// and ends the thread without returning here. While a worker lives, a host's FreeLibrary
// leaves the library loaded; the last worker to leave unloads it, and process detach then
// finds no worker. At the end of the process Windows has ended the workers before process
// detach. Process detach touches nothing of the pool, and no thread starts in it.

namespace {

SRWLOCK pool_lock = SRWLOCK_INIT;
CONDITION_VARIABLE work_condition = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE done_condition = CONDITION_VARIABLE_INIT;

constexpr int32_t kIdleMilliseconds = 1000;

DWORD WINAPI worker_thread(void* module) {
    pool_worker_main();
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

}  // namespace

namespace pool_platform {

void lock() { AcquireSRWLockExclusive(&pool_lock); }
void unlock() { ReleaseSRWLockExclusive(&pool_lock); }

bool sleep_worker(int32_t milliseconds) {
    const DWORD limit = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
    return SleepConditionVariableSRW(&work_condition, &pool_lock, limit, 0) || GetLastError() != ERROR_TIMEOUT;
}

void wake_workers(int32_t count) {
    for (int32_t i = 0; i < count; ++i) WakeConditionVariable(&work_condition);
}

void sleep_caller() { SleepConditionVariableSRW(&done_condition, &pool_lock, INFINITE, 0); }
void wake_callers() { WakeAllConditionVariable(&done_condition); }

bool start_worker() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&worker_thread), &self))
        return false;
    HANDLE thread = CreateThread(nullptr, 0, worker_thread, self, 0, nullptr);
    if (thread == nullptr) {
        FreeLibrary(self);
        return false;
    }
    CloseHandle(thread);
    return true;
}

int32_t idle_milliseconds() { return kIdleMilliseconds; }

int32_t processor_count() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return __builtin_popcountll(static_cast<unsigned long long>(process));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int32_t>(info.dwNumberOfProcessors);
}

uint64_t ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

uint64_t ticks_per_second() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<uint64_t>(frequency.QuadPart);
}

}  // namespace pool_platform

}  // namespace qk

// Process attach makes the heaps and the text buffer, process detach destroys them;
// threads coming and going change nothing.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) qk::attach_process();
    else if (reason == DLL_PROCESS_DETACH) qk::detach_process();
    return TRUE;
}
