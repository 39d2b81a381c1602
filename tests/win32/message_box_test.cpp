// The error box is a real Win32 message box: shown, read and closed with OK from a
// second thread, while the call waits for it.
#include <cstdlib>

#include "support.h"
#include "win32/box_closer.h"

namespace qktest {
namespace {

TEST(ErrorBox, SourceZeroShowsBoxReturnsOkAndTouchesNothing) {
    Canvas dst({4, 2, 3});
    Record rec(dst, 3);
    const auto before = dst.snapshot();
    const auto record_before = rec.bytes();
    BoxCloser closer;
    const int32_t result = qk_image_not(nullptr, rec.info());
    closer.join();
    ASSERT_TRUE(closer.closed()) << "no message box appeared";
    EXPECT_EQ(closer.caption(), "Quendrik Image Lib : Error");
    EXPECT_EQ(closer.text(), "Source buffer not found");
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(same_bytes(before, dst));
    EXPECT_EQ(rec.bytes(), record_before);
}

// Where no box can be shown, the export returns 0, whatever the system's MessageBoxA
// returned (Wine without a display returns -1). CTest runs this in a Wine prefix of its
// own with no X display (win32_error_box_without_display); elsewhere it skips.
TEST(ErrorBox, NoBoxShownReturnsZero) {
    if (std::getenv("QK_TEST_NO_DISPLAY") == nullptr)
        GTEST_SKIP() << "runs as its own test, in a Wine prefix without a display";
    Canvas dst({4, 2, 3});
    Record rec(dst, 3);
    const auto before = dst.snapshot();
    EXPECT_EQ(qk_image_not(nullptr, rec.info()), 0);
    EXPECT_TRUE(same_bytes(before, dst));
}

}  // namespace
}  // namespace qktest
