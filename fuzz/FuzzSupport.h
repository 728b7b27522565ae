#pragma once
// Shared pieces of the fuzz targets: a check that stops the run with a message the fuzzer shows
// next to the input that broke it, a stream over the input bytes, and a private folder for the
// targets that go through real files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <streambuf>
#include <string_view>

namespace vesk::fuzz {

[[noreturn]] void Fail(const char* condition, const char* file, int line);

#define VESK_FUZZ_CHECK(condition)                                            \
    do {                                                                      \
        if (!(condition)) ::vesk::fuzz::Fail(#condition, __FILE__, __LINE__); \
    } while (false)

// Reads the bytes in place; the fuzzer's buffer outlives every stream made over it.
class ByteStreamBuffer : public std::streambuf {
public:
    explicit ByteStreamBuffer(std::span<const std::uint8_t> bytes) {
        // std::streambuf wants char* even for a buffer it only reads.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(begin, begin, begin + bytes.size());
    }
};

// A folder of this process's own under the temporary folder (TMPDIR is honoured), made on first
// use and removed when the process ends normally.
[[nodiscard]] const std::filesystem::path& ScratchFolder();

// Replaces the file's content with `bytes`; stops the run when that fails, since every later
// check would then be about the wrong bytes.
void WriteScratchFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

[[nodiscard]] inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether `text` contains `part`: the refusal reasons must name the file they are about.
[[nodiscard]] inline bool Mentions(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace vesk::fuzz
