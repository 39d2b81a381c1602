/*
 * Passes when the C-compiled host returns 1, its success value.
 */
#include "support.h"

extern "C" int qk_c_host_inverts(void);

TEST(Header, UsableFromC) { EXPECT_EQ(qk_c_host_inverts(), 1); }
