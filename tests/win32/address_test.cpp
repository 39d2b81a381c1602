// Addresses only a 64-bit host has: pixels and records above 4 GiB, and destination
// arguments whose low 32 bits alone would tell another story. On 32-bit builds there are
// no such addresses and the tests are skipped.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "api/box_log.h"
#include "api/digest_cases.h"
#include "api/inversion_oracle.h"
#include "support.h"

namespace qktest {
namespace {

constexpr uintptr_t kFourGiB = uintptr_t{0xFFFFFFFF} + 1;

// Committed memory from VirtualAlloc, released on destruction; data() is nullptr when
// none could be had.
class Block {
public:
    // At the top of the address space, far above 4 GiB in a 64-bit process.
    static Block top_down(size_t size) { return Block(commit(nullptr, size, MEM_TOP_DOWN)); }
    // Where the system chooses: under Wine, low in the address space.
    static Block anywhere(size_t size) { return Block(commit(nullptr, size, 0)); }
    // At the first free 64 KiB boundary in [from, to).
    static Block first_free(uintptr_t from, uintptr_t to, size_t size) {
        for (uintptr_t at = from; at + size <= to; at += 0x10000)
            if (void* p = commit(reinterpret_cast<void*>(at), size, 0)) return Block(p);
        return Block(nullptr);
    }
    Block(Block&& other) noexcept : base_(other.base_) { other.base_ = nullptr; }
    Block& operator=(Block&&) = delete;
    ~Block() {
        if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
    }

    uint8_t* data() const { return base_; }
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(base_); }

private:
    explicit Block(void* base) : base_(static_cast<uint8_t*>(base)) {}
    static void* commit(void* at, size_t size, DWORD placement) {
        return VirtualAlloc(at, size, MEM_RESERVE | MEM_COMMIT | placement, PAGE_READWRITE);
    }
    uint8_t* base_;
};

// Every call of the digest table, with both pictures and both records (unaligned) above
// 4 GiB, gives the bytes it gives in ordinary memory.
TEST(HighAddresses, PixelsAndRecordsAboveFourGiBGiveTheSameBytes) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit process has no addresses above 4 GiB";
    using namespace digest;
    int wrong = 0;
    for (const int32_t format : kFormats) {
        const size_t pixels = Picture(format).source.size();
        const Block block = Block::top_down(2 * pixels + 4096);
        ASSERT_NE(block.data(), nullptr) << "VirtualAlloc failed: " << GetLastError();
        ASSERT_GE(block.address(), kFourGiB);
        uint8_t* const high_source = block.data();
        uint8_t* const high_destination = block.data() + pixels;
        uint8_t* const records = block.data() + 2 * pixels + 3;  // two records, unaligned

        for (const Call& call : calls()) {
            for (const bool in_place : {true, false}) {
                Picture p(format);
                // The same records as in ordinary memory, pointing at the copies above 4 GiB.
                BufferInfo source = p.record(p.source, false);
                BufferInfo destination = p.record(p.destination, true);
                source.DataAdress +=
                    reinterpret_cast<uintptr_t>(high_source) - reinterpret_cast<uintptr_t>(p.source.data());
                destination.DataAdress +=
                    reinterpret_cast<uintptr_t>(high_destination) - reinterpret_cast<uintptr_t>(p.destination.data());
                std::memcpy(high_source, p.source.data(), pixels);
                std::memcpy(high_destination, p.destination.data(), pixels);
                std::memcpy(records, &source, sizeof source);
                std::memcpy(records + sizeof source, &destination, sizeof destination);
                const auto* source_record = reinterpret_cast<const BufferInfo*>(records);
                const auto* destination_record = reinterpret_cast<const BufferInfo*>(records + sizeof source);

                const int32_t result = call.run(source_record, in_place ? nullptr : destination_record);
                std::memcpy(p.source.data(), high_source, pixels);
                std::memcpy(p.destination.data(), high_destination, pixels);
                uint64_t h = digest_bytes(0x6A09E667F3BCC908ull, p.source);
                h = digest_bytes(h, p.destination);
                h = mix(h, static_cast<uint32_t>(result));
                if (h != run_digest(call, format, in_place) && ++wrong <= 10)
                    ADD_FAILURE() << key_of(call, format, in_place) << " gives other bytes above 4 GiB";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A destination argument is tested as a whole 64-bit value. A record address with bit 63
// set is no destination, though its low half is the address of a real record; a record
// between 2 GiB and 4 GiB, whose low half has bit 31 set, is one.
TEST(HighAddresses, DestinationPresenceLooksAtAllSixtyFourBits) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit argument has no other bits";
    const Layout layout{3, 2, 4};
    {
        const Block low = Block::anywhere(4096);
        ASSERT_NE(low.data(), nullptr);
        if (low.address() >= 0x80000000u) GTEST_SKIP() << "no memory below 2 GiB to point at";
        Canvas src(layout, 1);
        Canvas dst(layout, 2);
        Record src_rec(src, 4);
        Record dst_rec(dst, 4);
        std::memcpy(low.data(), dst_rec.info(), QK_BUFFER_INFO_MIN_SIZE);
        const auto dst_before = dst.snapshot();
        const auto expected = inverted(src, src, 3, 2);
        const auto bit63 = static_cast<uintptr_t>(uint64_t{1} << 63);
        const auto* marked = reinterpret_cast<const BufferInfo*>(low.address() | bit63);
        EXPECT_EQ(qk_image_not(src_rec.info(), marked), 0);
        EXPECT_TRUE(same_bytes(expected, src)) << "in place";
        EXPECT_TRUE(same_bytes(dst_before, dst)) << "the record at the low half was used";
    }
    {
        const Block between = Block::first_free(0xA0000000u, kFourGiB, 0x10000);
        if (between.data() == nullptr) GTEST_SKIP() << "nothing free between 2.5 and 4 GiB";
        Canvas src(layout, 3);
        Canvas dst(layout, 4);
        Record src_rec(src, 4);
        Record dst_rec(dst, 4);
        std::memcpy(between.data(), dst_rec.info(), QK_BUFFER_INFO_MIN_SIZE);
        const auto src_before = src.snapshot();
        const auto expected = inverted(src, dst, 3, 2);
        EXPECT_EQ(qk_image_not(src_rec.info(), reinterpret_cast<const BufferInfo*>(between.data())), 0);
        EXPECT_TRUE(same_bytes(expected, dst)) << "into the destination at " << between.data();
        EXPECT_TRUE(same_bytes(src_before, src)) << "source kept";
    }
}

// The diagnostic boxes show a real DataAdress above 4 GiB whole.
TEST(HighAddresses, ScaleBoxesShowTheWholeAddress) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit DataAdress has no high half";
    const Block block = Block::top_down(4096);
    ASSERT_NE(block.data(), nullptr);
    ASSERT_GE(block.address(), kFourGiB);
    Record rec;
    rec.set(16, block.data(), 4, 4, 32, 4);
    BoxLog boxes;
    EXPECT_EQ(qk_image_scale(rec.info(), 4, 4, 2, 2, nullptr, 1), 0);
    const auto shown = boxes.finish();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Pitch 16 DataAdress: " + std::to_string(static_cast<int64_t>(block.address())) +
                                 "\rWidth: 4 Height 4 Depth: 32 Format: 4");
}

}  // namespace
}  // namespace qktest
