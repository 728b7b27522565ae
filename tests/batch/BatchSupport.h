#pragma once
// Helpers of the vesk-batch tests: the program run as a child process with its output captured,
// a scratch folder per test, and whole-file reads and writes of the images it takes and gives.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::batchtest {

struct ChildOptions {
    // Every file write beyond this many bytes fails with EFBIG, as on a full disk.
    std::optional<std::uint64_t> fileSizeLimit;
    // When the tests run as root, the child runs as "nobody", so that file permissions bind.
    bool withoutRoot = false;
    // Standard output goes to this file instead of being captured (e.g. /dev/full).
    std::string stdoutFile;
};

struct ChildResult {
    int status = -1;        // exit status; 128 + signal when killed by one
    bool signalled = false;
    std::string out;
    std::string err;
    long peakKiB = 0;       // the child's largest resident set
};

[[nodiscard]] ChildResult RunProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const ChildOptions& options = {});
// vesk-batch itself.
[[nodiscard]] ChildResult RunBatch(const std::vector<std::string>& arguments,
                                   const ChildOptions& options = {});

// True when the tests run as root (then permissions only bind in a child without root).
[[nodiscard]] bool RunningAsRoot();

// A fresh folder under the system's temporary folder, removed with all it holds (even after a
// test made parts of it read-only).
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string operator/(std::string_view name) const { return (path_ / name).string(); }
    // The names in the folder, sorted.
    [[nodiscard]] std::vector<std::string> names() const;
    // Lets the user "nobody" create files here.
    void OpenToEveryone() const;

private:
    std::filesystem::path path_;
};

using Pixels = std::vector<std::uint8_t>;

[[nodiscard]] std::string ReadWhole(const std::filesystem::path& path);
void WriteWhole(const std::filesystem::path& path, std::string_view content);
void WriteWhole(const std::filesystem::path& path, const Pixels& content);

// A raw image file, and its descriptor beside it (the name's extension replaced by ".txt")
// unless `descriptor` is empty.
void WriteRaw(const std::string& rawPath, const Pixels& pixels, std::string_view descriptor);
// An 8-bit bitmap of the pixels (top line first).
void WriteBitmap(const std::string& path, std::int32_t lines, std::int32_t columns,
                 const Pixels& pixels);
// A 24-bit bitmap of `lines` x `columns` grey pixels.
void WriteColourBitmap(const std::string& path, std::int32_t lines, std::int32_t columns);

// The pixels of an output image: a bitmap read back, or a raw file's bytes. Empty (with a test
// failure) when the file cannot be read.
struct ReadBack {
    std::int32_t lines = 0;
    std::int32_t columns = 0;
    Pixels pixels;
};
[[nodiscard]] ReadBack ReadBitmap(const std::string& path);

// The five-line descriptor of a saved raw image.
[[nodiscard]] std::string SavedDescriptor(std::int32_t lines, std::int32_t columns);

// `count` pixels; pixel i is (i * step + offset) mod 256.
[[nodiscard]] Pixels Ramp(std::size_t count, unsigned step = 1, unsigned offset = 0);

// Lines of a text; the last one counts even without a line end.
[[nodiscard]] std::size_t LineCountOf(std::string_view text);

}  // namespace vesk::batchtest
