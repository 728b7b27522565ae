#pragma once
// Whole-file reads and writes of the files a test makes and the program leaves.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::test {

// The file's bytes; throws, naming the file, when it cannot be opened (a test then fails on the
// missing file itself rather than on an empty text).
[[nodiscard]] std::string ReadWhole(const std::filesystem::path& path);
[[nodiscard]] std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
// The file's bytes, or an empty text when it cannot be opened (there is none, or it may not be
// read): for a look at what a fault left, whatever that is.
[[nodiscard]] std::string ReadWholeOrEmpty(const std::filesystem::path& path);

// Replaces the file's content; throws, naming the file, when it cannot be written.
void WriteWhole(const std::filesystem::path& path, std::string_view content);
void WriteWhole(const std::filesystem::path& path, std::span<const std::uint8_t> content);

}  // namespace vesk::test
