#pragma once
// Helpers of the imaging tests: a scratch folder per test, whole-file reads and writes, and a
// child process for the tests that change what the process may do (resource limits, user).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::test {

// A fresh folder under the system's temporary folder, removed with everything in it (even after
// a test made parts of it read-only).
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The names in the folder, sorted.
    [[nodiscard]] std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

[[nodiscard]] std::string ReadWhole(const std::filesystem::path& path);
void WriteWhole(const std::filesystem::path& path, std::string_view content);
[[nodiscard]] std::string Bytes(const std::vector<std::uint8_t>& bytes);

// Runs `body` in a forked child and gives back what it returned, or a text starting with
// "child failed" when it did not end normally. Everything a child changes (limits, user,
// signals) ends with it.
[[nodiscard]] std::string RunInChild(const std::function<std::string()>& body);

// In a child: gives up root for the "nobody" user, so that file permissions bind. True when the
// process is not root or the switch worked.
[[nodiscard]] bool DropRoot();

// In a child: makes every file write beyond `bytes` fail with EFBIG instead of killing the
// process, as a full disk would fail it.
void LimitFileSize(std::uint64_t bytes);

}  // namespace vesk::test

namespace vesk::test {

// The headers of a bitmap file as a test wants them, right or wrong: 54 bytes, then for 8-bit
// files (unless `palette` is false) a 256-entry palette, entry i holding `paletteBase` + i.
struct BmpFields {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 8;
    std::uint32_t offset = 0;  // 0: 1078 for 8 bits, 54 otherwise
    std::uint32_t compression = 0;
    bool palette = true;
    std::uint8_t paletteBase = 0;
};
[[nodiscard]] std::vector<std::uint8_t> BmpHead(const BmpFields& fields);

// Little-endian fields of a byte buffer.
[[nodiscard]] std::uint32_t Field32(const std::string& bytes, std::size_t offset);
[[nodiscard]] std::uint16_t Field16(const std::string& bytes, std::size_t offset);
void SetField32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

}  // namespace vesk::test
