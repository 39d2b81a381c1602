// The text composer on every platform: what a composed text shows, read back from the
// real box (Win32) or from standard error (POSIX, where "\r" is shown as a line break).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/text.h"

#if defined(_WIN32)
#include "core/lifetime.h"
#include "win32/box_closer.h"
#endif

namespace qk {
namespace {

struct Shown {
    std::string caption;
    std::string text;
};

#if defined(_WIN32)
class Composer : public ::testing::Test {
protected:
    void SetUp() override { attach_process(); }
    void TearDown() override { detach_process(); }

    static Shown show(TextComposer& t, const char* caption) {
        qktest::BoxCloser closer;
        t.show(caption);
        closer.join();
        EXPECT_TRUE(closer.closed()) << "no message box appeared";
        return {closer.caption(), closer.text()};
    }
};
#else
class Composer : public ::testing::Test {
protected:
    static Shown show(TextComposer& t, const char* caption) {
        ::testing::internal::CaptureStderr();
        t.show(caption);
        const std::string out = ::testing::internal::GetCapturedStderr();
        const size_t line = out.find('\n');
        if (line == std::string::npos || out.back() != '\n') return {out, "<not two lines>"};
        return {out.substr(0, line), out.substr(line + 1, out.size() - line - 2)};
    }
};
#endif

// The text as the box shows it: POSIX writes its carriage returns as line breaks.
std::string as_shown(std::string text) {
#if !defined(_WIN32)
    for (char& c : text)
        if (c == '\r') c = '\n';
#endif
    return text;
}

struct TextCase {
    const char* name;
    std::function<void(TextComposer&)> compose;
    const char* expected;
};

TEST_F(Composer, NumbersAndLabels) {
    const TextCase cases[] = {
        {"negative", [](TextComposer& t) { t.label("Pitch: ").number(-5); }, "Pitch: -5"},
        {"zero", [](TextComposer& t) { t.number(0); }, "0"},
        {"top bit set",
         [](TextComposer& t) { t.label("DataAdress: ").number(static_cast<int32_t>(0x80000000u)); },
         "DataAdress: -2147483648"},
        {"largest", [](TextComposer& t) { t.number(INT32_MAX).label("!"); }, "2147483647!"},
        {"carriage returns",
         [](TextComposer& t) {
             t.label("Old Width: ").number(640).label("\rOld Height: ").number(480).label("\r");
         },
         "Old Width: 640\rOld Height: 480\r"},
        {"numbers side by side", [](TextComposer& t) { t.number(12).number(-34).number(5); }, "12-345"},
        {"empty", [](TextComposer&) {}, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextComposer t;
        c.compose(t);
        const Shown shown = show(t, "Caption");
        EXPECT_EQ(shown.caption, "Caption");
        EXPECT_EQ(shown.text, as_shown(c.expected));
    }
}

// Every text starts at the same place: a short text after a long one keeps nothing of
// it, and a composer dropped before show gives its space back.
TEST_F(Composer, EachTextStandsAlone) {
    {
        TextComposer t;
        t.label("a rather long first text: ").number(-2147483647);
        show(t, "first");
    }
    { TextComposer dropped; dropped.label("never shown"); }
    TextComposer t;
    t.label("W: ").number(1);
    EXPECT_EQ(show(t, "second").text, "W: 1");
    // The same composer can go on with a new text after show.
    t.label("H: ").number(2);
    EXPECT_EQ(show(t, "third").text, "H: 2");
}

#if !defined(_WIN32)
// A text longer than the buffer is cut inside it, and the next text is whole.
TEST_F(Composer, OverlongTextIsCutInsideTheBuffer) {
    const std::string huge(kTextBufferSize + 100, 'x');
    {
        TextComposer t;
        t.label(huge.c_str()).number(123);
        EXPECT_EQ(show(t, "long").text, std::string(kTextBufferSize - 2, 'x'));
    }
    TextComposer t;
    t.label("next: ").number(-1);
    EXPECT_EQ(show(t, "next").text, "next: -1");
}
#endif

}  // namespace
}  // namespace qk
