/*
 * Serves a stream's bytes in order, first from head_, which peek fills, then from the file.
 * Peeking must come before read goes past head_, since later bytes would be appended there out of
 * order. The first error sticks and stops further file reads.
 */
#include "input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace qktool {

const std::vector<uint8_t>& Input::peek(size_t n) {
    while (head_.size() < n && error_ == 0) {
        uint8_t chunk[64];
        const size_t want = n - head_.size() < sizeof chunk ? n - head_.size() : sizeof chunk;
        const size_t got = std::fread(chunk, 1, want, file_);
        head_.insert(head_.end(), chunk, chunk + got);
        if (got < want) {
            // Zero means no error, so an unset errno becomes EIO.
            if (std::ferror(file_)) error_ = errno ? errno : EIO;
            break;
        }
    }
    return head_;
}

size_t Input::read(void* out, size_t n) noexcept {
    auto* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    if (head_used_ < head_.size()) {
        // With 12 bytes peeked, a read of 100 takes 12 here and 88 from the file.
        done = head_.size() - head_used_ < n ? head_.size() - head_used_ : n;
        std::memcpy(to, head_.data() + head_used_, done);
        head_used_ += done;
    }
    if (done < n && error_ == 0) {
        const size_t got = std::fread(to + done, 1, n - done, file_);
        if (got < n - done && std::ferror(file_)) error_ = errno ? errno : EIO;
        done += got;
    }
    return done;
}

uint64_t Input::known_size() const {
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return uint64_t(st.st_size);
}

bool Input::read_all(std::vector<uint8_t>& out, uint64_t limit) {
    out.clear();
    const uint64_t size = known_size();
    if (size > limit) return false;
    if (size) out.reserve(size_t(size));
    uint8_t chunk[65536];
    for (size_t got; (got = read(chunk, sizeof chunk)) > 0;) {
        // A pipe's size is unknown and a file may grow, so the bytes received are counted too.
        if (out.size() + got > limit) {
            out.clear();
            return false;
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    // Also reached after a read error, which only error() tells.
    return true;
}

}  // namespace qktool
