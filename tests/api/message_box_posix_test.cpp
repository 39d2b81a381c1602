// Without a windowing system the error box is written to standard error and counts as
// closed with OK; a box that cannot be written was not shown and yields 0.
#include <fcntl.h>
#include <unistd.h>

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

TEST(ErrorBox, BoxThatCannotBeWrittenYieldsZero) {
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "WebAssembly has no /dev/full";
#endif
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    dup2(full, 2);
    const int32_t result = qk_image_not(nullptr, nullptr);
    dup2(saved, 2);
    close(saved);
    close(full);
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace qktest
