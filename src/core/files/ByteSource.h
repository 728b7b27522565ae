#pragma once
// The two sources the file readers take bytes from: any stream (the fuzz targets, the tests) and
// a file opened with InputFile. read() gives the count read (short only at the end or on an
// error); readRows() fills whole rows and skips the fill bytes after each; error() says why a
// read came up short when it was not the end.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <string>

#include "core/files/InputFile.h"

namespace vesk::detail {

// Rows handed to one read call: the most that one readv takes is 1024 buffers, a row and its
// fill bytes being two.
inline constexpr std::size_t kRowsPerRead = 512;

class StreamSource {
public:
    explicit StreamSource(std::istream& in) : in_(in) {}
    std::size_t read(void* buffer, std::size_t size) {
        in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(in_.gcount());
    }
    bool readRows(std::uint8_t* const* rows, std::size_t count, std::size_t rowBytes,
                  std::size_t fill) {
        std::array<std::uint8_t, 4> skipped{};
        for (std::size_t i = 0; i < count; ++i) {
            if (read(rows[i], rowBytes) != rowBytes) return false;
            if (fill > 0 && read(skipped.data(), fill) != fill) return false;
        }
        return true;
    }
    [[nodiscard]] std::string error() const { return in_.bad() ? ErrorText(EIO) : ""; }

private:
    std::istream& in_;
};

class FileSource {
public:
    explicit FileSource(InputFile& file) : file_(file) {}
    std::size_t read(void* buffer, std::size_t size) {
        const std::int64_t got = file_.read(buffer, size);
        if (got < 0) failed_ = true;
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
    // One system call for many rows, straight into the raster.
    bool readRows(std::uint8_t* const* rows, std::size_t count, std::size_t rowBytes,
                  std::size_t fill) {
        std::array<iovec, 2 * kRowsPerRead> parts{};
        std::array<std::uint8_t, 4 * kRowsPerRead> skipped{};
        std::size_t used = 0;
        for (std::size_t i = 0; i < count; ++i) {
            parts[used++] = {rows[i], rowBytes};
            if (fill > 0) parts[used++] = {skipped.data() + 4 * i, fill};
        }
        const std::size_t wanted = count * (rowBytes + fill);
        const std::int64_t got = file_.readInto(std::span<iovec>(parts.data(), used));
        if (got < 0) failed_ = true;
        return got >= 0 && static_cast<std::size_t>(got) == wanted;
    }
    [[nodiscard]] std::string error() const { return failed_ ? file_.problem() : ""; }

private:
    InputFile& file_;
    bool failed_ = false;
};

}  // namespace vesk::detail
