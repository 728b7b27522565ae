#pragma once
// Output files that are never left half-written. Each file is written to a temporary file in the
// same folder and renamed into place only when it has been written whole, so a failure never
// leaves a truncated file and never destroys the file it was to replace. A symbolic link is
// resolved and its target replaced; the replaced file's permissions are kept; where the folder
// cannot take a temporary file, the output is written in place.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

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

// Writes one file safely.
[[nodiscard]] WriteOutcome WriteFileSafely(const std::filesystem::path& path,
                                           const FileContentWriter& write);

// Writes several files that belong together (a raw image and its descriptor): all are written to
// temporaries first and renamed into place only when every one of them succeeded.
[[nodiscard]] WriteOutcome WriteFilesTogether(std::span<const PendingFile> files);

// Writes a whole buffer; false when fewer bytes went out.
[[nodiscard]] bool WriteAll(std::FILE* file, const void* data, std::size_t size);

}  // namespace vesk
