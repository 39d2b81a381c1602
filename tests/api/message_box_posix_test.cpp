// Without a windowing system the error box is written to standard error and counts as
// closed with OK.
#include "support.h"

namespace qktest {
namespace {

TEST(ErrorBox, SourceZeroReportsAndTouchesNothing) {
    Canvas dst({4, 2, 3});
    Record rec(dst, 3);
    const auto before = dst.snapshot();
    ::testing::internal::CaptureStderr();
    const int32_t result = qk_image_not(nullptr, rec.info());
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, "Quendrik Image Lib : Error\nSource buffer not found\n");
    EXPECT_TRUE(same_bytes(before, dst));
}

}  // namespace
}  // namespace qktest
