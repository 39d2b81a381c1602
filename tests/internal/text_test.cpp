#include <gtest/gtest.h>

#include "core/text.h"

namespace qk {
namespace {

#if !defined(_WIN32)
// The POSIX box shows the composed text on standard error, "\r" as a line break.
TEST(TextComposer, ComposesLabelsAndSignedNumbers) {
    ::testing::internal::CaptureStderr();
    TextComposer t;
    t.label("Pitch ").number(-5).label(" DataAdress: ").number(INT32_MIN).label("\rWidth: ").number(0);
    t.show("Caption");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Caption\nPitch -5 DataAdress: -2147483648\nWidth: 0\n");
}
#endif

}  // namespace
}  // namespace qk
