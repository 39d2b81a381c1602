// The list of operations against what is written out by hand: each export's own
// signature, the declarations of include/qkimage.h, the DLL's export list and the
// benchmark's calls.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/call_list.h"
#include "exports/operations.h"

namespace qk {
namespace {

// The include supplies the initializer, so the header is kept as text and parsed at run time by
// the declaration test.
const char kHeader[] =
#include "header.inc"
    ;
// Held as text in the same way, so that the decorated names and ordinals can be read line by line.
const char kExportList[] =
#include "export_list.inc"
    ;

// The first character must be a lowercase letter, so "a_2" passes while "_a", "2x" and the empty
// string fail. The casts matter because the character functions are undefined for negative char
// values.
bool snake_case(const std::string& name) {
    if (name.empty() || !std::islower(static_cast<unsigned char>(name[0]))) return false;
    for (const char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

TEST(OperationList, SixteenInTheOrderOfTheirOrdinals) {
    const auto& list = operations();
    ASSERT_EQ(list.size(), 16u);
    std::set<std::string> english;
    for (size_t i = 0; i < list.size(); ++i) {
        const Operation& op = list[i];
        // Ordinals count from 1, so entry 0 must carry ordinal 1.
        EXPECT_EQ(op.ordinal, int(i) + 1) << op.word;
        if (i > 0) {
            // The strict comparison also rules out two entries with the same word.
            EXPECT_LT(std::string(list[i - 1].word), std::string(op.word)) << "ordinals follow the names";
        }
        EXPECT_TRUE(snake_case(op.english)) << op.english;
        EXPECT_TRUE(english.insert(op.english).second) << op.english;
        // Compares addresses: the lookup must return the list's own entry, not an equal copy.
        EXPECT_EQ(find_operation(op.word), &op);
        // the types the list gives are the export's own
        std::vector<Type> listed;
        // Fresh for each operation, so two operations may share a parameter name but one may not
        // repeat it.
        std::set<std::string> names;
        for (const Parameter& p : op.parameters) {
            listed.push_back(p.type);
            EXPECT_TRUE(snake_case(p.english)) << op.word << ": " << p.english;
            EXPECT_TRUE(names.insert(p.english).second) << op.word << ": " << p.english << " twice";
        }
        EXPECT_EQ(listed, op.signature) << op.word;
    }
    EXPECT_EQ(find_operation("nothing"), nullptr);
}

// Each declaration names the source, the list's parameters in order and the destination.
TEST(OperationList, TheHeaderDeclaresEachAsListed) {
    const std::string header(kHeader);
    std::map<std::string, std::vector<std::string>> declared;
    const std::string start = "QK_API int32_t QK_CALL qk_image_";
    for (size_t at = header.find(start); at != std::string::npos; at = header.find(start, at + 1)) {
        // The first closing parenthesis ends the argument list, so no parameter may contain
        // parentheses of its own.
        const size_t open = header.find('(', at), close = header.find(')', open);
        const std::string word = header.substr(at + start.size(), open - at - start.size());
        std::vector<std::string> names;
        std::istringstream arguments(header.substr(open + 1, close - open - 1));
        for (std::string argument; std::getline(arguments, argument, ',');) {
            // The name is the last identifier of the argument: trailing blanks and newlines are
            // dropped, then begin walks back over identifier characters, so "int32_t debug" yields
            // "debug".
            size_t end = argument.find_last_not_of(" \n");
            size_t begin = end;
            while (begin > 0 &&
                   (std::isalnum(static_cast<unsigned char>(argument[begin - 1])) || argument[begin - 1] == '_'))
                --begin;
            names.push_back(argument.substr(begin, end + 1 - begin));
        }
        declared[word] = names;
    }
    // Together with the lookup of each operation below, equal counts mean the header declares
    // nothing beyond the list.
    EXPECT_EQ(declared.size(), operations().size());
    for (const Operation& op : operations()) {
        const auto found = declared.find(op.word);
        ASSERT_NE(found, declared.end()) << "qk_image_" << op.word << " is not declared";
        std::vector<std::string> names = found->second;
        ASSERT_GE(names.size(), 2u) << op.word;
        EXPECT_EQ(names.front(), "source") << op.word;
        std::vector<std::string> rest;
        // Starts after the source and drops the destination wherever it stands, since it need not
        // be last.
        for (size_t i = 1; i < names.size(); ++i)
            if (names[i] != "destination") rest.push_back(names[i]);
        // The 2 stands for source and destination: scale has 7 names, of which 5 remain. A missing
        // or doubled destination breaks the sum.
        EXPECT_EQ(rest.size() + 2, names.size()) << op.word << " has one destination";
        std::vector<std::string> listed;
        for (const Parameter& p : op.parameters) listed.push_back(p.name);
        EXPECT_EQ(rest, listed) << op.word;
    }
}

// Each export under its decorated name, its argument bytes and its ordinal.
TEST(OperationList, TheExportListNamesEachAtItsOrdinal) {
    std::map<std::string, std::pair<int, int>> exported;  // word: bytes, ordinal
    std::istringstream lines(kExportList);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("qk_image_");
        // Skips lines without an export and those where a semicolon precedes the name; with no
        // semicolon, find gives npos, which is never below at.
        if (at == std::string::npos || line.find(';') < at) continue;
        const size_t bytes = line.find('@', at), ordinal = line.find('@', bytes + 1);
        if (bytes == std::string::npos || ordinal == std::string::npos) continue;
        // 9 is the length of "qk_image_". The word ends at the first @, and each stoi stops at the
        // first character that is not a digit.
        exported[line.substr(at + 9, bytes - at - 9)] = {std::stoi(line.substr(bytes + 1)),
                                                         std::stoi(line.substr(ordinal + 1))};
    }
    EXPECT_EQ(exported.size(), operations().size());
    for (const Operation& op : operations()) {
        const auto found = exported.find(op.word);
        ASSERT_NE(found, exported.end()) << "qk_image_" << op.word << " is not in qkimage.def";
        // Four bytes for each argument, source and destination included: scale with its 5
        // parameters gives 4 * 7 = 28.
        EXPECT_EQ(found->second.first, 4 * int(op.parameters.size() + 2)) << op.word;
        EXPECT_EQ(found->second.second, op.ordinal) << op.word;
    }
}

// The callers hand the values over in the export's order: scale's destination comes
// before its debug flag.
TEST(OperationList, CallersPassValuesInOrder) {
    uint8_t pixels[4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    BufferInfo source{};
    source.Pitch = 2 * 3;
    source.DataAdress = reinterpret_cast<uintptr_t>(pixels);
    source.Width = 2;
    source.Height = 2;
    source.Format = 3;
    uint8_t out[4 * 3] = {};
    BufferInfo destination = source;
    destination.DataAdress = reinterpret_cast<uintptr_t>(out);
    // Old size 2 x 2, new size 1 x 1, then debug 0, which the caller must pass after the
    // destination.
    const Value scale_values[] = {{2}, {2}, {1}, {1}, {0}};
    EXPECT_EQ(find_operation("scale")->call(&source, scale_values, &destination), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 0) << "scaled to 1 x 1";
    Value threshold[3];
    // The limits run red, green, blue, while the pixel bytes lie blue first; three different
    // limits show whether each reaches its own channel.
    threshold[0].i = 0;
    threshold[1].i = 256;
    threshold[2].i = 3;
    EXPECT_EQ(find_operation("porog")->call(&source, threshold, nullptr), 0);
    EXPECT_EQ(pixels[0], 0);    // blue 1 below 3
    EXPECT_EQ(pixels[1], 0);    // green never reaches 256
    EXPECT_EQ(pixels[2], 255);  // red always
    Value weights[3];
    weights[0].f = 0.5f;
    weights[1].f = 0;
    weights[2].f = 0;
    // Depends on the threshold call having changed the pixels in place: it raised the second
    // pixel's red from 6 to 255. Half of the initial 6 would give 3, not 128.
    EXPECT_EQ(find_operation("monochrome")->call(&source, weights, nullptr), 0);
    EXPECT_EQ(pixels[3], 128);  // red 255 (after the threshold) halved, 127.5 to even
}

// A new operation is timed once it has its call in bench/call_list.h.
TEST(OperationList, TheBenchmarkCallsEachOnce) {
    // A multiset keeps repeats, so an operation listed twice counts as 2 and fails.
    std::multiset<std::string> benched;
#define QK_BENCHED(word, arguments) benched.insert(#word);
    // Each entry expands to an insert of its word as a string; the arguments are discarded, so no
    // operation runs here.
    QK_BENCH_CALLS(QK_BENCHED)
#undef QK_BENCHED
    for (const Operation& op : operations())
        EXPECT_EQ(benched.count(op.word), 1u) << "qk_image_" << op.word << " in bench/call_list.h";
    // With each operation found exactly once, an equal total rules out entries for words that are
    // not in the list.
    EXPECT_EQ(benched.size(), operations().size());
}

}  // namespace
}  // namespace qk
