#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "image.h"

namespace qktool {

namespace {

Failure cannot_write(const std::string& path, const std::string& why) {
    return Failure(kExitFile, path + ": cannot write: " + why);
}

// ---- the temporary being written, removed when a signal stops the program -----------

// One slot for each file written at once (the tool's most jobs); a slot's name is whole
// before its flag is set and its flag cleared before the name changes.
constexpr int kSlots = 64;
char g_pending[kSlots][4096];
volatile sig_atomic_t g_has_pending[kSlots] = {};
std::mutex g_slots;
bool g_slot_taken[kSlots] = {};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_pending_and_stop(int sig) {
    for (int i = 0; i < kSlots; ++i) {
        if (g_has_pending[i]) unlink(g_pending[i]);
    }
    // SA_RESETHAND has put the default action back: this ends the program as the signal
    // would have, once the handler returns.
    raise(sig);
}

// Once per program. A signal the parent set to be ignored (nohup, a background job) is
// left ignored: the program was asked to run on through it.
void install_stop_handlers() {
    static const bool installed = [] {
        for (int sig : kStopSignals) {
            struct sigaction old {};
            if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = remove_pending_and_stop;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            sigaction(sig, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

// Holds the stop signals back while the temporary comes into being or goes away, so that
// the handler never misses a file nor removes a renamed one; and holds the slots, so that
// a thread stopping the program for a signal (StopSignalsHeld::stop) waits for that too.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kStopSignals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
        g_slots.lock();
    }
    ~SignalsHeld() {
        g_slots.unlock();
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_;
};

// The slot the temporary is kept in, or -1 when it cannot be (too long a name, or every
// slot taken): only a signal would miss it, and the next run removes it.
int set_pending(const std::string& temp) {  // under SignalsHeld
    if (temp.size() >= sizeof g_pending[0]) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_slot_taken[i]) continue;
        g_slot_taken[i] = true;
        std::memcpy(g_pending[i], temp.c_str(), temp.size() + 1);
        g_has_pending[i] = 1;
        return i;
    }
    return -1;
}

void clear_pending(int slot) {  // under SignalsHeld
    if (slot < 0) return;
    g_has_pending[slot] = 0;
    g_slot_taken[slot] = false;
}

// The umask, read once: reading it means setting it, which threads writing at once must
// not see.
mode_t process_umask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

// ---- names --------------------------------------------------------------------------

// Hidden and recognisable: .NAME.qkimage-XXXXXX, with a long NAME shortened so that the
// whole stays a valid file name.
std::string temp_prefix(const std::string& name) {
    std::string prefix(1, '.');
    prefix.append(name, 0, 200);
    prefix.append(".qkimage-");
    return prefix;
}

bool is_temp_of(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    }
    return true;
}

}  // namespace

StopSignalsHeld::StopSignalsHeld() {
    install_stop_handlers();
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

void StopSignalsHeld::release() const {
    if (!held_) return;
    held_ = false;
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

int StopSignalsHeld::wait(int milliseconds) const {
    // Only the signals the program handles: one its parent set to be ignored stays so.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    const timespec wait{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    const int sig = sigtimedwait(&set, nullptr, &wait);
    return sig > 0 ? sig : 0;
}

void StopSignalsHeld::stop(int sig) const {
    // The lock is kept to the end: no temporary is half made or renamed meanwhile, and none
    // is made after.
    g_slots.lock();
    for (int i = 0; i < kSlots; ++i) {
        if (g_has_pending[i]) unlink(g_pending[i]);
    }
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // delivered here, ending the program
    _exit(128 + sig);
}

std::string follow_symlinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p.string();
        std::error_code ec;
        const fs::path link = fs::read_symlink(p, ec);
        if (ec) throw cannot_write(path, ec.message());
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    throw cannot_write(path, std::strerror(ELOOP));
}

void split_target(const std::string& path, std::string& folder, std::string& name) {
    const std::filesystem::path p = follow_symlinks(path);
    folder = p.has_parent_path() ? p.parent_path().string() : ".";
    name = p.filename().string();
}

void remove_stale_temporaries(const std::string& folder, const std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> prefixes;
    for (const auto& n : names) prefixes.push_back(temp_prefix(n));
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] != '.') continue;
        bool ours = false;
        for (const auto& prefix : prefixes) ours = ours || is_temp_of(name, prefix);
        if (!ours) continue;
        const int fd = openat(dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {
        }, now{};
        // A live run holds its temporary locked; the lock dies with the run.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirfd(dir), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == held.st_ino &&
            now.st_dev == held.st_dev) {
            unlinkat(dirfd(dir), name.c_str(), 0);
        }
        close(fd);
    }
    closedir(dir);
}

OutputFile::OutputFile(const std::string& path, bool force, bool clean) : path_(path) {
    std::string name;
    split_target(path, folder_, name);
    target_ = folder_ + "/" + name;

    struct stat st {};
    if (lstat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw cannot_write(path, "is a folder");
        // Renaming over a device or a pipe would replace it, not write to it.
        if (!S_ISREG(st.st_mode)) throw cannot_write(path, "not a regular file");
        existed_ = true;
        old_ = st;
        if (!force && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            if (errno == EACCES || errno == EPERM) {
                throw Failure(kExitFile, path + ": not replaced: you may not write it (--force replaces it)");
            }
            throw cannot_write(path, std::strerror(errno));
        }
    }
    if (clean) remove_stale_temporaries(folder_, {name});

    install_stop_handlers();
    process_umask();
    for (int attempt = 0;; ++attempt) {
        std::string temp = folder_ + "/" + temp_prefix(name) + "XXXXXX";
        int err = 0;
        {
            const SignalsHeld held;
            fd_ = mkstemp(temp.data());
            err = errno;
            if (fd_ >= 0) {
                temp_ = temp;
                slot_ = set_pending(temp_);
            }
        }
        if (fd_ < 0) {
            if (err == ENOENT || err == ENOTDIR) throw cannot_write(path, std::strerror(err));
            throw Failure(kExitFile,
                          path + ": cannot write a temporary file in " + folder_ + ": " + std::strerror(err));
        }
        // Locked for as long as it is written. Another run cleaning up may have taken it
        // between its creation and the lock; then it is gone and another is made. (Where
        // the file system has no locks, it is written unlocked.)
        struct stat mine {};
        if (flock(fd_, LOCK_EX) != 0 || attempt == 100 || (fstat(fd_, &mine) == 0 && mine.st_nlink > 0)) break;
        discard();
    }
    file_ = fdopen(fd_, "wb");
    if (!file_) {
        const int err = errno;
        discard();
        throw cannot_write(path, std::strerror(err));
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (file_) {
        std::fclose(file_);
    } else if (fd_ >= 0) {
        close(fd_);
    }
    file_ = nullptr;
    fd_ = -1;
    if (!temp_.empty()) {
        const SignalsHeld held;
        unlink(temp_.c_str());
        clear_pending(slot_);
        slot_ = -1;
        temp_.clear();
    }
}

void OutputFile::commit() {
    const auto fail = [&](const std::string& why) {
        discard();
        throw cannot_write(path_, why);
    };
    if (std::fflush(file_) != 0 || std::ferror(file_)) fail(std::strerror(errno ? errno : EIO));

    // The old file's owner, group and permission bits. Set-user and set-group bits are
    // not carried over to a new file's contents; a user who may not give the file away
    // keeps what the system allows.
    mode_t mode = 0;
    if (existed_) {
        struct stat now {};
        if (fstat(fd_, &now) == 0 && (now.st_uid != old_.st_uid || now.st_gid != old_.st_gid)) {
            if (fchown(fd_, old_.st_uid, old_.st_gid) != 0 && fchown(fd_, uid_t(-1), old_.st_gid) != 0) {
                // neither: the new file stays the writer's
            }
        }
        mode = old_.st_mode & 0777;
    } else {
        mode = 0666 & ~process_umask();
    }
    if (fchmod(fd_, mode) != 0) fail(std::strerror(errno));
    if (fsync(fd_) != 0) fail(std::strerror(errno));

    // Renamed while still open, so the lock holds until the name is the target's.
    int err = 0;
    {
        const SignalsHeld held;
        if (std::rename(temp_.c_str(), target_.c_str()) == 0) {
            clear_pending(slot_);
            slot_ = -1;
            temp_.clear();
        } else {
            err = errno;
        }
    }
    if (err != 0) fail(std::strerror(err));
    std::fclose(file_);  // flushed and synced already
    file_ = nullptr;
    fd_ = -1;

    // The rename itself lasts once the folder is synced.
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        const bool synced = fsync(folder) == 0 || errno == EINVAL || errno == ENOTSUP;
        err = errno;
        close(folder);
        if (!synced)
            throw Failure(kExitFile, path_ + ": written, but its folder could not be synced: " + std::strerror(err));
    }
}

}  // namespace qktool
