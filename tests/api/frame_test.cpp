// The rules every operation shares, seen through inversion: region, paths, formats,
// sizes, pitch and records.
#include <climits>
#include <functional>
#include <optional>
#include <random>

#include "api/inversion_oracle.h"

namespace qktest {
namespace {

struct FrameCase {
    const char* label;
    Layout source;
    int32_t source_format;
    std::optional<Layout> destination;
    int32_t destination_format;
    int region_width;  // what must be processed
    int region_height;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.label; }

class FrameRules : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameRules, ProcessesExactlyTheRegion) {
    const FrameCase& c = GetParam();
    Canvas src(c.source, 11);
    Record src_record(src, c.source_format, 1);
    if (!c.destination) {
        const auto expected = inverted(src, src, c.region_width, c.region_height);
        EXPECT_EQ(qk_image_not(src_record.info(), nullptr), 0);
        EXPECT_TRUE(same_bytes(expected, src));
        return;
    }
    Canvas dst(*c.destination, 12);
    Record dst_record(dst, c.destination_format, 3);
    const auto src_before = src.snapshot();
    const auto expected = inverted(src, dst, c.region_width, c.region_height);
    EXPECT_EQ(qk_image_not(src_record.info(), dst_record.info()), 0);
    EXPECT_TRUE(same_bytes(expected, dst)) << "destination";
    EXPECT_TRUE(same_bytes(src_before, src)) << "source";
}

Layout L(int w, int h, int bpp, int padding = 0, bool bottom_up = false, int offset = 0) {
    return {w, h, bpp, padding, bottom_up, offset};
}

const FrameCase kFrameCases[] = {
    {"InPlace", L(5, 3, 3), 3, std::nullopt, 0, 5, 3},
    {"DestinationNarrower", L(6, 4, 4), 4, L(3, 4, 4), 4, 3, 4},
    {"DestinationShorter", L(6, 4, 2), 1, L(6, 2, 2), 1, 6, 2},
    {"DestinationLarger", L(3, 2, 3), 3, L(7, 5, 3), 3, 3, 2},
    {"DestinationSmallerBothWays", L(9, 9, 2), 2, L(4, 3, 2), 2, 4, 3},
    // The destination's Format and Depth play no part: it gets the source's pixel size.
    {"DestinationFormatIgnored", L(4, 2, 4), 4, L(4, 2, 4), 3, 4, 2},
    {"DestinationFormatUnsupported", L(4, 2, 3), 3, L(4, 2, 3), 99, 4, 2},
    {"SourceBottomUp", L(5, 4, 3, 0, true), 3, std::nullopt, 0, 5, 4},
    {"BothBottomUpPadded", L(5, 4, 2, 6, true, 1), 2, L(5, 4, 2, 3, true, 2), 2, 5, 4},
    {"PaddedRowsKeepPadding", L(3, 3, 4, 5), 4, L(3, 3, 4, 7), 4, 3, 3},
    {"MisalignedPixels", L(7, 2, 4, 1, false, 3), 4, L(7, 2, 4, 0, false, 1), 4, 7, 2},
    // Empty regions: nothing is read or written.
    {"SourceWidthZero", L(0, 3, 3), 3, std::nullopt, 0, 0, 0},
    {"DestinationHeightZero", L(4, 3, 3), 3, L(4, 0, 3), 3, 0, 0},
    {"DestinationWidthZero", L(4, 3, 2), 1, L(0, 3, 2), 1, 0, 0},
    // Unsupported source formats write nothing, with or without a destination.
    {"FormatZero", L(4, 2, 4), 0, L(4, 2, 4), 4, 0, 0},
    {"FormatFive", L(4, 2, 4), 5, std::nullopt, 0, 0, 0},
    {"FormatMinusOne", L(4, 2, 4), -1, L(4, 2, 4), 4, 0, 0},
    {"FormatMostNegative", L(4, 2, 4), INT32_MIN, L(4, 2, 4), 4, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrameRules, ::testing::ValuesIn(kFrameCases),
                         [](const auto& p) { return std::string(p.param.label); });

// Sizes the canvas does not hold: a negative source size must process nothing, so the
// record can claim any pixels behind the canvas without them being touched.
TEST(FrameRules, NegativeSizesProcessNothing) {
    const struct { int32_t width, height; } sizes[] = {{-1, 4}, {4, -1}, {INT32_MIN, 4}, {-5, -5}};
    for (const auto& s : sizes) {
        Canvas src(L(4, 4, 3));
        Record rec(src, 3);
        rec.put(QK_OFFSET_WIDTH, s.width);
        rec.put(QK_OFFSET_HEIGHT, s.height);
        const auto before = src.snapshot();
        EXPECT_EQ(qk_image_not(rec.info(), nullptr), 0);
        EXPECT_TRUE(same_bytes(before, src)) << s.width << " x " << s.height;

        Canvas dst(L(4, 4, 3), 5);
        Record src_rec(src, 3);
        Record dst_rec(dst, 3);
        dst_rec.put(QK_OFFSET_WIDTH, s.width);
        dst_rec.put(QK_OFFSET_HEIGHT, s.height);
        const auto dst_before = dst.snapshot();
        EXPECT_EQ(qk_image_not(src_rec.info(), dst_rec.info()), 0);
        EXPECT_TRUE(same_bytes(dst_before, dst)) << "destination " << s.width << " x " << s.height;
        EXPECT_TRUE(same_bytes(before, src)) << "source";
    }
}

// Zero and any value with the top bit set mean "no destination": the source is
// inverted in place. A small positive value would be a record address.
TEST(FrameRules, DestinationBelowOneMeansInPlace) {
    const BufferInfo* absent[] = {nullptr, top_bit_address(), reinterpret_cast<const BufferInfo*>(~uintptr_t{0})};
    for (const BufferInfo* destination : absent) {
        Canvas src(L(3, 2, 4));
        Record rec(src, 4);
        const auto expected = inverted(src, src, 3, 2);
        EXPECT_EQ(qk_image_not(rec.info(), destination), 0);
        EXPECT_TRUE(same_bytes(expected, src)) << reinterpret_cast<uintptr_t>(destination);
    }
}

// Depth is only shown, never used: Format alone decides the pixel size.
TEST(FrameRules, DepthDoesNotChangePixelSize) {
    for (const int32_t depth : {0, 16, 24, 32, -1, 12345}) {
        Canvas src(L(4, 2, 3));
        Record rec(src, 3);
        rec.put(QK_OFFSET_DEPTH, depth);
        const auto expected = inverted(src, src, 4, 2);
        EXPECT_EQ(qk_image_not(rec.info(), nullptr), 0);
        EXPECT_TRUE(same_bytes(expected, src)) << "Depth " << depth;
    }
}

// Every record byte outside the six fields may hold anything; the library reads none
// of them and writes no byte of any record.
TEST(FrameRules, RecordsAreReadOnlyAndOtherBytesIgnored) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        Canvas src(L(3, 3, 2), seed);
        Canvas dst(L(3, 3, 2), seed + 100);
        Record src_rec(static_cast<int>(seed % 4), seed * 7);
        Record dst_rec(static_cast<int>((seed + 1) % 4), seed * 13);
        src_rec.set(src.pitch(), src.origin(), 3, 3, 16, 1);
        dst_rec.set(dst.pitch(), dst.origin(), 3, 3, 16, 1);
        const auto src_rec_before = src_rec.bytes();
        const auto dst_rec_before = dst_rec.bytes();
        const auto expected = inverted(src, dst, 3, 3);
        EXPECT_EQ(qk_image_not(src_rec.info(), dst_rec.info()), 0);
        EXPECT_TRUE(same_bytes(expected, dst));
        EXPECT_EQ(src_rec.bytes(), src_rec_before);
        EXPECT_EQ(dst_rec.bytes(), dst_rec_before);
    }
}

// The record is read once, before any pixel: a record that lies inside the pixels it
// describes is inverted along with them without the call noticing.
TEST(FrameRules, RecordIsReadOnceBeforeThePixels) {
    Canvas src(L(40, 4, 4));  // 160-byte rows: row 0 holds the whole record
    auto* record = reinterpret_cast<BufferInfo*>(src.pixel(0, 0) + 4);
    std::memset(record, 0, sizeof *record);
    const int32_t pitch = src.pitch(), width = 40, height = 4, format = 4;
    const uintptr_t data = reinterpret_cast<uintptr_t>(src.origin());
    std::memcpy(reinterpret_cast<uint8_t*>(record) + QK_OFFSET_PITCH, &pitch, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(record) + QK_OFFSET_DATA_ADRESS, &data, sizeof data);
    std::memcpy(reinterpret_cast<uint8_t*>(record) + QK_OFFSET_WIDTH, &width, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(record) + QK_OFFSET_HEIGHT, &height, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(record) + QK_OFFSET_FORMAT, &format, 4);
    const auto expected = inverted(src, src, 40, 4);
    EXPECT_EQ(qk_image_not(record, nullptr), 0);
    EXPECT_TRUE(same_bytes(expected, src));
}

// A destination overlapping the source elsewhere than pixel for pixel: every operation
// gives the pixel loop's result, each pixel read after the pixels before it were written.
// The loop is replayed here as one call per pixel on a copy of the same memory.
struct OverlapOp {
    const char* name;
    std::function<int32_t(const BufferInfo*, const BufferInfo*)> call;
};

const OverlapOp kOverlapOps[] = {
    {"not", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_not(s, d); }},
    {"monochrome",
     [](const BufferInfo* s, const BufferInfo* d) { return qk_image_monochrome(s, 0.299f, 0.587f, 0.114f, d); }},
    {"lintform",
     [](const BufferInfo* s, const BufferInfo* d) {
         return qk_image_lintform(s, 0.5f, 0.25f, 0.25f, 0.1f, 0.8f, 0.1f, -0.2f, 0.3f, 0.9f, d);
     }},
    {"zamena", [](const BufferInfo* s,
                  const BufferInfo* d) { return qk_image_zamena(s, 128, 128, 128, 10, 200, 30, 130.0f, d); }},
    {"porog", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_porog(s, 100, 120, 140, d); }},
    {"izgib", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_izgib(s, 30.0f, 60.0f, 90.0f, d); }},
};

TEST(FrameRules, TargetOverlappingTheSourceKeepsLoopOrder) {
    constexpr int32_t kWidth = 70, kHeight = 3;  // past two 32-pixel steps, rows joined
    for (const OverlapOp& op : kOverlapOps) {
        for (const int32_t format : {1, 3, 4}) {
            const int bpp = bytes_per_pixel(format);
            const int32_t pitch = kWidth * bpp;
            for (const int shift : {bpp, -bpp, pitch + 3 * bpp, -pitch + bpp}) {
                std::vector<uint8_t> actual(size_t(pitch) * (kHeight + 4));
                std::mt19937 rng(uint32_t(format * 131 + shift));
                for (auto& b : actual) b = static_cast<uint8_t>(rng());
                std::vector<uint8_t> expected = actual;
                const size_t src_at = size_t(pitch) * 2;
                const size_t dst_at = size_t(std::ptrdiff_t(src_at) + shift);

                for (int32_t y = 0; y < kHeight; ++y) {
                    for (int32_t x = 0; x < kWidth; ++x) {
                        const size_t at = size_t(y) * pitch + size_t(x) * bpp;
                        Record s, d;
                        s.set(pitch, expected.data() + src_at + at, 1, 1, bpp * 8, format);
                        d.set(pitch, expected.data() + dst_at + at, 1, 1, bpp * 8, format);
                        ASSERT_EQ(op.call(s.info(), d.info()), 0);
                    }
                }
                Record s, d;
                s.set(pitch, actual.data() + src_at, kWidth, kHeight, bpp * 8, format);
                d.set(pitch, actual.data() + dst_at, kWidth, kHeight, bpp * 8, format);
                ASSERT_EQ(op.call(s.info(), d.info()), 0);
                EXPECT_EQ(actual, expected)
                    << op.name << ", format " << format << ", target " << shift << " bytes from the source";
            }
        }
    }
}

}  // namespace
}  // namespace qktest
