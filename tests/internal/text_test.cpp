// The text composer on every platform: what a composed text shows, read back from the
// real box (Win32) or from standard error (POSIX).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/text.h"

#include "api/box_log.h"

#if defined(_WIN32)
#include "platform/lifetime.h"
#endif

namespace qk {
namespace {

constexpr char kCaption[] = "Quendrik Image Lib : Composer";

class Composer : public ::testing::Test {
protected:
#if defined(_WIN32)
    void SetUp() override { attach_process(); }
    void TearDown() override { detach_process(); }
#endif

    // Shows the text and returns the one box it made. On POSIX `raw` gets what went to
    // standard error.
    static qktest::ShownBox show(TextComposer& t, std::string* raw = nullptr) {
        qktest::BoxLog log;
        t.show(kCaption);
        const auto boxes = log.finish();
#if !defined(_WIN32)
        if (raw != nullptr) *raw = log.raw();
#else
        (void)raw;
#endif
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? qktest::ShownBox{} : boxes.front();
    }
};

struct TextCase {
    const char* name;
    std::function<void(TextComposer&)> compose;
    const char* expected;
};

TEST_F(Composer, NumbersAndLabels) {
    const TextCase cases[] = {
        {"negative", [](TextComposer& t) { t.label("Pitch: ").number(-5); }, "Pitch: -5"},
        {"zero", [](TextComposer& t) { t.number(0); }, "0"},
        {"top bit set", [](TextComposer& t) { t.label("DataAdress: ").number(static_cast<int32_t>(0x80000000u)); },
         "DataAdress: -2147483648"},
        {"largest", [](TextComposer& t) { t.number(INT32_MAX).label("!"); }, "2147483647!"},
        {"carriage returns",
         [](TextComposer& t) { t.label("Old Width: ").number(640).label("\rOld Height: ").number(480).label("\r"); },
         "Old Width: 640\rOld Height: 480\r"},
        {"numbers side by side", [](TextComposer& t) { t.number(12).number(-34).number(5); }, "12-345"},
        {"empty", [](TextComposer&) {}, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextComposer t;
        c.compose(t);
        const qktest::ShownBox shown = show(t);
        EXPECT_EQ(shown.caption, kCaption);
        EXPECT_EQ(shown.text, c.expected);
    }
}

// Every text starts at the same place: a short text after a long one keeps nothing of
// it, and a composer dropped before show gives its space back.
TEST_F(Composer, EachTextStandsAlone) {
    {
        TextComposer t;
        t.label("a rather long first text: ").number(-2147483647);
        show(t);
    }
    {
        TextComposer dropped;
        dropped.label("never shown");
    }
    TextComposer t;
    t.label("W: ").number(1);
    EXPECT_EQ(show(t).text, "W: 1");
    // The same composer can go on with a new text after show.
    t.label("H: ").number(2);
    EXPECT_EQ(show(t).text, "H: 2");
}

#if !defined(_WIN32)
// A text longer than the buffer is cut inside it, and the next text is whole.
TEST_F(Composer, OverlongTextIsCutInsideTheBuffer) {
    const std::string huge(kTextBufferSize + 100, 'x');
    {
        TextComposer t;
        t.label(huge.c_str()).number(123);
        EXPECT_EQ(show(t).text, std::string(kTextBufferSize - 2, 'x'));
    }
    TextComposer t;
    t.label("next: ").number(-1);
    EXPECT_EQ(show(t).text, "next: -1");
}

// Standard error has no carriage returns: they go out as line breaks.
TEST_F(Composer, CarriageReturnsBecomeLineBreaksOnStandardError) {
    TextComposer t;
    t.label("Old Width: ").number(640).label("\rOld Height: ").number(-480);
    std::string raw;
    show(t, &raw);
    EXPECT_EQ(raw, std::string(kCaption) + "\nOld Width: 640\nOld Height: -480\n");
}
#endif

}  // namespace
}  // namespace qk
