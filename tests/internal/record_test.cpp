#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/record.h"

namespace qk {
namespace {

TEST(Record, ReadsTheSixFieldsAtAnyAlignment) {
    for (int misalign = 0; misalign < 8; ++misalign) {
        alignas(16) uint8_t block[160];
        std::mt19937 rng(static_cast<uint32_t>(misalign));
        for (auto& b : block) b = static_cast<uint8_t>(rng());
        uint8_t* rec = block + misalign;
        const int32_t pitch = -1234, width = 640, height = 480, depth = 24, format = 3;
        // the top half only survives on 64-bit builds
        const auto data = static_cast<uintptr_t>(0x0000007F89ABCDEFull);
        std::memcpy(rec + 56, &pitch, 4);
        std::memcpy(rec + 72, &data, sizeof data);
        std::memcpy(rec + 92, &width, 4);
        std::memcpy(rec + 96, &height, 4);
        std::memcpy(rec + 100, &depth, 4);
        std::memcpy(rec + 104, &format, 4);
        const Record r = read_record(reinterpret_cast<const BufferInfo*>(rec));
        EXPECT_EQ(r.pitch, pitch);
        EXPECT_EQ(r.data, data);  // all of its bytes: 4 on 32-bit builds, 8 on 64-bit
        EXPECT_EQ(r.width, width);
        EXPECT_EQ(r.height, height);
        EXPECT_EQ(r.depth, depth);
        EXPECT_EQ(r.format, format);
    }
}

TEST(Record, PresenceIsSignedPointerSizedOneOrMore) {
    const struct { uintptr_t value; bool present; } cases[] = {
        {0, false},
        {1, true},
        {0x1000, true},
        {~uintptr_t{0}, false},
        {uintptr_t{1} << (sizeof(uintptr_t) * 8 - 1), false},
        {(uintptr_t{1} << (sizeof(uintptr_t) * 8 - 1)) - 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_present(reinterpret_cast<const BufferInfo*>(c.value)), c.present) << c.value;
}

TEST(Record, RowAddressFollowsSignedPitch) {
    const uintptr_t base = 0x100000;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(row_address(base, 640, 3)), base + 1920);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(row_address(base, -640, 3)), base - 1920);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(row_address(base, -640, 0)), base);
}

}  // namespace
}  // namespace qk
