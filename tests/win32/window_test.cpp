// What a box does to the windows of the thread that shows it, with real top-level
// windows: which are disabled while it is up, which owns it, and that all come back as
// they were. The box is the error box of qk_image_not, shown by the DLL.
#include "support.h"
#include "win32/box_closer.h"
#include "win32/test_windows.h"

namespace qktest {
namespace {

// The null source brings the box up, and the call returns the pressed button's id only once the
// box is closed. A caller therefore needs a BoxCloser started beforehand, or a thread of its own
// for the call.
int32_t show_error_box() { return qk_image_not(nullptr, nullptr); }

TEST(BoxWindows, ForegroundWindowOwnsTheBoxAndTheOtherIsDisabled) {
    TopWindow front, other;
    ASSERT_TRUE(make_foreground(front.handle())) << "no window of this thread became the foreground";
    // Both start values are the opposite of what the test expects, so it fails if the callback
    // never runs.
    HWND owner = nullptr;
    bool other_enabled = true;
    // The states are read inside the callback because they hold only while the box is up; after
    // the call returns, both windows are expected to be enabled again.
    BoxCloser closer([&](HWND box) {
        owner = GetWindow(box, GW_OWNER);
        other_enabled = other.enabled();
    });
    EXPECT_EQ(show_error_box(), IDOK);
    closer.join();
    ASSERT_TRUE(closer.closed()) << "no message box appeared";
    EXPECT_EQ(closer.caption(), "Quendrik Image Lib : Error");
    EXPECT_EQ(closer.text(), "Source buffer not found");
    EXPECT_EQ(owner, front.handle());
    EXPECT_FALSE(other_enabled);
    pump_messages();
    EXPECT_TRUE(front.enabled());
    EXPECT_TRUE(other.enabled());
}

TEST(BoxWindows, DisabledAndHiddenWindowsAreLeftAsTheyWere) {
    ForeignForeground foreground;
    TopWindow disabled, hidden(false), shown;
    EnableWindow(disabled.handle(), FALSE);
    ASSERT_TRUE(foreground.holds_foreground()) << "the helper's window never became the foreground";
    // Counted after the EnableWindow above, which may have logged a change itself. An equal count
    // at the end also rules out a window that was enabled and then disabled again, which the final
    // state alone would not show.
    const size_t disabled_changes = disabled.changes().size();
    bool disabled_enabled = true, hidden_enabled = false, shown_enabled = true;
    BoxCloser closer([&](HWND) {
        disabled_enabled = disabled.enabled();
        hidden_enabled = hidden.enabled();
        shown_enabled = shown.enabled();
    });
    EXPECT_EQ(show_error_box(), IDOK);
    closer.join();
    ASSERT_TRUE(closer.closed()) << "no message box appeared";
    EXPECT_FALSE(disabled_enabled);
    EXPECT_TRUE(hidden_enabled);
    EXPECT_FALSE(shown_enabled);
    pump_messages();
    EXPECT_FALSE(disabled.enabled());
    EXPECT_EQ(disabled.changes().size(), disabled_changes);
    EXPECT_TRUE(hidden.enabled());
    // Hidden windows must be passed over altogether: a disable followed by an enable would leave
    // two entries here.
    EXPECT_TRUE(hidden.changes().empty());
    EXPECT_TRUE(shown.enabled());
}

TEST(BoxWindows, ForegroundOfAnotherProcessLeavesTheBoxWithoutOwner) {
    ForeignForeground foreground;
    TopWindow a, b;
    ASSERT_TRUE(foreground.holds_foreground()) << "the helper's window never became the foreground";
    // Null is the expected answer here, so the variable starts as some other value to prove that
    // the callback set it.
    HWND owner = reinterpret_cast<HWND>(1);
    bool a_enabled = true, b_enabled = true;
    BoxCloser closer([&](HWND box) {
        owner = GetWindow(box, GW_OWNER);
        a_enabled = a.enabled();
        b_enabled = b.enabled();
    });
    EXPECT_EQ(show_error_box(), IDOK);
    closer.join();
    ASSERT_TRUE(closer.closed()) << "no message box appeared";
    EXPECT_EQ(owner, nullptr);
    EXPECT_FALSE(a_enabled);
    EXPECT_FALSE(b_enabled);
    pump_messages();
    EXPECT_TRUE(a.enabled());
    EXPECT_TRUE(b.enabled());
}

// Boxes of two threads at once: each disables its own thread's window and, when closed,
// enables only that one, whichever box is closed first.
TEST(BoxWindows, TwoThreadsShowBoxesAtOnce) {
    ForeignForeground foreground;
    ASSERT_TRUE(foreground.holds_foreground()) << "the helper's window never became the foreground";
    BoxThread first(show_error_box);
    HWND first_box = wait_for_box(first.id());
    ASSERT_NE(first_box, nullptr) << "the first thread showed no box";
    EXPECT_FALSE(IsWindowEnabled(first.window()));

    // The first box may have taken the foreground when it came up. Giving it back to the helper
    // lets the second box start under the same condition as the first, with no owner.
    ASSERT_TRUE(foreground.holds_foreground());
    BoxThread second(show_error_box);
    HWND second_box = wait_for_box(second.id());
    ASSERT_NE(second_box, nullptr) << "the second thread showed no box while the first was up";
    EXPECT_EQ(GetWindow(second_box, GW_OWNER), nullptr);
    EXPECT_FALSE(IsWindowEnabled(first.window()));
    EXPECT_FALSE(IsWindowEnabled(second.window()));

    // The older box goes first while the newer is still up, so restoring cannot pass by simply
    // undoing the latest disabling.
    press_ok(first_box);
    first.wait_done();
    // wait_done gives up silently after about 30 seconds (3000 waits of 10 ms), so done() is
    // checked before the result, which is -1 until the call returns.
    ASSERT_TRUE(first.done());
    EXPECT_EQ(first.result(), IDOK);
    EXPECT_TRUE(IsWindowEnabled(first.window()));
    EXPECT_FALSE(IsWindowEnabled(second.window())) << "the first box enabled the second thread's window";

    press_ok(second_box);
    second.wait_done();
    ASSERT_TRUE(second.done());
    EXPECT_EQ(second.result(), IDOK);
    EXPECT_TRUE(IsWindowEnabled(second.window()));
}

}  // namespace
}  // namespace qktest
