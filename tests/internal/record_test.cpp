#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <random>

#include "frame/frame.h"
#include "frame/record.h"
#include "internal/threads.h"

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

// The frame copies the record to its target field by field; a field added to the record
// and left out there shows here.
TEST(Frame, InPlaceTargetIsTheSourceRecord) {
    alignas(16) uint8_t block[128];
    for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(37 * i + 11);
    const auto* info = reinterpret_cast<const BufferInfo*>(block);
    const Frame f = open_frame(info, nullptr);
    EXPECT_TRUE(f.in_place);
    EXPECT_TRUE(f.source == read_record(info));
    EXPECT_TRUE(f.target == f.source);
    EXPECT_EQ(f.width, f.source.width);
    EXPECT_EQ(f.height, f.source.height);
}

TEST(Record, PresenceIsSignedPointerSizedOneOrMore) {
    const struct {
        uintptr_t value;
        bool present;
    } cases[] = {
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

// Runs of more than 2^30 pixels, joined rows or one long row, reach a row kernel in
// consecutive pieces of at most 2^30, so no kernel counts past what 32 bits hold. The
// kernel here only notes its calls: no pixel memory is touched.
TEST(Frame, LongRunsReachKernelsInPieces) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "such buffers need a 64-bit address space";
    const qktest::ThreadCount one(1);  // the runs as one thread hands them over, in order
    struct Call {
        uintptr_t src, dst;
        int32_t width;
    };
    const uintptr_t source = 0x100000, target = static_cast<uintptr_t>(uint64_t{1} << 40);
    const auto run = [&](int32_t pitch, int32_t width, int32_t height) {
        Frame f;
        f.source = {pitch, source, width, height, 16, 1};
        f.target = {pitch, target, width, height, 16, 1};
        f.in_place = false;
        f.width = width;
        f.height = height;
        std::vector<Call> calls;
        run_rows<Pixel555>(f, [&](const uint8_t* s, uint8_t* d, int32_t w) {
            calls.push_back({reinterpret_cast<uintptr_t>(s), reinterpret_cast<uintptr_t>(d), w});
        });
        return calls;
    };
    constexpr int32_t kPiece = int32_t{1} << 30;

    // 2^31 pixels in rows without padding: one run, two pieces
    const auto joined = run(1 << 17, 1 << 16, 1 << 15);
    ASSERT_EQ(joined.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(joined[i].width, kPiece);
        EXPECT_EQ(joined[i].src, source + i * (uintptr_t{2} << 30));
        EXPECT_EQ(joined[i].dst, target + i * (uintptr_t{2} << 30));
    }

    // rows of INT32_MAX pixels with a pitch of their own: each row in two pieces
    const auto rows = run(64, INT32_MAX, 2);
    ASSERT_EQ(rows.size(), 4u);
    for (size_t y = 0; y < 2; ++y) {
        EXPECT_EQ(rows[2 * y].width, kPiece);
        EXPECT_EQ(rows[2 * y + 1].width, INT32_MAX - kPiece);
        EXPECT_EQ(rows[2 * y].src, source + 64 * y);
        EXPECT_EQ(rows[2 * y + 1].src, source + 64 * y + (uintptr_t{2} << 30));
        EXPECT_EQ(rows[2 * y + 1].dst, target + 64 * y + (uintptr_t{2} << 30));
    }
}

}  // namespace
}  // namespace qk
