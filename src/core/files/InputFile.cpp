#include "core/files/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::detail {

namespace {
// Linux moves at most this much per read call; asking for more is harmless but pointless.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;
}  // namespace

std::string ErrorText(int error) { return std::generic_category().message(error); }

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      size_(other.size_),
      regular_(other.regular_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        size_ = other.size_;
        regular_ = other.regular_;
    }
    return *this;
}

void InputFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool InputFile::open(const std::filesystem::path& path) {
    close();
    error_ = 0;
    size_ = 0;
    regular_ = false;
    // Without O_NONBLOCK, opening a pipe that nobody writes to waits for a writer forever.
    // Once open, reads block as usual: a pipe with no writer then reads as an empty file, one
    // being written gives its bytes as they come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    if (const int flags = ::fcntl(fd, F_GETFL);
        flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        error_ = errno;
        ::close(fd);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error_ = errno;
        ::close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error_ = EISDIR;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    regular_ = S_ISREG(info.st_mode);
    size_ = regular_ && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return true;
}

std::int64_t InputFile::read(void* buffer, std::size_t size) {
    iovec part{buffer, size};
    return readInto(std::span<iovec>(&part, 1));
}

std::int64_t InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t size) {
    std::int64_t total = 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
        const ssize_t got =
            ::pread(fd_, bytes, std::min(size, kLargestRead), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return -1;
        }
        if (got == 0) break;  // the end of the file
        const auto taken = static_cast<std::size_t>(got);
        bytes += taken;
        size -= taken;
        offset += taken;
        total += got;
    }
    return total;
}

std::int64_t InputFile::readInto(std::span<iovec> parts) {
    std::int64_t total = 0;
    std::size_t first = 0;
    while (first < parts.size()) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        const std::size_t count = std::min<std::size_t>(parts.size() - first, IOV_MAX);
        ssize_t got;
        if (count == 1) {
            got = ::read(fd_, parts[first].iov_base, std::min(parts[first].iov_len, kLargestRead));
        } else {
            got = ::readv(fd_, parts.data() + first, static_cast<int>(count));
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return -1;
        }
        if (got == 0) break;  // the end of the file
        total += got;
        // Step over what arrived: a regular file fills whole requests, but a pipe or an
        // interrupted call may stop anywhere.
        auto left = static_cast<std::size_t>(got);
        while (left > 0 && first < parts.size()) {
            const std::size_t taken = std::min(left, parts[first].iov_len);
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
            parts[first].iov_len -= taken;
            left -= taken;
            if (parts[first].iov_len == 0) ++first;
        }
    }
    return total;
}

std::string InputFile::problem() const {
    if (error_ == EISDIR) return "it is a folder, not a file";
    return ErrorText(error_);
}

}  // namespace vesk::detail
