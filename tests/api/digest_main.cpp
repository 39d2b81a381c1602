// Writes the digests of the table of calls in digest_cases.h to standard output, in the
// form of tests/digests.txt:  build/linux/bin/qkimage_digests > tests/digests.txt
#include <cstdio>

#include "api/digest_cases.h"

int main() {
    using namespace qktest::digest;
    std::printf(
        "# The bytes every build of qkimage gives for the table of calls in tests/api/digest_cases.h:\n"
        "# a digest of the source and destination buffers after each call, and its result, by\n"
        "# pixel format, path and call. Made by: build/linux/bin/qkimage_digests > tests/digests.txt\n");
    for (const Call& call : calls())
        for (const int32_t format : kFormats)
            for (const bool in_place : {true, false})
                std::printf("%016llx %s\n", static_cast<unsigned long long>(run_digest(call, format, in_place)),
                            key_of(call, format, in_place).c_str());
    return 0;
}
