// Replacing a file as a careful tool does: the new contents go to a hidden temporary file
// beside the target, which is synced and then renamed over it, so the target is replaced
// whole or not at all, even across a power loss.
//
// - A symlink is written through: its target is replaced, the link stays.
// - An existing file the user may not write is refused unless `force`; a replaced file
//   keeps its permission bits (not set-id bits) and, where allowed, its owner and group.
// - A replaced file is a new file: other hard links to the old one keep the old contents.
// - The temporary is named .NAME.qkimage-XXXXXX. It is removed when the program fails
//   (a write past the file size limit included) or is stopped by SIGINT, SIGTERM or SIGHUP (signals the parent set to
//   be ignored stay ignored); one left by a killed run is removed by the next run that writes NAME. A temporary is
//   locked while written, so a run never removes another's live one.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qktool {

class OutputFile {
public:
    // Follows symlinks, checks the existing file, removes stale temporaries of it (unless
    // `clean` is false: the caller did that for a batch) and opens the temporary. Throws a
    // Failure naming `path` when the file cannot be written.
    OutputFile(const std::string& path, bool force, bool clean = true);
    ~OutputFile();  // removes the temporary unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FILE* stream() { return file_; }
    const std::string& path() const { return path_; }
    // Syncs the temporary, gives it the old file's mode, renames it over the target and
    // syncs the folder. Throws a Failure (the temporary removed) when any step fails.
    void commit();

private:
    void discard();

    std::string path_;    // as the user named it, for messages
    std::string target_;  // the file replaced: path_ with symlinks followed
    std::string folder_;  // where target_ lies
    std::string temp_;
    int fd_ = -1;
    int slot_ = -1;  // where the signal handler finds temp_
    FILE* file_ = nullptr;
    bool existed_ = false;
    struct stat old_ {};
};

// Holds SIGINT, SIGTERM and SIGHUP back on this thread, so that threads started meanwhile
// inherit them held; this one then waits for them (wait) and, given one, removes every
// temporary being written and ends the program as the signal would (stop). release() lets
// them through to the usual handler again.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld() { release(); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
    void release() const;
    // A stop signal that came within the time, or 0.
    int wait(int milliseconds) const;
    [[noreturn]] void stop(int sig) const;

private:
    sigset_t old_;
    mutable bool held_ = true;
};

// The file a path names once symlinks are followed (the path itself when it names no
// symlink); the result need not exist.
std::string follow_symlinks(const std::string& path);

// Removes, in `folder`, temporaries that runs writing one of `names` left behind and no
// live run holds.
void remove_stale_temporaries(const std::string& folder, const std::vector<std::string>& names);

// The folder and the name of the file that `path` replaces, symlinks followed.
void split_target(const std::string& path, std::string& folder, std::string& name);

}  // namespace qktool
