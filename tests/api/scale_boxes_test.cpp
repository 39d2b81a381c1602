// The diagnostic boxes of scaling: their captions and texts exactly, their number and
// order, and the ratios as integers.
#include <climits>
#include <cstdint>
#include <string>

#include "api/box_log.h"
#include "support.h"

namespace qktest {
namespace {

constexpr char kSourceCaption[] = "Quendrik Image Lib :Source buffer information";
constexpr char kDestinationCaption[] = "Quendrik Image Lib : Destination  buffer information";
constexpr char kSizesCaption[] = "Quendrik Image Lib : Buffers sizes";

const void* address(intptr_t value) { return reinterpret_cast<const void*>(value); }

struct Call {
    Record source;
    Record destination;
    bool with_destination = true;

    std::vector<ShownBox> run(int32_t old_width, int32_t old_height, int32_t new_width, int32_t new_height,
                              int32_t debug) {
        BoxLog boxes;
        EXPECT_EQ(qk_image_scale(source.info(), old_width, old_height, new_width, new_height,
                                 with_destination ? destination.info() : nullptr, debug),
                  0);
        return boxes.finish();
    }
};

// Format 99 copies nothing, so the records may describe any memory. DataAdress has its
// top bit set on every build and is shown negative; the fields are shown as read.
TEST(ScaleBoxes, ShowsTheThreeTextsExactly) {
    Call call;
    call.source.set(-12, address(-123456789), 640, 480, 24, 99);
    call.destination.set(960, address(305419896), 320, 240, 16, 2);
    BoxLog boxes;
    EXPECT_EQ(qk_image_scale(call.source.info(), 0, 0, 0, 0, call.destination.info(), 1), 0);
    const auto shown = boxes.finish();
    const std::vector<ShownBox> expected = {
        {kSourceCaption, "Pitch -12 DataAdress: -123456789\rWidth: 640 Height 480 Depth: 24 Format: 99"},
        {kDestinationCaption, "Pitch 960 DataAdress: 305419896\rWidth: 320 Height 240 Depth: 16 Format: 2"},
        {kSizesCaption,
         "Old Width: 640 New Width: 320 Old Height: 480 New Height: 240 "
         "WidthKoef 2 HeightKoef 2"},
    };
    EXPECT_EQ(shown, expected);
#if !defined(_WIN32)
    // Standard error byte for byte: each caption on a line, carriage returns as line breaks.
    EXPECT_EQ(boxes.raw(),
              "Quendrik Image Lib :Source buffer information\n"
              "Pitch -12 DataAdress: -123456789\n"
              "Width: 640 Height 480 Depth: 24 Format: 99\n"
              "Quendrik Image Lib : Destination  buffer information\n"
              "Pitch 960 DataAdress: 305419896\n"
              "Width: 320 Height 240 Depth: 16 Format: 2\n"
              "Quendrik Image Lib : Buffers sizes\n"
              "Old Width: 640 New Width: 320 Old Height: 480 New Height: 240 "
              "WidthKoef 2 HeightKoef 2\n");
#endif
}

// A 64-bit DataAdress is shown whole, as a signed 64-bit decimal: its high half counts,
// and bit 63 makes it negative.
TEST(ScaleBoxes, ShowTheWholeSixtyFourBitAddress) {
    if (sizeof(uintptr_t) < 8) GTEST_SKIP() << "DataAdress is 32 bits wide here";
    const struct {
        uint64_t address;
        const char* shown;
    } cases[] = {
        {0x0000123456789ABCull, "20015998343868"},
        {0xFFFFFFFF00000000ull, "-4294967296"},
        {0x8000000000000000ull, "-9223372036854775808"},
        {0x7FFFFFFFFFFFFFFFull, "9223372036854775807"},
    };
    for (const auto& c : cases) {
        Call call;
        call.source.set(8, reinterpret_cast<const void*>(static_cast<uintptr_t>(c.address)), 4, 4, 32, 99);
        call.with_destination = false;
        const auto shown = call.run(4, 4, 4, 4, 1);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].text,
                  std::string("Pitch 8 DataAdress: ") + c.shown + "\rWidth: 4 Height 4 Depth: 32 Format: 99");
    }
}

TEST(ScaleBoxes, NumberAndOrderFollowTheDebugFlagAndTheDestination) {
    const struct {
        int32_t debug;
        bool with_destination;
        std::vector<std::string> captions;
    } cases[] = {
        {1, true, {kSourceCaption, kDestinationCaption, kSizesCaption}},
        {1, false, {kSourceCaption, kSizesCaption}},
        {2, true, {}},
        {2, false, {}},
        {-1, true, {}},
        {-1, false, {}},
        {0, true, {}},
    };
    for (const auto& c : cases) {
        Call call;
        call.source.set(8, address(0x1000), 4, 4, 16, 7);
        call.destination.set(8, address(0x2000), 4, 4, 16, 7);
        call.with_destination = c.with_destination;
        std::vector<std::string> captions;
        for (const auto& box : call.run(4, 4, 2, 2, c.debug)) captions.push_back(box.caption);
        EXPECT_EQ(captions, c.captions) << "debug " << c.debug << (c.with_destination ? " with" : " without")
                                        << " destination";
    }
}

// Each ratio is a float shown rounded to the nearest integer, halves to even.
TEST(ScaleBoxes, RatiosAreRoundedHalvesToEven) {
    const struct {
        int32_t old_width, old_height, new_width, new_height;
        const char* text;
    } cases[] = {
        {3, 5, 2, 2, "Old Width: 3 New Width: 2 Old Height: 5 New Height: 2 WidthKoef 2 HeightKoef 2"},
        {1, 7, 2, 2, "Old Width: 1 New Width: 2 Old Height: 7 New Height: 2 WidthKoef 0 HeightKoef 4"},
        {7, 7, 7, 1, "Old Width: 7 New Width: 7 Old Height: 7 New Height: 1 WidthKoef 1 HeightKoef 7"},
    };
    for (const auto& c : cases) {
        Call call;
        call.source.set(28, address(0x1000), 7, 7, 32, 42);
        call.with_destination = false;
        const auto shown = call.run(c.old_width, c.old_height, c.new_width, c.new_height, 1);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1], (ShownBox{kSizesCaption, c.text}));
    }
}

// Without a destination a new size of 0 stays 0: the ratio is infinite (or, for 0 / 0,
// not a number) and is shown as the most negative 32-bit integer.
TEST(ScaleBoxes, RatiosThatAreNotFiniteShowAsMostNegative) {
    Call call;
    call.source.set(28, address(0x1000), 7, 0, 32, 4);
    call.with_destination = false;
    const auto shown = call.run(5, 3, 0, 4, 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text,
              "Old Width: 5 New Width: 0 Old Height: 0 New Height: 0 "
              "WidthKoef -2147483648 HeightKoef -2147483648");
}

}  // namespace
}  // namespace qktest
