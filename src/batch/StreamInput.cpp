#include "batch/StreamInput.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/common/PathNames.h"
#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/InputFile.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ByteCounts.h"
#include "core/formats/FileFormat.h"
#include "core/formats/FormatTable.h"
#include "core/formats/HeaderSize.h"
#include "core/formats/RawImage.h"

namespace vesk::batch {

namespace {

using detail::ErrorText;

// The first bytes read before the rest: every header VESK reads lies within them (a TIFF's
// directory may lie anywhere, and is then found in the whole copy).
constexpr std::size_t kHeadBytes = std::size_t{1} << 20;

// Reads until `bytes` is full or the stream ends: the count read, -1 on a read error.
std::int64_t ReadFull(int fd, std::span<std::uint8_t> bytes) {
    std::size_t got = 0;
    // One read on a pipe may return fewer bytes than asked for, so reading goes on until the span
    // is full or the stream ends.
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

// A write may take only part of the bytes, so the rest is offered again. On false, errno still
// holds the reason for the caller.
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

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the copy's path would start at the root folder.
    return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

// Closes a descriptor; the standard input stays open.
struct OwnedFd {
    int fd = -1;
    bool owned = true;
    OwnedFd() = default;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (owned && fd >= 0) ::close(fd);
    }
    // Closes it now, for its status: false with errno set when the last writes failed.
    bool close() {
        const int closing = std::exchange(fd, -1);
        return closing < 0 || !owned || ::close(closing) == 0;
    }
};

// How much of a stream the copy takes, and what to say of a stream that goes on past it.
struct CopyBound {
    std::uint64_t bytes = 0;
    // Whether bytes past the bound are looked for: a raw image's are left out with a note, a
    // file's in an image format make it a refusal. A stream refused from its first bytes is not
    // read further.
    bool probe = false;
    std::string what;     // "the 100 bytes of 10 lines x 10 columns (the size given with --size)"
    std::string refusal;  // why the input is refused from its first bytes, naming it
};

using detail::SaturatingProduct;
using detail::SaturatingSum;

std::string BytesText(std::uint64_t bytes) {
    return NumberText(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// A raw image's pixels, of the size given or described (`described` names the descriptor as the
// user knows it), `sampleBytes` each; the signature only when it has none, from which its reader
// gives the refusal.
CopyBound RawBound(const std::string& copy, const std::optional<GivenSize>& given,
                   const std::string& described, unsigned sampleBytes) {
    std::optional<HeaderSize> size;
    if (given) size = HeaderSize{given->lines, given->columns};
    size = ReadHeaderSize(copy, FileFormat::Raw, size);
    if (!size) return {kFormatSignatureBytes, false, {}, {}};
    CopyBound bound;
    bound.bytes = SaturatingProduct(SaturatingProduct(static_cast<std::uint64_t>(size->lines),
                                                      static_cast<std::uint64_t>(size->columns)),
                                    sampleBytes);
    bound.probe = true;
    bound.what = "the " + BytesText(bound.bytes) + " of " +
                 texts::SizeText(size->lines, size->columns) + " (" +
                 (given ? std::string("the size given with --size") : "the size in " + described) +
                 ")";
    return bound;
}

// The most bytes a file of `format` may take whose image fits in the memory the process may use.
std::uint64_t MostBytesOfAnImageInMemory(FileFormat format) {
    const std::uint64_t pixels = MemoryTheProcessMayUse().bytes / kBatchBytesPerPixel;
    return MostFileBytes(format, 1,
                         static_cast<std::int64_t>(std::min<std::uint64_t>(
                             pixels, std::numeric_limits<std::int64_t>::max())));
}

// The longest file this process may make: the limit on a file's size, when one is set.
std::uint64_t LargestFileBytes() {
    auto largest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        largest = std::min<std::uint64_t>(largest, limit.rlim_cur);
    }
    return largest;
}

// The size the header at the front of the copy `fd` (`copied` bytes so far) gives. A bitmap's
// and a PGM file's header readers also check that the file holds the pixels the header promises:
// for that check the copy is made, for a moment, as long as the file system and the process's
// limit on a file's size let it be (a hole, which takes no room on the disk), so that the header
// of any image that could be read is read, and only the header. A header that promises more than
// that gives no size: no copy could hold its pixels, and the copy is left to its reader.
std::optional<HeaderSize> SizeFromTheHead(int fd, const std::string& copy, FileFormat format,
                                          std::uint64_t copied) {
    const FormatUnit* unit = UnitOf(format);
    if (unit == nullptr || !unit->headerChecksLength) return ReadHeaderSize(copy, format);
    std::uint64_t apparent = LargestFileBytes();
    bool lengthened = false;
    for (; apparent > copied && !lengthened; apparent /= 2) {
        lengthened = ::ftruncate(fd, static_cast<off_t>(apparent)) == 0;
    }
    std::optional<HeaderSize> size = ReadHeaderSize(copy, format);
    if (lengthened && ::ftruncate(fd, static_cast<off_t>(copied)) != 0) return std::nullopt;
    return size;
}

// A file in an image format, once its first bytes are in the copy: what a file of an image of
// the size its header gives can take. An image that does not fit in the memory gives only the
// bytes in the copy: the readers of PNG and TIFF files check the memory first and give their own
// refusal; a bitmap or a PGM file, which a file would give band by band, is refused here in the
// words a file held whole gets; one whose header gives no size, only those bytes too, which its
// reader refuses. Without a size from the first bytes of a PNG or TIFF file (a TIFF's directory
// at its end), what a file of the largest image that fits in the memory can take.
CopyBound FormatBound(int fd, const std::string& copy, FileFormat format, std::uint64_t copied,
                      const std::string& name) {
    CopyBound bound;
    bound.probe = true;
    const std::optional<HeaderSize> size = SizeFromTheHead(fd, copy, format, copied);
    const FormatUnit* unit = UnitOf(format);
    if (!size && unit != nullptr && unit->headerChecksLength) return {copied, false, {}, {}};
    if (size) {
        if (std::string reason =
                CheckImageFitsInMemory(size->lines, size->columns, kBatchBytesPerPixel);
            !reason.empty()) {
            // A format read whole only: its reader checks the memory first.
            const bool readerRefuses = unit != nullptr && unit->openLines == nullptr;
            return {copied, false, {}, readerRefuses ? std::string() : name + ": " + reason};
        }
        bound.bytes = MostFileBytes(format, size->lines, size->columns);
        bound.what = "the " + ByteAmountText(bound.bytes) + " that a file of an image of " +
                     texts::SizeText(size->lines, size->columns) + " can take";
        return bound;
    }
    bound.bytes = MostBytesOfAnImageInMemory(format);
    bound.what = "the " + ByteAmountText(bound.bytes) +
                 " that a file of the largest image this process has the memory for can take";
    return bound;
}

}  // namespace

std::uint64_t MostFileBytes(FileFormat format, std::int64_t lines, std::int64_t columns) {
    // The most bytes a pixel its format's unit gives (a bitmap's 24-bit pixels, a plain PGM's
    // "255 ", four 16-bit samples of a PNG or TIFF file). Each line: its padding, filter byte or
    // end code; deflate's stored blocks add 5 bytes in 65535, well within a sixteenth.
    const FormatUnit* unit = UnitOf(format);
    const std::uint64_t perPixel = unit != nullptr ? unit->mostBytesPerPixel : 8;
    const auto pixels =
        SaturatingProduct(static_cast<std::uint64_t>(std::max<std::int64_t>(lines, 0)),
                          static_cast<std::uint64_t>(std::max<std::int64_t>(columns, 0)));
    const std::uint64_t stored = SaturatingProduct(pixels, perPixel);
    const std::uint64_t lineBytes =
        SaturatingProduct(static_cast<std::uint64_t>(std::max<std::int64_t>(lines, 0)), 16);
    return SaturatingSum(SaturatingSum(SaturatingSum(stored, stored / 16), lineBytes),
                         kStreamMetadataBytes);
}

bool IsStreamInput(const std::string& input) {
    if (input == "-") return true;
    // stat follows symbolic links, so a link to a pipe counts as a stream; a path that cannot be
    // examined does not.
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
      note_(std::exchange(other.note_, {})),
      refusal_(std::exchange(other.refusal_, {})),
      raw_(other.raw_) {}

StreamCopy& StreamCopy::operator=(StreamCopy&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        descriptor_ = std::exchange(other.descriptor_, {});
        pathEntry_ = std::move(other.pathEntry_);
        descriptorEntry_ = std::move(other.descriptorEntry_);
        note_ = std::exchange(other.note_, {});
        refusal_ = std::exchange(other.refusal_, {});
        raw_ = other.raw_;
    }
    return *this;
}

// The one place where the copy is made: from here on it is this object's to remove.
std::string StreamCopy::createCopy(const std::string& name, const std::string& suffix) {
    std::string pattern = TemporaryFolder() + "/vesk-batch-input-XXXXXX";
    pattern.append(suffix);
    std::vector<char> writable(pattern.begin(), pattern.end());
    writable.push_back('\0');
    // Made and registered at once, as far as an interruption can tell.
    const CleanupHold hold;
    const int copy = hold ? ::mkstemps(writable.data(), static_cast<int>(suffix.size())) : -1;
    if (copy < 0) {
        return "cannot copy " + name + " into the temporary folder " + TemporaryFolder() + ": " +
               ErrorText(hold ? errno : EINTR);
    }
    ::close(copy);
    path_.assign(writable.data());
    if (!pathEntry_.enter(path_)) {
        return "cannot copy " + name + ": too many files are being written at once";
    }
    return {};
}

std::string StreamCopy::make(const std::string& input, const std::optional<GivenSize>& size,
                             unsigned rawSampleBytes) {
    const std::string name = StreamName(input);
    const bool standardInput = input == "-";
    OwnedFd source;
    if (standardInput) {
        source.fd = STDIN_FILENO;
        source.owned = false;
    } else {
        source.fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (source.fd < 0) return "cannot read " + name + ": " + ErrorText(errno);
    }
    // The signature first: the copy is made as soon as it is known what it is to hold.
    std::vector<std::uint8_t> buffer(kHeadBytes);
    const std::int64_t got =
        ReadFull(source.fd, std::span<std::uint8_t>(buffer).first(kFormatSignatureBytes));
    if (got < 0) return "cannot read " + name + ": " + ErrorText(errno);
    if (got == 0 && standardInput) return "cannot read " + name + ": it is empty";
    auto held = static_cast<std::size_t>(got);  // bytes of the stream in `buffer`
    bool ended = held < kFormatSignatureBytes;
    const std::span<const std::uint8_t> signature(buffer.data(), held);
    // A named stream is what a regular file of its name would be; the standard input has no
    // name, and only its content speaks.
    const FileFormat format = standardInput ? FormatOfContent(signature).format
                                            : RecogniseFormat(input, signature).format;
    raw_ = format == FileFormat::Raw;

    if (std::string problem =
            createCopy(name, standardInput ? std::string() : LowerCaseExtension(input));
        !problem.empty()) {
        return problem;
    }
    if (raw_ && !standardInput) {
        if (std::string problem = copyDescriptor(input); !problem.empty()) return problem;
    }
    OwnedFd copy;
    copy.fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (copy.fd < 0) {
        return "cannot copy " + name + " into the temporary file " + path_ + ": " +
               ErrorText(errno);
    }
    const auto written = [&](std::span<const std::uint8_t> bytes) -> std::string {
        if (WriteFull(copy.fd, bytes.data(), bytes.size())) return {};
        return "cannot copy " + name + " into the temporary file " + path_ + ": " +
               ErrorText(errno);
    };

    CopyBound bound;
    std::uint64_t copied = 0;
    if (raw_) {
        bound = RawBound(path_, size, DescriptorNameForOpen(input), std::max(1U, rawSampleBytes));
    } else if (format == FileFormat::Unsupported || format == FileFormat::Refused) {
        bound = {kFormatSignatureBytes, false, {}, {}};
    } else {
        // The header first, then as much as an image of its size can take.
        if (!ended) {
            const std::int64_t read =
                ReadFull(source.fd, std::span<std::uint8_t>(buffer).subspan(held));
            if (read < 0) return "cannot read " + name + ": " + ErrorText(errno);
            held += static_cast<std::size_t>(read);
            ended = held < buffer.size();
        }
        if (std::string problem = written({buffer.data(), held}); !problem.empty()) {
            return problem;
        }
        copied = held;
        bound = FormatBound(copy.fd, path_, format, copied, name);
        refusal_ = bound.refusal;
    }
    std::span<const std::uint8_t> pending(buffer.data() + copied, held - copied);
    while (copied < bound.bytes) {
        if (pending.empty()) {
            if (ended) break;
            const std::int64_t read = ReadFull(source.fd, buffer);
            if (read < 0) return "cannot read " + name + ": " + ErrorText(errno);
            ended = static_cast<std::size_t>(read) < buffer.size();
            pending = std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(read));
            if (pending.empty()) break;
        }
        const auto now =
            static_cast<std::size_t>(std::min<std::uint64_t>(pending.size(), bound.bytes - copied));
        if (std::string problem = written(pending.first(now)); !problem.empty()) return problem;
        pending = pending.subspan(now);
        copied += now;
    }
    if (!copy.close()) {
        return "cannot copy " + name + " into the temporary file " + path_ + ": " +
               ErrorText(errno);
    }
    if (!bound.probe) return {};
    if (!raw_) {
        bool more = !pending.empty();
        if (!more && !ended) {
            std::uint8_t next = 0;
            const std::int64_t read = ReadFull(source.fd, {&next, 1});
            if (read < 0) return "cannot read " + name + ": " + ErrorText(errno);
            more = read > 0;
        }
        if (more) refusal_ = "cannot read " + name + ": it goes on past " + bound.what;
        return {};
    }
    // A raw stream's bytes beyond its size are counted, not kept, as far as its size again (a
    // 16-bit image, a descriptor of a smaller image): the copy is then made as long as the stream
    // was, its end a hole that takes no room and that its reader never reads, so that the reader
    // warns of the bytes left out as it would of a file's. A stream that goes on further is left
    // there, with a note.
    const std::uint64_t counted = std::max<std::uint64_t>(bound.bytes, kHeadBytes);
    std::uint64_t beyond = pending.size();
    while (!ended && beyond <= counted) {
        const std::int64_t read = ReadFull(source.fd, buffer);
        if (read < 0) return "cannot read " + name + ": " + ErrorText(errno);
        beyond += static_cast<std::uint64_t>(read);
        ended = static_cast<std::size_t>(read) < buffer.size();
    }
    if (beyond == 0) return {};
    if (ended && beyond <= counted && copied + beyond <= LargestFileBytes() &&
        ::truncate(path_.c_str(), static_cast<off_t>(copied + beyond)) == 0) {
        return {};
    }
    note_ = name + " goes on past " + bound.what + "; the rest is not read";
    return {};
}

// A raw pipe's size is in the descriptor beside its name: the copy gets a copy of it, so that
// the reader finds it beside the copy. Without one, the reader says that it is missing.
std::string StreamCopy::copyDescriptor(const std::string& input) {
    const std::string from = DescriptorNameForOpen(input);
    OwnedFd source;
    source.fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source.fd < 0) return {};
    std::vector<std::uint8_t> text(kDescriptorReadLimit);
    const std::int64_t got = ReadFull(source.fd, text);
    if (got <= 0) return {};
    descriptor_ = DescriptorNameForOpen(path_);
    OwnedFd copy;
    {
        const CleanupHold hold;
        if (hold && descriptorEntry_.enter(descriptor_)) {
            copy.fd = ::open(descriptor_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (copy.fd < 0) {
                const int error = errno;
                descriptorEntry_.leaveHeld();  // a file of that name is not this run's
                errno = error;
            }
        } else {
            errno = EINTR;
        }
    }
    if (copy.fd < 0) {
        const int error = errno;
        descriptor_.clear();
        return "cannot copy the descriptor " + from +
               " into the temporary folder: " + ErrorText(error);
    }
    const bool written = WriteFull(copy.fd, text.data(), static_cast<std::size_t>(got));
    if (!copy.close() || !written) {
        return "cannot copy the descriptor " + from + " into " + descriptor_;
    }
    return {};
}

}  // namespace vesk::batch
