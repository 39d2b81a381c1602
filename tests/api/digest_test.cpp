// Every build gives the recorded bytes for the table of calls in digest_cases.h.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "api/digest_cases.h"
#include "exports/operations.h"

namespace qktest::digest {
namespace {

// tests/digests.txt, as this build was configured with it
const char kRecorded[] =
#include "digests.inc"
    ;

// Turns the recorded text into a map from key to digest. Each kept line is 16 hex digits, one
// separator and the key, so the key starts at index 17.
std::map<std::string, std::string> recorded() {
    std::map<std::string, std::string> digests;
    std::istringstream lines(kRecorded);
    for (std::string line; std::getline(lines, line);) {
        // Skipped before the cuts below, because substr(17) throws std::out_of_range on a line
        // shorter than 17 characters.
        if (line.empty() || line[0] == '#') continue;
        digests[line.substr(17)] = line.substr(0, 16);
    }
    return digests;
}

// Pads to 16 lower-case digits, as digest_main.cpp prints them, so digests can be compared as
// text; the 17th char holds the terminator.
std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Matched entries are erased as the calls run, so whatever is left in the map at the end was
// recorded for a call the table no longer has.
TEST(Digests, EveryCallGivesTheRecordedBytes) {
    auto expected = recorded();
    ASSERT_FALSE(expected.empty()) << "tests/digests.txt holds no digests";
    int wrong = 0, missing = 0;
    std::string report;
    for (const Call& call : calls()) {
        for (const int32_t format : kFormats) {
            for (const bool in_place : {true, false}) {
                const std::string key = key_of(call, format, in_place);
                const auto found = expected.find(key);
                if (found == expected.end()) {
                    ++missing;
                    if (missing <= 5) report += "\n  not recorded: " + key;
                    continue;
                }
                const std::string got = hex(run_digest(call, format, in_place));
                // The count rises only when the digests differ, and goes on past 20, where the
                // report stops listing them.
                if (got != found->second && ++wrong <= 20)
                    report += "\n  " + key + ": recorded " + found->second + ", this build " + got;
                // Comes last, since erasing invalidates found, whose digest the report line still
                // reads.
                expected.erase(found);
            }
        }
    }
    for (const auto& [key, digest] : expected) report += "\n  recorded but not in the table: " + key;
    EXPECT_TRUE(wrong == 0 && missing == 0 && expected.empty())
        << wrong << " calls give other bytes, " << missing << " are not recorded" << report
        << "\n(after a deliberate change of bytes: build/linux/bin/qkimage_digests > tests/digests.txt)";
}

// A new operation gets its calls here too: every export has some.
TEST(Digests, TheTableCallsEveryOperation) {
    for (const qk::Operation& op : qk::operations()) {
        // The opening parenthesis ends the word, so a longer operation name that merely starts
        // with it does not count.
        const std::string prefix = std::string("qk_image_") + op.word + "(";
        bool found = false;
        for (const Call& call : calls()) found = found || call.text.rfind(prefix, 0) == 0;
        EXPECT_TRUE(found) << prefix << "...) has no call in tests/api/digest_cases.h";
    }
}

}  // namespace
}  // namespace qktest::digest
