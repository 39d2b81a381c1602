// The error box is a real Win32 message box: shown, read and closed with OK from a
// second thread, while the call waits for it.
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

}  // namespace
}  // namespace qktest
