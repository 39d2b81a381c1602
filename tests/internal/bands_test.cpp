// Calls on several threads: the setting, the pool, and every operation's bytes against
// the same call on one thread, for every format, both paths and each level, on regions
// just under and just over the size that splits, and on regions of many bands; targets
// whose pixels depend on the loop order stay on one thread; several host threads calling
// at once; the library's floating-point environment on the workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "api/digest_cases.h"
#include "platform/float_env.h"
#include "frame/frame.h"
#include "platform/pool.h"
#if defined(QK_ARCH_X86)
#include "float_control.h"
#endif
#include "internal/levels.h"
#include "internal/threads.h"

namespace qk {
namespace {

using qktest::BandSizes;
using qktest::CappedLevel;
using qktest::ThreadCount;
using qktest::digest::Call;

#define QK_BAND_CALL(op, ...)                                                                         \
    Call {                                                                                            \
        "qk_image_" #op "(" #__VA_ARGS__ ")",                                                         \
            [](const BufferInfo* s, const BufferInfo* d) { return qk_image_##op(s, __VA_ARGS__, d); } \
    }

const Call kInvert{"qk_image_not()", [](const BufferInfo* s, const BufferInfo* d) { return qk_image_not(s, d); }};
const Call kLighten{"qk_image_quadrat2()",
                    [](const BufferInfo* s, const BufferInfo* d) { return qk_image_quadrat2(s, d); }};
Call scaling(int32_t old_width, int32_t old_height) {
    return {
        "qk_image_scale(" + std::to_string(old_width) + ", " + std::to_string(old_height) + ", 0, 0)",
        [=](const BufferInfo* s, const BufferInfo* d) { return qk_image_scale(s, old_width, old_height, 0, 0, d, 0); }};
}

TEST(ThreadSetting, WhatTheTextAsksFor) {
    const struct {
        const char* text;
        int32_t processors, threads;
    } cases[] = {
        {nullptr, 15, 1},
        {"", 15, 1},
        {"1", 15, 1},
        {"8", 15, 8},
        {"08", 15, 8},
        {"auto", 15, 15},
        {"auto", 0, 1},
        {"auto", 500, 64},
        {"64", 15, 64},
        {"65", 15, 64},
        {"99999999999999999999", 4, 64},
        {"0", 15, 1},
        {"-4", 15, 1},
        {"+4", 15, 1},
        {"4 ", 15, 1},
        {" 4", 15, 1},
        {"four", 15, 1},
        {"AUTO", 15, 1},
        {"2.5", 15, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(threads_named(c.text, c.processors), c.threads)
            << (c.text ? c.text : "(none)") << ", " << c.processors << " processors";
}

TEST(ThreadSetting, BandsOnlyWhereThreadsAreAskedForAndPixelsPay) {
    {
        const ThreadCount one(1);
        EXPECT_EQ(band_count(int64_t{1} << 30, 1 << 15), 1);
    }
    const ThreadCount eight(8);
    EXPECT_EQ(band_count(2 * kMinBandPixels - 1, 1000), 1);
    EXPECT_EQ(band_count(2 * kMinBandPixels, 1000), 2);
    EXPECT_EQ(band_count(5 * kMinBandPixels + 7, 1000), 5);
    EXPECT_EQ(band_count(int64_t{1} << 40, 1 << 20), 8 * kBandsPerThread);
    EXPECT_EQ(band_count(int64_t{1} << 40, 3), 3) << "whole rows only";
    EXPECT_EQ(band_count(int64_t{1} << 40, 1), 1);
}

// --- the pool ------------------------------------------------------------------------

struct Tally {
    std::vector<std::atomic<int>>* runs;
    std::thread::id caller;
    std::atomic<int>* elsewhere;  // bands run on a thread other than the caller's
    int spin_microseconds;
};

void count_band(const void* context, int32_t band) {
    const Tally& t = *static_cast<const Tally*>(context);
    (*t.runs)[size_t(band)].fetch_add(1);
    if (std::this_thread::get_id() != t.caller) t.elsewhere->fetch_add(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(t.spin_microseconds);
    while (std::chrono::steady_clock::now() < end) {
    }
}

// Each band of each call runs exactly once, with host threads calling at once and calls
// of every size, and workers take part.
TEST(Pool, EveryBandRunsOnceWithSeveralHostThreadsCalling) {
    const ThreadCount eight(8);
    std::atomic<int> elsewhere{0};
    std::atomic<int> wrong{0};
    const auto host = [&](int seed) {
        for (int call = 0; call < 40; ++call) {
            const int32_t bands = 1 + (call * 7 + seed) % 40;
            std::vector<std::atomic<int>> runs(static_cast<size_t>(bands));
            const Tally t{&runs, std::this_thread::get_id(), &elsewhere, (call + seed) % 3 * 100};
            run_bands(bands, kWakePixels, &count_band, &t);
            for (const auto& r : runs)
                if (r.load() != 1) wrong.fetch_add(1);
        }
    };
    std::vector<std::thread> hosts;
    for (int i = 0; i < 4; ++i) hosts.emplace_back(host, i);
    for (auto& h : hosts) h.join();
    EXPECT_EQ(wrong.load(), 0) << "bands that ran other than once";
    EXPECT_GT(elsewhere.load(), 0) << "no band ran on a worker";
    EXPECT_LE(pool_workers(), 7);
}

TEST(Pool, OneThreadRunsEveryBandOnTheCaller) {
    const ThreadCount one(1);
    std::atomic<int> elsewhere{0};
    std::vector<std::atomic<int>> runs(9);
    const Tally t{&runs, std::this_thread::get_id(), &elsewhere, 0};
    run_bands(9, kWakePixels, &count_band, &t);
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(elsewhere.load(), 0);
}

#if defined(QK_ARCH_X86)  // WebAssembly has no floating-point state to keep
struct CsrSeen {
    std::thread::id caller;
    std::atomic<int> worker_bands{0};
    std::atomic<int> worker_wrong{0};
    std::atomic<int> caller_wrong{0};
    uint32_t host_modes;
};

void note_csr(const void* context, int32_t) {
    auto& seen = *const_cast<CsrSeen*>(static_cast<const CsrSeen*>(context));
    const uint32_t modes = qktest::read_modes();
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < end) {  // time for the workers to take part
    }
    if (std::this_thread::get_id() == seen.caller) {
        if (modes != seen.host_modes) seen.caller_wrong.fetch_add(1);
        return;
    }
    seen.worker_bands.fetch_add(1);
    if (modes != qktest::kLibraryModes) seen.worker_wrong.fetch_add(1);
    qktest::write_modes(qktest::kHostileModes);  // what a band leaves behind must not reach the next
}

// Workers started by a host with a control state of its own (which new threads may
// inherit) compute in the library's environment; the caller's own state is the frame's
// business (the export switches it before its bands).
TEST(Pool, WorkersComputeInTheLibrarysFloatEnvironment) {
    const ThreadCount eight(8);
    const qktest::FloatControl before = qktest::read_control();
    const qktest::FloatControl host = qktest::kRoundDownFlushToZero;
    qktest::write_control(host);
    CsrSeen seen;
    seen.caller = std::this_thread::get_id();
    seen.host_modes = qktest::read_modes();
    for (int call = 0; call < 20; ++call) run_bands(32, kWakePixels, &note_csr, &seen);
    const qktest::FloatControl after = qktest::read_control();
    qktest::write_control(before);
    EXPECT_EQ(after, host);
    EXPECT_GT(seen.worker_bands.load(), 0) << "no band ran on a worker";
    EXPECT_EQ(seen.worker_wrong.load(), 0) << "bands on workers outside the library's environment";
    EXPECT_EQ(seen.caller_wrong.load(), 0);
}
#endif

#if !defined(_WIN32)
// A host that forks after calls on several threads: the child, which has none of the
// parent's workers, calls on several threads too, gets the bytes, and ends (its end waits
// for the workers it has, not for the parent's).
TEST(Fork, TheChildOfAHostWithWorkersCallsAndEnds) {
    if (std::getenv("QK_TEST_EMULATOR") != nullptr)
        GTEST_SKIP() << "under " << std::getenv("QK_TEST_EMULATOR")
                     << ", which aborts a child that starts a thread after fork() in a threaded program";
    const ThreadCount eight(8);
    const BandSizes sizes(4096, 1);
    std::vector<std::atomic<int>> runs(64);
    std::atomic<int> elsewhere{0};
    const Tally t{&runs, std::this_thread::get_id(), &elsewhere, 100};
    run_bands(64, kWakePixels, &count_band, &t);
    ASSERT_GT(pool_workers(), 0);
    // The workers settle (asleep), so that none is inside the allocator, starting up, when
    // the process forks: a sanitizer's allocator does not survive that in the child.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::atomic<int>> again(64);
        const Tally u{&again, std::this_thread::get_id(), &elsewhere, 100};
        run_bands(64, kWakePixels, &count_band, &u);
        for (const auto& r : again)
            if (r.load() != 1) _exit(3);
        std::exit(pool_workers() > 0 ? 0 : 4);  // the library's end runs, and must not wait forever
    }
    int status = -1;
    for (int waited = 0; waited < 200 && waitpid(child, &status, WNOHANG) == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (status == -1) kill(child, SIGKILL), waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif

// --- every operation -----------------------------------------------------------------

// A source and a destination in one block of memory between guards: the destination's
// rows bottom-up where asked. The whole block is what a call must leave as one thread does.
struct Shape {
    const char* name;
    int32_t width, height;
    int padding;  // bytes after each row, in both buffers
    bool destination_bottom_up;
};

constexpr int kGuardBytes = 64;

class Pictures {
public:
    Pictures(const Shape& shape, int32_t format) : shape_(shape), format_(format) {
        bytes_ = format == 3 ? 3 : format == 4 ? 4 : 2;
        pitch_ = shape.width * bytes_ + shape.padding;
        const size_t image = size_t(pitch_) * size_t(shape.height);
        destination_at_ = kGuardBytes + image + kGuardBytes;
        memory_.resize(destination_at_ + image + kGuardBytes);
        uint64_t state = 0x2545F4914F6CDD1Dull ^ uint64_t(format) ^ uint64_t(shape.height) << 8;
        for (auto& b : memory_) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            b = static_cast<uint8_t>(state >> 32);
        }
        if (bytes_ > 2) {  // colours that replacement finds exactly and nearly, on every few rows
            for (int32_t y = 0; y < shape.height; y += 7)
                for (size_t i = 0; i < std::size(qktest::digest::kPlanted); ++i)
                    std::memcpy(source_row(y) + i * 2 * size_t(bytes_), qktest::digest::kPlanted[i], 3);
        }
        start_ = memory_;
    }

    // Runs `call` on fresh pictures and returns the whole block afterwards.
    std::vector<uint8_t> run(const Call& call, bool in_place) {
        memory_ = start_;
        BufferInfo source{}, destination{};
        source.Pitch = pitch_;
        source.DataAdress = reinterpret_cast<uintptr_t>(source_row(0));
        source.Width = shape_.width;
        source.Height = shape_.height;
        source.Depth = bytes_ * 8;
        source.Format = format_;
        destination = source;
        destination.Pitch = shape_.destination_bottom_up ? -pitch_ : pitch_;
        destination.DataAdress = reinterpret_cast<uintptr_t>(
            memory_.data() + destination_at_ +
            (shape_.destination_bottom_up ? size_t(pitch_) * size_t(shape_.height - 1) : 0));
        const int32_t result = call.run(&source, in_place ? nullptr : &destination);
        std::vector<uint8_t> out = memory_;
        out.push_back(static_cast<uint8_t>(result));
        return out;
    }

    // Where the first byte in which two blocks differ lies.
    std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] == b[i]) continue;
            if (i + 1 == a.size()) return "the result";
            const bool in_destination = i >= destination_at_;
            const size_t at = i - (in_destination ? destination_at_ : kGuardBytes);
            return std::string(in_destination ? "destination" : "source") + " byte " + std::to_string(at) +
                   " (memory row " + std::to_string(at / size_t(pitch_)) + ", byte " +
                   std::to_string(at % size_t(pitch_)) + ")";
        }
        return a.size() == b.size() ? "none" : "the size";
    }

private:
    uint8_t* source_row(int32_t y) { return memory_.data() + kGuardBytes + size_t(y) * size_t(pitch_); }

    Shape shape_;
    int32_t format_;
    int bytes_ = 2;
    int32_t pitch_ = 0;
    size_t destination_at_ = 0;
    std::vector<uint8_t> memory_, start_;
};

// Heights of a region `width` wide just under and just over the smallest that splits.
int32_t height_under(int32_t width) { return static_cast<int32_t>((2 * kMinBandPixels - 1) / width); }

std::string word_of(const Call& call) {
    const size_t open = call.text.find('(');
    return call.text.substr(9, open - 9);  // after "qk_image_"
}

std::vector<std::string> words() {
    std::vector<std::string> list;
    for (const Call& call : qktest::digest::calls())
        if (std::find(list.begin(), list.end(), word_of(call)) == list.end()) list.push_back(word_of(call));
    return list;
}

// Each call of `word` in the digest table on `shapes`, at every level, format and path:
// with several threads the same block as with one. `first_calls` > 0 limits the calls;
// bands have at least `band_minimum` pixels (0: as in the library), and every call wakes
// the workers, so that they take part however the calls follow each other.
void same_bytes_on_threads(const std::string& word, const std::vector<Shape>& shapes, size_t first_calls,
                           int64_t band_minimum) {
    const BandSizes sizes(band_minimum, 1);
    for (const Level level : qktest::levels_here()) {
        const CappedLevel cap(level);
        for (const Shape& shape : shapes) {
            for (const int32_t format : qktest::digest::kFormats) {
                Pictures pictures(shape, format);
                size_t done = 0;
                for (const Call& call : qktest::digest::calls()) {
                    if (word_of(call) != word || (first_calls > 0 && done == first_calls)) continue;
                    ++done;
                    for (const bool in_place : {true, false}) {
                        std::vector<uint8_t> one;
                        {
                            const ThreadCount threads(1);
                            one = pictures.run(call, in_place);
                        }
                        for (const int32_t n : {3, 8}) {
                            const ThreadCount threads(n);
                            const auto several = pictures.run(call, in_place);
                            EXPECT_TRUE(several == one)
                                << call.text << ", " << shape.name << ", format " << format
                                << (in_place ? ", in place" : ", to destination") << ", " << n << " threads, "
                                << qk::level_name(level) << ": first difference at "
                                << pictures.first_difference(one, several);
                        }
                    }
                }
            }
        }
    }
}

class EveryOperation : public ::testing::TestWithParam<std::string> {};

// Regions of 301 pixels a row: padded rows with a bottom-up destination, and rows that
// join into one run; the larger height splits in two bands, the smaller not at all.
TEST_P(EveryOperation, GivesTheBytesOfOneThreadJustUnderAndOverTheSplit) {
    constexpr int32_t kWidth = 301;
    const int32_t under = height_under(kWidth);
    {
        const ThreadCount eight(8);
        ASSERT_EQ(band_count(int64_t{kWidth} * under, under), 1);
        ASSERT_EQ(band_count(int64_t{kWidth} * (under + 1), under + 1), 2);
    }
    same_bytes_on_threads(GetParam(),
                          {{"just under, padded", kWidth, under, 6, true},
                           {"just over, padded", kWidth, under + 1, 6, true},
                           {"just under, joined", kWidth, under, 0, false},
                           {"just over, joined", kWidth, under + 1, 0, false}},
                          0, 0);
}

// As many bands as eight threads take, of smaller bands than the library's, in rows of
// 1203 pixels; the first calls of each.
TEST_P(EveryOperation, GivesTheBytesOfOneThreadInManyBands) {
    constexpr int32_t kWidth = 1203;
    constexpr int64_t kBand = 4096;
    const int32_t height = static_cast<int32_t>(8 * kBandsPerThread * kBand / kWidth + 1);
    {
        const ThreadCount eight(8);
        const BandSizes sizes(kBand, 1);
        ASSERT_EQ(band_count(int64_t{kWidth} * height, height), 8 * kBandsPerThread);
    }
    same_bytes_on_threads(GetParam(), {{"many bands, padded", kWidth, height, 10, true}}, 2, kBand);
}

INSTANTIATE_TEST_SUITE_P(Threads, EveryOperation, ::testing::ValuesIn(words()), [](const auto& p) { return p.param; });

// --- scaling -------------------------------------------------------------------------

// Scaling into a destination apart from the source, in bands of each block of columns
// (4100 columns are two blocks); in place, and into a destination that overlaps the
// source, it stays on one thread. Bands of the library's size and of small ones.
TEST(ThreadedScaling, GivesTheBytesOfOneThread) {
    struct Case {
        const char* name;
        int32_t source_width, source_height, target_width, target_height;
        int32_t shift;  // 0: destination apart; else the destination starts this many pixels into the source
        bool in_place;
    };
    const Case cases[] = {
        {"enlarged", 300, 200, 900, 500, 0, false},
        {"reduced", 1800, 900, 600, 300, 0, false},
        {"two blocks of columns", 2050, 40, 4100, 80, 0, false},
        {"just over the split", 301, 200, 301, int32_t(2 * kMinBandPixels / 301 + 1), 0, false},
        {"in place", 1200, 900, 600, 450, 0, true},
        {"overlapping the source", 1200, 900, 800, 600, 37, false},
    };
    for (const int64_t band : {int64_t{0}, int64_t{4096}})
        for (const Level level : qktest::levels_here()) {
            const CappedLevel cap(level);
            const BandSizes sizes(band, 1);
            for (const Case& c : cases) {
                for (const int32_t format : qktest::digest::kFormats) {
                    const int bytes = format == 3 ? 3 : format == 4 ? 4 : 2;
                    const int32_t source_pitch = c.source_width * bytes + 4;
                    const int32_t target_pitch = c.target_width * bytes + 8;
                    const size_t source_size = size_t(source_pitch) * size_t(c.source_height);
                    const size_t target_size = size_t(target_pitch) * size_t(c.target_height);
                    std::vector<uint8_t> start(source_size + target_size + 3 * kGuardBytes);
                    uint32_t state = 12345u + uint32_t(format);
                    for (auto& b : start) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 23);
                    const auto run = [&](int32_t threads) {
                        const ThreadCount count(threads);
                        std::vector<uint8_t> memory = start;
                        BufferInfo source{}, destination{};
                        source.Pitch = source_pitch;
                        source.DataAdress = reinterpret_cast<uintptr_t>(memory.data() + kGuardBytes);
                        source.Width = c.source_width;
                        source.Height = c.source_height;
                        source.Format = format;
                        destination = source;
                        destination.Pitch = c.shift != 0 ? source_pitch : target_pitch;
                        destination.DataAdress =
                            c.shift != 0 ? source.DataAdress + uintptr_t(c.shift) * uintptr_t(bytes)
                                         : reinterpret_cast<uintptr_t>(memory.data() + 2 * kGuardBytes + source_size);
                        destination.Width = c.target_width;
                        destination.Height = c.target_height;
                        qk_image_scale(&source, c.source_width, c.source_height, c.target_width, c.target_height,
                                       c.in_place ? nullptr : &destination, 0);
                        return memory;
                    };
                    const auto one = run(1);
                    for (const int32_t n : {2, 8})
                        EXPECT_TRUE(run(n) == one) << c.name << ", format " << format << ", " << n << " threads, "
                                                   << qk::level_name(level) << ", bands of " << band;
                }
            }
        }
}

// --- pixels that depend on the loop order ------------------------------------------

// Targets that overlap the source elsewhere than pixel for pixel, and targets whose rows
// share bytes, give on eight threads what they give on one: the pixel order of one thread.
// Bands are small here, so that these regions would go in many, were they allowed.
TEST(ThreadedCalls, TargetsWhosePixelsDependOnTheOrderStayOnOneThread) {
    struct Case {
        const char* name;
        int32_t pitch_bytes_less;  // the pitch: a row's bytes less this (rows then share bytes)
        int32_t shift_rows;        // the destination: this many rows further on
        int32_t shift_pixels;      // and this many pixels
        bool in_place;
        bool bottom_up;
    };
    const Case cases[] = {
        {"destination one row down", 0, 1, 0, false, false},
        {"destination one row up", 0, -1, 0, false, false},
        {"destination one pixel on", 0, 0, 1, false, false},
        {"destination one pixel back, bottom-up", 0, 0, -1, false, true},
        {"in place, rows sharing half their bytes", 600, 0, 0, true, false},
        {"in place, bottom-up rows sharing bytes", 5, 0, 0, true, true},
        {"destination apart, its rows sharing bytes", 7, 900, 0, false, false},
    };
    const Call calls[] = {
        kInvert,
        QK_BAND_CALL(porog, 100, 128, 200),
        QK_BAND_CALL(monochrome, 0.299f, 0.587f, 0.114f),
        QK_BAND_CALL(lintform, 0.5f, 0.25f, 0.25f, 0, 1, 0, 0.25f, 0.25f, 0.5f),
        QK_BAND_CALL(zamena, 128, 128, 128, 0, 255, 0, 120.0f),
        QK_BAND_CALL(multiply, 1.25f, 0.75f, 1.5f),
    };
    constexpr int32_t kWidth = 400, kHeight = 400;
    const BandSizes sizes(4096, 1);
    for (const Level level : qktest::levels_here()) {
        const CappedLevel cap(level);
        for (const Case& c : cases) {
            for (const int32_t format : qktest::digest::kFormats) {
                const int bytes = format == 3 ? 3 : format == 4 ? 4 : 2;
                const int32_t pitch = kWidth * bytes - c.pitch_bytes_less;
                const size_t span = size_t(pitch) * (kHeight - 1) + size_t(kWidth) * size_t(bytes);
                std::vector<uint8_t> start(2 * span + size_t(pitch) * 1000 + 4096);
                uint32_t state = 777u + uint32_t(format);
                for (auto& b : start) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
                const size_t origin = 2048 + size_t(pitch) * 2 + (c.bottom_up ? span - size_t(kWidth) * bytes : 0);
                for (const Call& call : calls) {
                    const auto run = [&](int32_t threads) {
                        const ThreadCount count(threads);
                        std::vector<uint8_t> memory = start;
                        BufferInfo source{}, destination{};
                        source.Pitch = c.bottom_up ? -pitch : pitch;
                        source.DataAdress = reinterpret_cast<uintptr_t>(memory.data() + origin);
                        source.Width = kWidth;
                        source.Height = kHeight;
                        source.Format = format;
                        destination = source;
                        destination.DataAdress = source.DataAdress + uintptr_t(intptr_t(c.shift_rows) * source.Pitch) +
                                                 uintptr_t(intptr_t(c.shift_pixels) * bytes);
                        const int32_t result = call.run(&source, c.in_place ? nullptr : &destination);
                        memory.push_back(static_cast<uint8_t>(result));
                        return memory;
                    };
                    const auto one = run(1);
                    EXPECT_TRUE(run(8) == one)
                        << call.text << ", " << c.name << ", format " << format << ", " << qk::level_name(level);
                }
            }
        }
    }
}

// --- hosts calling at once -----------------------------------------------------------

// Four host threads, each with pictures of its own, call at once, again and again: each
// result is what the same call gives alone on one thread.
TEST(ThreadedCalls, SeveralHostThreadsCallingAtOnce) {
    const Call calls[] = {
        kInvert,
        QK_BAND_CALL(porog, 100, 128, 200),
        QK_BAND_CALL(monochrome, 0.299f, 0.587f, 0.114f),
        QK_BAND_CALL(zamena, 128, 128, 128, 0, 255, 0, 120.0f),
        QK_BAND_CALL(vpadina, 90, 180, 45),
        scaling(0, 0),
    };
    constexpr int kHosts = 4;
    const Shape shape{"host", 640, 480, 4, true};
    struct Work {
        std::unique_ptr<Pictures> pictures;
        std::vector<std::vector<uint8_t>> expected;  // per call, in place then to destination
    };
    std::vector<Work> work(kHosts);
    for (int h = 0; h < kHosts; ++h) {
        work[size_t(h)].pictures = std::make_unique<Pictures>(shape, qktest::digest::kFormats[h]);
        const ThreadCount one(1);
        for (const Call& call : calls)
            for (const bool in_place : {true, false})
                work[size_t(h)].expected.push_back(work[size_t(h)].pictures->run(call, in_place));
    }
    const ThreadCount eight(8);
    const BandSizes sizes(8192, 1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> hosts;
    for (int h = 0; h < kHosts; ++h) {
        hosts.emplace_back([&, h] {
            Work& mine = work[size_t(h)];
            for (int round = 0; round < 6; ++round) {
                size_t i = 0;
                for (const Call& call : calls)
                    for (const bool in_place : {true, false})
                        if (mine.pictures->run(call, in_place) != mine.expected[i++]) wrong.fetch_add(1);
            }
        });
    }
    for (auto& h : hosts) h.join();
    EXPECT_EQ(wrong.load(), 0) << "calls that gave other bytes than alone on one thread";
}

#if defined(QK_ARCH_X86)
// A host with a control state of its own: calls on eight threads give the bytes of one
// thread in the default state, and the host's state comes back exactly. The pool starts
// here, under the host's state.
TEST(ThreadedCalls, KeepTheBytesAndTheHostsFloatState) {
    const Call calls[] = {
        kInvert,
        QK_BAND_CALL(multiply, 1.25f, 0.75f, 1.5f),
        QK_BAND_CALL(monochrome, 0.299f, 0.587f, 0.114f),
        QK_BAND_CALL(lintform, 0.5f, 0.25f, 0.25f, 0, 1, 0, 0.25f, 0.25f, 0.5f),
        QK_BAND_CALL(zamena, 128, 128, 128, 0, 255, 0, 120.5f),
        QK_BAND_CALL(izgib, 90, 180, 45),
        kLighten,
        scaling(300, 200),
    };
    const Shape shape{"host state", 800, 600, 0, false};
    const qktest::FloatControl host = qktest::kRoundDownFlushToZero;
    const BandSizes sizes(16384, 1);
    for (const int32_t format : qktest::digest::kFormats) {
        Pictures pictures(shape, format);
        for (const Call& call : calls) {
            for (const bool in_place : {true, false}) {
                std::vector<uint8_t> one;
                {
                    const ThreadCount threads(1);
                    one = pictures.run(call, in_place);
                }
                const ThreadCount eight(8);
                const qktest::FloatControl before = qktest::read_control();
                qktest::write_control(host);
                const auto several = pictures.run(call, in_place);
                const qktest::FloatControl after = qktest::read_control();
                qktest::write_control(before);
                EXPECT_TRUE(several == one)
                    << call.text << ", format " << format << (in_place ? ", in place" : ", to destination");
                EXPECT_EQ(after, host) << call.text;
            }
        }
    }
}
#endif

}  // namespace
}  // namespace qk
