// The message boxes a call shows, in order, each closed with OK. On Win32 they are the
// real boxes, read and closed from a second thread; on POSIX they are read back from
// standard error, where each box is its caption line followed by its text, whose
// carriage returns appear as line breaks.
#pragma once

#include <string>
#include <vector>

#include "support.h"

#if defined(_WIN32)
#include "win32/box_closer.h"
#endif

namespace qktest {

#if !defined(_WIN32)
struct ShownBox {
    std::string caption;
    std::string text;
};
#endif

inline bool operator==(const ShownBox& a, const ShownBox& b) { return a.caption == b.caption && a.text == b.text; }

inline void PrintTo(const ShownBox& b, std::ostream* os) {
    std::string text = b.text;
    for (auto& c : text)
        if (c == '\r') c = '|';
    *os << "[" << b.caption << "] " << text;
}

class BoxLog {
public:
#if defined(_WIN32)
    std::vector<ShownBox> finish() { return recorder_.stop(); }
#else
    BoxLog() { ::testing::internal::CaptureStderr(); }

    // Call once, after the call that shows the boxes has returned.
    std::vector<ShownBox> finish() {
        raw_ = ::testing::internal::GetCapturedStderr();
        std::vector<ShownBox> boxes;
        bool first_line = true;  // of the current box's text
        for (size_t at = 0; at < raw_.size();) {
            size_t end = raw_.find('\n', at);
            if (end == std::string::npos) end = raw_.size();
            const std::string line = raw_.substr(at, end - at);
            at = end + 1;
            if (line.rfind("Quendrik Image Lib :", 0) == 0) {
                boxes.push_back({line, ""});
                first_line = true;
            } else if (!boxes.empty()) {
                if (!first_line) boxes.back().text += '\r';
                boxes.back().text += line;
                first_line = false;
            }
        }
        return boxes;
    }
    // What went to standard error, byte for byte.
    const std::string& raw() const { return raw_; }
#endif

private:
#if defined(_WIN32)
    BoxRecorder recorder_;
#else
    std::string raw_;
#endif
};

}  // namespace qktest
