/*
 * Reads and writes whole files in binary mode, so line ends and zero bytes pass unchanged; the
 * byte versions go through the text ones and share their error handling.
 */
#include "support/WholeFiles.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vesk::test {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    const std::string bytes = ReadWhole(path);
    return {bytes.begin(), bytes.end()};
}

std::string ReadWholeOrEmpty(const fs::path& path) {
    // A stream that did not open yields no characters, so the result is empty without a separate
    // check.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed before the check, because buffered bytes may reach the disk only here and a late
    // failure shows in the stream state.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteWhole(const fs::path& path, std::span<const std::uint8_t> content) {
    WriteWhole(path,
               std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

}  // namespace vesk::test
