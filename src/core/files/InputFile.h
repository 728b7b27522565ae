#pragma once
// A file opened for reading with plain POSIX calls, for the image and descriptor readers.
//
// Why not a stream: the readers check a file's size before they allocate, and they must not
// allocate more than a fraction of a small file while refusing it; a stream's own buffer is
// already larger than many of the files refused. Reads go straight into the caller's memory, so
// the pixels of a large image cross no intermediate buffer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <sys/uio.h>

namespace vesk::detail {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path`. A folder is refused (reading one fails only at the first read, with a less
    // helpful reason). False on failure, with error() and problem() telling why.
    [[nodiscard]] bool open(const std::filesystem::path& path);

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    // The size at open time; 0 for files without one (pipes, devices).
    [[nodiscard]] std::uint64_t size() const { return size_; }
    [[nodiscard]] bool isRegular() const { return regular_; }
    // The open descriptor, for a library that opens the same file again by its name under
    // /proc/self/fd, so that what it reads is the file opened here, whatever the path now names.
    [[nodiscard]] int descriptor() const { return fd_; }

    // Reads until `size` bytes arrived or the file ended: the count read, or -1 on a read error.
    [[nodiscard]] std::int64_t read(void* buffer, std::size_t size);
    // Reads at `offset` without moving the file's position (for formats read out of order): the
    // count read, short only at the end of the file, or -1 on a read error.
    [[nodiscard]] std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t size);
    // The same over several buffers, filled in order; `parts` is changed while reading.
    [[nodiscard]] std::int64_t readInto(std::span<iovec> parts);

    // errno of the last failure (open or read), 0 before any.
    [[nodiscard]] int error() const { return error_; }
    // The last failure as a user reads it: "No such file or directory", "it is a folder".
    [[nodiscard]] std::string problem() const;

private:
    void close();
    int fd_ = -1;
    int error_ = 0;
    std::uint64_t size_ = 0;
    bool regular_ = false;
};

// The text of an errno value, as strerror gives it, without strerror's shared buffer.
[[nodiscard]] std::string ErrorText(int error);

}  // namespace vesk::detail
