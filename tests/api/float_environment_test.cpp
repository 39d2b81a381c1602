// Hosts with their own floating-point state: exceptions unmasked as Delphi and Free
// Pascal programs have them, other rounding modes, flush-to-zero and denormals-are-zero,
// x87 precision control; on aarch64 trap enables, rounding modes, flush-to-zero and
// default-NaN in FPCR, sticky flags in FPSR. Every call of the digest table must run
// without a trap, write the bytes it writes under the default state, and leave the host's
// control state (MXCSR and x87 control word, or FPCR and FPSR) exactly as it was, sticky
// flags included.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "api/digest_cases.h"
#include "float_control.h"
#include "support.h"

namespace qktest::digest {
namespace {

const FloatControl kDefault = kDefaultControl;

struct HostState {
    const char* name;
    FloatControl control;
};

void PrintTo(const HostState& s, std::ostream* os) { *os << s.name; }

#if defined(QKTEST_FLOAT_X86)
// x87 control word: bits 0-5 masks, 8-9 precision (00 24, 10 53, 11 64 bits), 10-11
// rounding. MXCSR: bits 7-12 masks, 13-14 rounding, 15 flush-to-zero, 6 denormals-are-zero.
const HostState kHostStates[] = {
    {"all_exceptions_unmasked", {0x0000, 0x0340}},
    {"delphi_and_free_pascal", kPascalControl},
    {"round_down", {0x3F80, 0x077F}},
    {"round_up", {0x5F80, 0x0B7F}},
    {"round_toward_zero", {0x7F80, 0x0F7F}},
    {"flush_to_zero_denormals_are_zero", {0x9FC0, 0x037F}},
    {"sticky_flags_already_set", {0x1FBF, 0x037F}},
    {"x87_precision_24_bits", {0x1F80, 0x007F}},
    {"x87_precision_53_bits", {0x1F80, 0x027F}},
    {"x87_precision_64_bits", {0x1F80, 0x037F}},
    {"everything_at_once", {0xE040, 0x0C40}},
};
#else
const HostState kHostStates[] = {
    {"all_traps_enabled", {kFpcrTraps, 0}},
    {"pascal_traps", kPascalControl},
    {"round_down", {kFpcrRoundDown, 0}},
    {"round_up", {kFpcrRoundUp, 0}},
    {"round_toward_zero", {kFpcrRoundToZero, 0}},
    {"flush_to_zero", {kFpcrFlushToZero, 0}},
    {"default_nan", {kFpcrDefaultNaN, 0}},
    {"sticky_flags_already_set", {0, kFpsrFlags}},
    {"everything_at_once", {kFpcrTraps | kFpcrRoundToZero | kFpcrFlushToZero | kFpcrDefaultNaN, 0x11}},
};
#endif

// What the processor holds of a state: on aarch64 it may drop trap enables it cannot
// deliver, and a state it drops cannot be tested.
FloatControl held(const FloatControl& wanted) {
    const FloatControl before = read_control();
    write_control(wanted);
    const FloatControl got = read_control();
    write_control(before);
    return got;
}

TEST(HostStates, AreHeldByTheProcessor) {
    for (const HostState& state : kHostStates) {
        const FloatControl got = held(state.control);
#if defined(QKTEST_FLOAT_X86)
        EXPECT_EQ(got, state.control) << state.name;
#else
        // All but the trap enables, which a processor need not keep.
        EXPECT_EQ(got.fpcr & ~kFpcrTraps, state.control.fpcr & ~kFpcrTraps) << state.name;
        EXPECT_EQ(got.fpsr, state.control.fpsr) << state.name;
#endif
    }
}

// The default state's digests, made once.
const std::map<std::string, uint64_t>& default_digests() {
    static const std::map<std::string, uint64_t> digests = [] {
        std::map<std::string, uint64_t> d;
        for (const Call& call : calls())
            for (const int32_t format : kFormats)
                for (const bool in_place : {true, false})
                    d[key_of(call, format, in_place)] = run_digest(call, format, in_place);
        return d;
    }();
    return digests;
}

class HostFloatState : public ::testing::TestWithParam<HostState> {};

TEST_P(HostFloatState, KeepsTheBytesAndGivesTheStateBack) {
    const FloatControl host = held(GetParam().control);
    const auto& expected = default_digests();
    write_control(kDefault);
    for (const Call& call : calls()) {
        for (const int32_t format : kFormats) {
            for (const bool in_place : {true, false}) {
                FloatControl after{};
                const uint64_t got = run_digest(call, format, in_place, [&](const auto& go) {
                    write_control(host);
                    const int32_t result = go();
                    after = read_control();
                    write_control(kDefault);
                    return result;
                });
                const std::string key = key_of(call, format, in_place);
                EXPECT_EQ(after, host) << key;
                EXPECT_EQ(got, expected.at(key)) << key << ": other bytes than under the default state";
            }
        }
    }
}

// A subnormal tolerance is a tolerance like any other: the pixel at the search colour
// takes the new colour (k = 0 / tolerance = 0). Under a host's flush-to-zero or
// denormals-are-zero it would be 0 / 0 and the pixel black; the digest table has no such
// call.
TEST_P(HostFloatState, KeepsSubnormalsAsTheyAre) {
    const FloatControl host = held(GetParam().control);
    for (const float tolerance : {1e-40f, 1.4e-45f}) {
        uint8_t pixel[3] = {10, 20, 30};  // b, g, r
        qktest::Record rec;
        rec.set(3, pixel, 1, 1, 24, 3);
        write_control(host);
        qk_image_zamena(rec.info(), 30, 20, 10, 200, 100, 50, tolerance, nullptr);
        const FloatControl after = read_control();
        write_control(kDefault);
        EXPECT_EQ(after, host);
        EXPECT_EQ(pixel[0], 50) << tolerance;
        EXPECT_EQ(pixel[1], 100) << tolerance;
        EXPECT_EQ(pixel[2], 200) << tolerance;
    }
}

INSTANTIATE_TEST_SUITE_P(States, HostFloatState, ::testing::ValuesIn(kHostStates),
                         [](const auto& state) { return std::string(state.param.name); });

}  // namespace
}  // namespace qktest::digest
