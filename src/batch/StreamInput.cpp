#include "batch/StreamInput.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/common/PathNames.h"
#include "core/imaging/FileFormat.h"
#include "core/imaging/InputFile.h"
#include "core/imaging/RawImage.h"

namespace vesk::batch {

namespace {

using detail::ErrorText;

// Reads until `bytes` is full or the stream ends: the count read, -1 on a read error.
std::int64_t ReadFull(int fd, std::span<std::uint8_t> bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (read == 0) break;
        if (read < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        got += static_cast<std::size_t>(read);
    }
    return static_cast<std::int64_t>(got);
}

bool WriteFull(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string_view SuffixOf(FileFormat format) {
    switch (format) {
    case FileFormat::Raw:
        return ".raw";
    case FileFormat::Bmp:
        return ".bmp";
    case FileFormat::Pgm:
        return ".pgm";
    case FileFormat::Png:
        return ".png";
    case FileFormat::Tiff:
        return ".tif";
    case FileFormat::Unsupported:
    case FileFormat::Refused:
        break;
    }
    // Left to the readers, which recognise the content and refuse it with the reason.
    return ".data";
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

// Closes a descriptor the copy opened; the standard input stays open.
struct Source {
    int fd = -1;
    bool owned = false;
    ~Source() {
        if (owned && fd >= 0) ::close(fd);
    }
};

}  // namespace

bool IsStreamInput(const std::string& input) {
    if (input == "-") return true;
    struct stat info {};
    if (::stat(input.c_str(), &info) != 0) return false;
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

std::string StreamName(const std::string& input) {
    return input == "-" ? std::string("the standard input") : input;
}

StreamCopy::~StreamCopy() { remove(); }

void StreamCopy::remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!descriptor_.empty()) ::unlink(descriptor_.c_str());
    pathEntry_.leave();
    descriptorEntry_.leave();
    path_.clear();
    descriptor_.clear();
}

StreamCopy::StreamCopy(StreamCopy&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      descriptor_(std::exchange(other.descriptor_, {})),
      pathEntry_(std::move(other.pathEntry_)),
      descriptorEntry_(std::move(other.descriptorEntry_)),
      raw_(other.raw_) {}

StreamCopy& StreamCopy::operator=(StreamCopy&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        descriptor_ = std::exchange(other.descriptor_, {});
        pathEntry_ = std::move(other.pathEntry_);
        descriptorEntry_ = std::move(other.descriptorEntry_);
        raw_ = other.raw_;
    }
    return *this;
}

std::string StreamCopy::make(const std::string& input) {
    const std::string name = StreamName(input);
    Source source;
    if (input == "-") {
        source.fd = STDIN_FILENO;
    } else {
        source.fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (source.fd < 0) return "cannot read " + name + ": " + ErrorText(errno);
        source.owned = true;
    }
    std::array<std::uint8_t, kFormatSignatureBytes> first{};
    const std::int64_t got = ReadFull(source.fd, first);
    if (got < 0) return "cannot read " + name + ": " + ErrorText(errno);
    if (got == 0) return "cannot read " + name + ": it is empty";
    const auto firstBytes =
        std::span<const std::uint8_t>(first.data(), static_cast<std::size_t>(got));
    const FileFormat format = input != "-" && EndsWithIgnoringCase(input, ".raw")
                                  ? FileFormat::Raw
                                  : FormatOfContent(firstBytes).format;
    raw_ = format == FileFormat::Raw;

    const std::string_view suffix = SuffixOf(format);
    std::string pattern = TemporaryFolder() + "/vesk-batch-input-XXXXXX";
    pattern.append(suffix);
    std::vector<char> writable(pattern.begin(), pattern.end());
    writable.push_back('\0');
    int copy = -1;
    {
        // Made and registered at once, as far as an interruption can tell.
        const CleanupHold hold;
        copy = hold ? ::mkstemps(writable.data(), static_cast<int>(suffix.size())) : -1;
        if (copy < 0) {
            return "cannot copy " + name + " into the temporary folder " + TemporaryFolder() +
                   ": " + ErrorText(hold ? errno : EINTR);
        }
        path_.assign(writable.data());
        if (!pathEntry_.enter(path_)) {
            ::close(copy);
            return "cannot copy " + name + ": too many files are being written at once";
        }
    }
    std::string problem;
    if (!WriteFull(copy, first.data(), firstBytes.size())) problem = ErrorText(errno);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    while (problem.empty()) {
        const std::int64_t read = ReadFull(source.fd, buffer);
        if (read < 0) {
            const int error = errno;
            ::close(copy);
            return "cannot read " + name + ": " + ErrorText(error);
        }
        if (read == 0) break;
        if (!WriteFull(copy, buffer.data(), static_cast<std::size_t>(read))) {
            problem = ErrorText(errno);
        }
    }
    if (::close(copy) != 0 && problem.empty()) problem = ErrorText(errno);
    if (!problem.empty()) {
        return "cannot copy " + name + " into the temporary file " + path_ + ": " + problem;
    }
    if (raw_ && input != "-") return copyDescriptor(input);
    return {};
}

// A raw pipe's size is in the descriptor beside its name: the copy gets a copy of it, so that
// the reader finds it beside the copy. Without one, the reader says that it is missing.
std::string StreamCopy::copyDescriptor(const std::string& input) {
    const std::string from = DescriptorNameForOpen(input);
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0) return {};
    std::vector<std::uint8_t> text(kDescriptorReadLimit);
    const std::int64_t got = ReadFull(source, text);
    ::close(source);
    if (got <= 0) return {};
    descriptor_ = DescriptorNameForOpen(path_);
    int copy = -1;
    {
        const CleanupHold hold;
        if (hold && descriptorEntry_.enter(descriptor_)) {
            copy = ::open(descriptor_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (copy < 0) {
                const int error = errno;
                descriptorEntry_.leaveHeld();  // a file of that name is not this run's
                errno = error;
            }
        } else {
            errno = EINTR;
        }
    }
    if (copy < 0) {
        const int error = errno;
        descriptor_.clear();
        return "cannot copy the descriptor " + from +
               " into the temporary folder: " + ErrorText(error);
    }
    const bool written = WriteFull(copy, text.data(), static_cast<std::size_t>(got));
    if (::close(copy) != 0 || !written) {
        return "cannot copy the descriptor " + from + " into " + descriptor_;
    }
    return {};
}

}  // namespace vesk::batch
