#pragma once
// Output files that are never left half-written. Each file is written to a temporary file in the
// same folder and renamed into place only when it has been written whole, so a failure never
// leaves a truncated file and never destroys the file it was to replace. A symbolic link is
// resolved and its target replaced; the replaced file's permissions are kept.
//
// Where the folder cannot take a temporary file, an existing writable file can only be written
// over in place, which destroys it if the write fails or is interrupted (SetInPlaceNotice tells
// of it); a file that is not there yet is refused at once (creating it in place would be refused
// too).
//
// Every temporary is registered (TemporaryRegistry.h), so that an interrupted process removes
// it, and named after its process (TemporaryNames.h), so that a later write into the folder
// removes those a killed process left. Writers of one set of files exclude each other while they
// rename, so that the set in place is always one writer's.
//
// What is not replaced: an existing file that may not be written is refused as opening it for
// writing would refuse it (a temporary and a rename could otherwise replace a read-only file);
// an existing device, pipe or socket is written in place (replacing it with a regular file would
// destroy it); a folder is refused.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vesk {

// The outcome of a write: on failure, a reason a user can read that names the file.
struct WriteOutcome {
    bool ok = true;
    std::string reason;
    explicit operator bool() const { return ok; }
};

// Writes the content of one file. Returns false when a write failed (the FILE's error state is
// checked as well, and so is the final flush).
using FileContentWriter = std::function<bool(std::FILE*)>;

struct PendingFile {
    std::filesystem::path path;
    FileContentWriter write;
};

struct SafeWriteOptions {
    // Flush the data to the disk before the rename, so that a power cut after the rename cannot
    // leave an empty file in place of the old one, and the folder after it, so that the rename
    // itself is on the disk. Costs a wait for the disk.
    bool syncToDisk = true;
};

// The folders whose flush after a rename a caller has taken on, to flush each of them once when
// its work ends: a run of many files into one folder then waits for the disk once for the folder
// instead of once for each file. Until the folder is flushed, a power cut may lose a rename, so
// that the file in place is still the old one, whole (each file itself was flushed before its
// rename). Shared by every thread of the work; what is still held when it goes away is flushed
// then.
class FolderFlushes {
public:
    FolderFlushes() = default;
    ~FolderFlushes();
    FolderFlushes(const FolderFlushes&) = delete;
    FolderFlushes& operator=(const FolderFlushes&) = delete;

    void add(const std::filesystem::path& folder);
    // Flushes every folder added since the last flush, once each.
    void flush();
    // The folders waiting for their flush, in order of their names.
    [[nodiscard]] std::vector<std::filesystem::path> waiting() const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> folders_;
};

// While it lives, the safe writes of the thread that made it leave the flushes of their folders
// to `flushes` instead of making them after each rename. Every other thread, and this one once it
// is gone, flushes as before.
class DeferFolderFlushes {
public:
    explicit DeferFolderFlushes(FolderFlushes& flushes);
    ~DeferFolderFlushes();
    DeferFolderFlushes(const DeferFolderFlushes&) = delete;
    DeferFolderFlushes& operator=(const DeferFolderFlushes&) = delete;

private:
    FolderFlushes* previous_;
};

// Writes one file safely.
[[nodiscard]] WriteOutcome WriteFileSafely(const std::filesystem::path& path,
                                           const FileContentWriter& write,
                                           SafeWriteOptions options = {});

// Writes several files that belong together (a raw image and its descriptor): all are written to
// temporaries first and renamed into place only when every one of them succeeded, in the order
// given (put the file that makes the set valid, the descriptor, last). On a failure every
// temporary is removed and no file is replaced. How each file goes out is decided before any is
// written: a file that cannot be created refuses the whole set, and so do two or more existing
// files that could only be written over in place (one new and one old would be left if the
// second failed). A single such file is written last, once every other file is in place.
[[nodiscard]] WriteOutcome WriteFilesTogether(std::span<const PendingFile> files,
                                              SafeWriteOptions options = {});

// Where `path` leads when it is a symbolic link (followed through chains of links, relative
// targets taken from the link's folder); `path` itself otherwise. Empty on a loop of links. The
// chain stops at a link in /proc (/dev/stdout leads to /proc/self/fd/1): such a link stands for
// an open descriptor, its text is no path, and the output is written through the link itself.
[[nodiscard]] std::filesystem::path ResolveLinks(const std::filesystem::path& path);

// True when `path` names an entry of a folder of /proc, such as /proc/self/fd/1, also reached
// through /dev/fd/1 or /dev/stdout. Those links are the kernel's handles on open files: their
// text ("pipe:[4026]", "socket:[77]", "/a/b (deleted)") is a description, not a path, and only
// opening the link itself reaches the file, pipe or terminal the descriptor holds.
[[nodiscard]] bool IsProcessFileLink(const std::filesystem::path& path);

// Told, just before an existing file is written over in place (its folder takes no new file),
// what is done, why, and what an interruption would leave ("FILE is written over in place, as
// its folder takes no new file (Permission denied); an interruption or a failed write would leave
// it truncated"). Nothing is told by default. Set it before any write begins; it may be called
// from any thread that writes.
using InPlaceNotice = std::function<void(const std::string& text)>;
void SetInPlaceNotice(InPlaceNotice notice);

// Writes a whole buffer; false when fewer bytes went out.
[[nodiscard]] bool WriteAll(std::FILE* file, const void* data, std::size_t size);

}  // namespace vesk
