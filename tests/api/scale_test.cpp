// Nearest-neighbour scaling: sizes and their clamps, coordinates, both paths, every
// pixel size, and what must stay untouched.
#include <optional>

#include "api/box_log.h"
#include "api/scale_oracle.h"

namespace qktest {
namespace {

Layout L(int w, int h, int bpp, int padding = 0, bool bottom_up = false, int offset = 0) {
    return {w, h, bpp, padding, bottom_up, offset};
}

struct ScaleCase {
    const char* label;
    Layout source;
    int32_t source_format;
    std::optional<Layout> destination;  // with the source's pixel size
    int32_t destination_format;
    int32_t old_width, old_height, new_width, new_height;  // as passed
    ScaleSizes expected;                                   // after clamping
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.label; }

class Scaling : public ::testing::TestWithParam<ScaleCase> {};

// Every case runs with the debug flag, so its last box shows the clamped sizes.
TEST_P(Scaling, CopiesTheScaledPixelsAndShowsTheClampedSizes) {
    const ScaleCase& c = GetParam();
    Canvas src(c.source, 21);
    Record src_record(src, c.source_format, 2);
    std::optional<Canvas> dst;
    std::optional<Record> dst_record;
    if (c.destination) {
        dst.emplace(*c.destination, 22);
        dst_record.emplace(*dst, c.destination_format, 1);
    }
    Canvas& target = dst ? *dst : src;
    const bool supported = c.source_format >= 1 && c.source_format <= 4;
    const auto src_before = src.snapshot();
    const auto expected = supported ? scaled(src, target, c.expected) : target.snapshot();

    BoxLog boxes;
    const int32_t result = qk_image_scale(src_record.info(), c.old_width, c.old_height, c.new_width, c.new_height,
                                          dst_record ? dst_record->info() : nullptr, 1);
    const auto shown = boxes.finish();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(same_bytes(expected, target));
    if (dst) {
        EXPECT_TRUE(same_bytes(src_before, src)) << "source";
    }
    ASSERT_EQ(shown.size(), dst ? 3u : 2u);
    EXPECT_EQ(shown.back().text, sizes_text(c.expected));
}

const ScaleCase kScaleCases[] = {
    // Shapes, on both paths and in every pixel size.
    {"ShrinkWidth14To10", L(14, 3, 4), 4, L(10, 3, 4), 4, 14, 3, 10, 3, {14, 3, 10, 3}},
    {"ShrinkByTwoInPlace", L(8, 6, 3), 3, std::nullopt, 0, 8, 6, 4, 3, {8, 6, 4, 3}},
    {"ShrinkOddInPlace", L(13, 7, 2, 2), 1, std::nullopt, 0, 13, 7, 5, 3, {13, 7, 5, 3}},
    {"EnlargeToDestination", L(5, 3, 2), 2, L(17, 11, 2, 4), 2, 5, 3, 17, 11, {5, 3, 17, 11}},
    {"EnlargeWidthInPlace", L(12, 3, 4), 4, std::nullopt, 0, 6, 3, 12, 3, {6, 3, 12, 3}},
    {"EnlargeHeightInPlace", L(5, 9, 3, 1), 3, std::nullopt, 0, 5, 3, 5, 9, {5, 3, 5, 9}},
    {"EnlargeBothInPlace", L(9, 8, 2), 1, std::nullopt, 0, 4, 3, 9, 8, {4, 3, 9, 8}},
    {"ShrinkOneWayEnlargeOther", L(10, 6, 4), 4, L(4, 13, 4), 4, 10, 6, 4, 13, {10, 6, 4, 13}},
    {"EqualSizesToDestination", L(6, 4, 3), 3, L(6, 4, 3), 3, 6, 4, 6, 4, {6, 4, 6, 4}},
    {"EqualSizesInPlace", L(6, 4, 2, 3), 2, std::nullopt, 0, 6, 4, 6, 4, {6, 4, 6, 4}},
    {"ThreeByteKeepsBytesAfterLastColumn", L(9, 4, 3), 3, L(10, 4, 3), 3, 9, 4, 7, 4, {9, 4, 7, 4}},
    {"ThreeByteInPlaceKeepsRestOfRow", L(9, 4, 3), 3, std::nullopt, 0, 9, 4, 7, 3, {9, 4, 7, 3}},
    {"OldRectangleInsideTheSource", L(12, 9, 4), 4, L(7, 7, 4), 4, 5, 4, 7, 7, {5, 4, 7, 7}},
    {"ThreeByteOldRectangleInsideTheSource", L(12, 5, 3), 3, L(10, 4, 3), 3, 7, 5, 10, 4, {7, 5, 10, 4}},
    // Halving, read as pairs of pixels, with groups and a remainder.
    {"HalvingTwoByteToDestination", L(38, 5, 2), 1, L(20, 4, 2, 2, false, 1), 1, 38, 5, 19, 3, {38, 5, 19, 3}},
    {"HalvingFourByteInPlace", L(22, 4, 4, 4, true), 4, std::nullopt, 0, 22, 4, 11, 2, {22, 4, 11, 2}},
    {"HalvingInsideWiderSource", L(40, 4, 2), 2, L(9, 2, 2), 2, 18, 4, 9, 2, {18, 4, 9, 2}},
    {"WideHalvingInPlace", L(9000, 3, 2), 1, std::nullopt, 0, 9000, 3, 4500, 1, {9000, 3, 4500, 1}},
    // Layouts: negative pitch, padding, misaligned pixels, a destination of another format.
    {"BottomUpBoth", L(7, 5, 3, 0, true), 3, L(11, 8, 3, 2, true, 1), 3, 7, 5, 11, 8, {7, 5, 11, 8}},
    {"BottomUpInPlace", L(8, 6, 4, 4, true, 3), 4, std::nullopt, 0, 8, 6, 3, 5, {8, 6, 3, 5}},
    {"MisalignedPadded", L(10, 3, 2, 5, false, 1), 1, L(6, 6, 2, 1, false, 3), 1, 10, 3, 6, 6, {10, 3, 6, 6}},
    {"DestinationFormatIgnored", L(6, 4, 4), 4, L(9, 5, 4), 1, 6, 4, 9, 5, {6, 4, 9, 5}},
    // Old size: below 1 or above the source's size becomes the source's size.
    {"OldWidthZero", L(8, 4, 3), 3, L(4, 4, 3), 3, 0, 4, 4, 4, {8, 4, 4, 4}},
    {"OldHeightNegative", L(6, 7, 2), 1, std::nullopt, 0, 6, -3, 6, 3, {6, 7, 6, 3}},
    {"OldSizeAboveSource", L(5, 4, 4), 4, L(8, 8, 4), 4, 50, 40, 8, 8, {5, 4, 8, 8}},
    {"OldSizeMostNegative", L(5, 4, 4), 4, L(3, 3, 4), 4, INT32_MIN, INT32_MIN, 3, 3, {5, 4, 3, 3}},
    // New size with a destination: below 1 or above it becomes the destination's size.
    {"NewWidthZeroTakesDestination", L(6, 4, 3), 3, L(9, 3, 3), 3, 6, 4, 0, 2, {6, 4, 9, 2}},
    {"NewHeightNegativeTakesDestination", L(6, 4, 2), 2, L(5, 7, 2), 2, 6, 4, 5, -1, {6, 4, 5, 7}},
    {"NewSizeCutToDestination", L(8, 8, 4), 4, L(6, 5, 4), 4, 8, 8, 16, 16, {8, 8, 6, 5}},
    // New size without a destination: cut to the source, and no default below 1.
    {"InPlaceNewSizeCutToSource", L(6, 5, 3), 3, std::nullopt, 0, 3, 5, 20, 9, {3, 5, 6, 5}},
    {"InPlaceNewWidthZeroCopiesNothing", L(6, 5, 3), 3, std::nullopt, 0, 6, 5, 0, 3, {6, 5, 0, 3}},
    {"InPlaceNewHeightNegativeCopiesNothing", L(6, 5, 4), 4, std::nullopt, 0, 6, 5, 3, -2, {6, 5, 3, -2}},
    // Unsupported formats copy nothing, but the sizes are still worked out and shown.
    {"FormatZeroToDestination", L(6, 4, 4), 0, L(6, 4, 4), 4, 6, 4, 3, 2, {6, 4, 3, 2}},
    {"FormatFiveInPlace", L(6, 4, 4), 5, std::nullopt, 0, 6, 4, 3, 2, {6, 4, 3, 2}},
    // Wider than one block of the column table, on both paths and both in-place orders.
    {"WideShrinkInPlace", L(9001, 2, 2), 1, std::nullopt, 0, 9001, 2, 4500, 1, {9001, 2, 4500, 1}},
    {"WideEnlargeInPlace", L(9001, 3, 4), 4, std::nullopt, 0, 3000, 2, 9001, 3, {3000, 2, 9001, 3}},
    {"WideShrinkWidthEnlargeHeightInPlace", L(9001, 3, 2), 2, std::nullopt, 0, 9001, 2, 4500, 3, {9001, 2, 4500, 3}},
    {"WideEnlargeToDestination", L(700, 2, 3), 3, L(8193, 3, 3), 3, 700, 2, 8193, 3, {700, 2, 8193, 3}},
    // Halving 3-byte rows, eight targets a step and the rest after, on both paths.
    {"HalveThreeByteToDestination", L(70, 6, 3, 2, false, 1), 3, L(36, 3, 3, 3), 3, 70, 6, 35, 3, {70, 6, 35, 3}},
    {"HalveThreeByteInPlace", L(70, 6, 3, 1), 3, std::nullopt, 0, 70, 6, 35, 3, {70, 6, 35, 3}},
    {"HalveThreeByteBottomUp", L(34, 4, 3, 0, true), 3, L(17, 2, 3, 1, true), 3, 34, 4, 17, 2, {34, 4, 17, 2}},
    // Doubling rows (each source pixel twice), sixteen or eight targets a step, the rest after.
    {"DoubleTwoByteToDestination", L(21, 3, 2, 2, false, 1), 1, L(43, 6, 2, 1), 1, 21, 3, 42, 6, {21, 3, 42, 6}},
    {"DoubleFourByteBottomUp", L(19, 4, 4, 0, true), 4, L(38, 8, 4, 3, true, 2), 4, 19, 4, 38, 8, {19, 4, 38, 8}},
    {"DoubleThreeByteToDestination", L(21, 3, 3, 2, false, 1), 3, L(43, 6, 3, 1), 3, 21, 3, 42, 6, {21, 3, 42, 6}},
    {"DoubleThreeByteBottomUp", L(19, 4, 3, 0, true), 3, L(38, 8, 3, 3, true, 2), 3, 19, 4, 38, 8, {19, 4, 38, 8}},
    // Targets of 8 MiB and more, written past the cache, with rows at every alignment.
    {"LargeDoubledFourByte",
     L(1100, 700, 4, 0, false, 4),
     4,
     L(2200, 1400, 4, 4, false, 8),
     4,
     1100,
     700,
     2200,
     1400,
     {1100, 700, 2200, 1400}},
    {"LargeDoubledTwoByteBottomUp",
     L(1450, 750, 2, 2),
     1,
     L(2900, 1500, 2, 6, true, 2),
     1,
     1450,
     750,
     2900,
     1500,
     {1450, 750, 2900, 1500}},
    {"LargeTargetFourByte",
     L(1000, 600, 4, 0, false, 4),
     4,
     L(2048, 1100, 4, 4, false, 4),
     4,
     1000,
     600,
     2048,
     1100,
     {1000, 600, 2048, 1100}},
    {"LargeTargetTwoByteBottomUp",
     L(1500, 700, 2, 2),
     1,
     L(2900, 1500, 2, 6, true, 2),
     1,
     1500,
     700,
     2900,
     1500,
     {1500, 700, 2900, 1500}},
    {"LargeTargetTwoByteOddAddress",
     L(800, 700, 2),
     2,
     L(2900, 1500, 2, 0, false, 1),
     2,
     800,
     700,
     2900,
     1500,
     {800, 700, 2900, 1500}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Scaling, ::testing::ValuesIn(kScaleCases),
                         [](const auto& p) { return std::string(p.param.label); });

// 14 / 10 is 1.4 in a float, just below 1.4; 5 x that lies just below 7 and becomes 7
// only when rounded to a float before truncation.
TEST(Scaling, Column5Of10TakesColumn7Of14) {
    Canvas src(L(14, 1, 4));
    Canvas dst(L(10, 1, 4));
    Record src_record(src, 4), dst_record(dst, 4);
    EXPECT_EQ(qk_image_scale(src_record.info(), 14, 1, 10, 1, dst_record.info(), 0), 0);
    EXPECT_EQ(0, std::memcmp(dst.pixel(5, 0), src.pixel(7, 0), 4));
}

TEST(Scaling, EqualSizesLeaveTheBufferAsItWas) {
    for (const int32_t format : {1, 3, 4}) {
        Canvas src(L(7, 5, bytes_per_pixel(format), 3));
        Record rec(src, format);
        const auto before = src.snapshot();
        EXPECT_EQ(qk_image_scale(rec.info(), 7, 5, 7, 5, nullptr, 0), 0);
        EXPECT_TRUE(same_bytes(before, src)) << "format " << format;
    }
}

// The top-left quarter takes every second pixel of every second row; nothing else moves.
TEST(Scaling, ShrinkByTwoInPlaceLeavesTheRestUnchanged) {
    Canvas src(L(8, 6, 4, 4));
    Record rec(src, 4);
    auto expected = src.snapshot();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            std::memcpy(expected.data() + src.index_of(x, y), src.bytes().data() + src.index_of(2 * x, 2 * y), 4);
    EXPECT_EQ(qk_image_scale(rec.info(), 8, 6, 4, 3, nullptr, 0), 0);
    EXPECT_TRUE(same_bytes(expected, src));
}

// In place, an enlarged row reads pixels it has already written: doubling the width
// copies column 0 along the whole row.
TEST(Scaling, EnlargingWidthInPlaceReplicatesColumnZero) {
    for (const int width : {10, 8200}) {
        Canvas src(L(width, 3, 3, 2));
        Record rec(src, 3);
        auto expected = src.snapshot();
        for (int y = 0; y < 3; ++y)
            for (int x = 1; x < width; ++x)
                std::memcpy(expected.data() + src.index_of(x, y), src.bytes().data() + src.index_of(0, y), 3);
        EXPECT_EQ(qk_image_scale(rec.info(), width / 2, 3, width, 3, nullptr, 0), 0);
        EXPECT_TRUE(same_bytes(expected, src)) << "width " << width;
    }
}

TEST(Scaling, DestinationBelowOneMeansInPlace) {
    for (const BufferInfo* absent : {static_cast<const BufferInfo*>(nullptr), top_bit_address()}) {
        Canvas src(L(6, 4, 2));
        Record rec(src, 2);
        const auto expected = scaled(src, src, {6, 4, 3, 2});
        EXPECT_EQ(qk_image_scale(rec.info(), 6, 4, 3, 2, absent, 0), 0);
        EXPECT_TRUE(same_bytes(expected, src));
    }
}

// A destination record that describes the source's own memory gets the in-place result:
// its writes keep loop order, also wider than one block of columns.
TEST(Scaling, DestinationOnTheSourceKeepsLoopOrder) {
    for (const int32_t format : {1, 3, 4}) {
        Canvas src(L(9001, 3, bytes_per_pixel(format)));
        Record src_record(src, format), dst_record(src, format, 3);
        const auto expected = scaled(src, src, {9001, 2, 4500, 3});
        EXPECT_EQ(qk_image_scale(src_record.info(), 9001, 2, 4500, 3, dst_record.info(), 0), 0);
        EXPECT_TRUE(same_bytes(expected, src)) << "format " << format;
    }
}

// Target rows closer than a row apart share memory: where they overlap, the later row's
// pixel is the one that stays, also wider than one block of columns. The canvas rows are
// half as wide as the record's, which is all the oracle needs to address them.
TEST(Scaling, OverlappingTargetRowsKeepLoopOrder) {
    for (const int32_t format : {3, 4}) {
        const int bpp = bytes_per_pixel(format);
        Canvas src(L(9000, 2, bpp));
        Canvas dst(L(4100, 5, bpp));
        Record src_record(src, format), dst_record(dst, format);
        dst_record.put(QK_OFFSET_WIDTH, 8200);
        dst_record.put(QK_OFFSET_HEIGHT, 3);
        const auto expected = scaled(src, dst, {9000, 2, 8200, 3});
        EXPECT_EQ(qk_image_scale(src_record.info(), 9000, 2, 8200, 3, dst_record.info(), 0), 0);
        EXPECT_TRUE(same_bytes(expected, dst)) << "format " << format;
    }
}

TEST(Scaling, SourceZeroShowsTheErrorBoxAndTouchesNothing) {
    Canvas dst(L(4, 4, 4));
    Record rec(dst, 4);
    const auto before = dst.snapshot();
    BoxLog boxes;
    const int32_t result = qk_image_scale(nullptr, 4, 4, 4, 4, rec.info(), 1);
    const auto shown = boxes.finish();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (ShownBox{"Quendrik Image Lib : Error", "Source buffer not found"}));
    EXPECT_TRUE(same_bytes(before, dst));
}

// A source that declares no pixels, scaled to a destination of positive size: the old
// size is then 0 or negative, and there is nothing to read. The record points at the
// very end of an allocation, so any read is outside it.
TEST(Scaling, EmptySourceCopiesNothing) {
    const struct { int32_t width, height; } sizes[] = {{0, 4}, {4, 0}, {-3, 4}, {4, -3}, {0, 0}};
    for (const auto& s : sizes) {
        for (const int32_t format : {1, 3, 4}) {
            const int bpp = bytes_per_pixel(format);
            std::vector<uint8_t> block(16, 0x5A);
            Record src_record;
            src_record.set(4 * bpp, block.data() + block.size(), s.width, s.height, bpp * 8, format);
            Canvas dst(L(5, 5, bpp));
            Record dst_record(dst, format);
            const auto before = dst.snapshot();
            EXPECT_EQ(qk_image_scale(src_record.info(), 0, 0, 5, 5, dst_record.info(), 0), 0);
            EXPECT_TRUE(same_bytes(before, dst)) << s.width << " x " << s.height << " format " << format;
        }
    }
}

// From new sizes of 2^23 on, rounding can carry the last coordinates to the old size:
// with 33 old and 8565692 new, x x WidthKoef for the last x rounds to 33.0. The
// coordinate is held at 32. The source is exactly its declared size, so a read past it
// leaves its allocation; the byte pattern beyond it would also show in the result.
TEST(Scaling, NewSizesFrom2To23ReadNothingOutsideTheSource) {
    constexpr int32_t kOld = 33, kNew = 8565692;
    ASSERT_GE(
        static_cast<double>(static_cast<float>(static_cast<double>(kNew - 1) * static_cast<double>(koef(kOld, kNew)))),
        kOld)
        << "the case no longer carries";
    for (const bool along_rows : {true, false}) {
        std::vector<uint16_t> src(kOld);
        for (int i = 0; i < kOld; ++i) src[i] = static_cast<uint16_t>(0x1000 + i);
        Record src_record;
        src_record.set(along_rows ? kOld * 2 : 2, src.data(), along_rows ? kOld : 1, along_rows ? 1 : kOld, 16, 1);
        std::vector<uint16_t> dst(kNew + 2, 0xEEEE);  // a guard pixel at each end
        Record dst_record;
        dst_record.set(along_rows ? kNew * 2 : 2, dst.data() + 1, along_rows ? kNew : 1, along_rows ? 1 : kNew, 16, 1);
        EXPECT_EQ(qk_image_scale(src_record.info(), kOld, kOld, kNew, kNew, dst_record.info(), 0), 0);
        EXPECT_EQ(dst.front(), 0xEEEE);
        EXPECT_EQ(dst.back(), 0xEEEE);
        EXPECT_EQ(dst[kNew], 0x1000 + kOld - 1) << (along_rows ? "last column" : "last row");
        const float k = koef(kOld, kNew);
        int wrong = 0;
        for (int32_t i = 0; i < kNew; ++i) wrong += dst[1 + i] != 0x1000 + source_of(i, k, kOld);
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace qktest
