// The shared library loaded by hand, used on several threads and unloaded with its workers
// alive: unloading stops and waits for them, so none is left to run code that is gone, and
// each load starts afresh.
#include <dlfcn.h>
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qkimage.h"

namespace {

// The threads of this process.
int process_threads() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

using NotFunction = int32_t (*)(const BufferInfo*, const BufferInfo*);

TEST(Unload, LoadingUsingAndUnloadingTheLibraryWithItsPoolRunning) {
    ASSERT_EQ(setenv("QKIMAGE_THREADS", "4", 1), 0);  // read by each load at its first large call
    constexpr int32_t kSide = 1024;                   // 2^20 pixels: enough to wake the workers
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    const std::vector<uint8_t> original = pixels;
    BufferInfo info{};
    info.Pitch = kSide * 4;
    info.DataAdress = reinterpret_cast<uintptr_t>(pixels.data());
    info.Width = info.Height = kSide;
    info.Depth = 32;
    info.Format = 4;
    const int threads_unloaded = process_threads();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        void* library = dlopen(QK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto not_op = reinterpret_cast<NotFunction>(dlsym(library, "qk_image_not"));
        ASSERT_NE(not_op, nullptr);
        EXPECT_EQ(not_op(&info, nullptr), 0);
        EXPECT_GT(process_threads(), threads_unloaded) << "no worker started";
        EXPECT_EQ(not_op(&info, nullptr), 0);
        EXPECT_TRUE(pixels == original) << "inverted twice, the picture is not as it was";
        EXPECT_EQ(dlclose(library), 0);
        EXPECT_EQ(dlopen(QK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library is still loaded";
        EXPECT_EQ(process_threads(), threads_unloaded) << "workers outlived the library";
    }
    unsetenv("QKIMAGE_THREADS");
}

}  // namespace
