#include "core/files/MemoryBudget.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <span>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"

namespace vesk {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// The control-group files are read into buffers on the stack: the check runs inside readers
// whose refusals must take (almost) no memory, so it takes none from the heap. The membership
// file holds one short line per hierarchy, a limit file one number; a file longer than its buffer
// is not what the kernel writes there and is not read as one.
constexpr std::size_t kPathLength = 4096;  // PATH_MAX
constexpr std::size_t kMembershipLength = 16 * 1024;
constexpr std::size_t kLimitLength = 64;

// A path built in place: the parts joined, NUL-terminated for open().
class PathText {
public:
    // False when the path would be longer than the buffer.
    [[nodiscard]] bool append(std::string_view part) {
        if (part.size() >= text_.size() - length_) return false;
        std::copy(part.begin(), part.end(), text_.begin() + static_cast<std::ptrdiff_t>(length_));
        length_ += part.size();
        text_[length_] = '\0';
        return true;
    }
    // Appends "/" and the part, unless the part is empty.
    [[nodiscard]] bool below(std::string_view part) {
        if (part.empty()) return true;
        return append("/") && append(part);
    }
    [[nodiscard]] const char* c_str() const { return text_.data(); }

private:
    std::array<char, kPathLength> text_{};
    std::size_t length_ = 0;
};

// The file's bytes in `buffer`; none when it cannot be opened or read, or does not fit.
std::optional<std::string_view> ReadSmallFile(const char* path, std::span<char> buffer) {
    // O_NONBLOCK: a named pipe put in the place of a kernel file must not hold the check up.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::size_t length = 0;
    bool good = true;
    while (length < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) good = false;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // A full buffer may have more behind it.
    if (!good || length == buffer.size()) return std::nullopt;
    return std::string_view(buffer.data(), length);
}

// A limit file's number; none for "max" and for anything but digits before the line end.
std::optional<std::uint64_t> ParseLimit(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || !std::all_of(text.begin(), text.end(), digit)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The group's path below the hierarchy's root, relative ("a/b", "" for the root itself), with
// "." and ".." resolved. None when it leaves the root (a process outside the control-group
// namespace that the root shows, whose groups are not there) or is too long.
std::optional<std::string_view> GroupBelowRoot(std::string_view path,
                                               std::array<char, kPathLength>& buffer) {
    std::size_t length = 0;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (length == 0) return std::nullopt;
            const std::string_view kept(buffer.data(), length);
            const std::size_t last = kept.rfind('/');
            length = last == std::string_view::npos ? 0 : last;
            continue;
        }
        const std::size_t needed = part.size() + (length == 0 ? 0 : 1);
        if (needed > buffer.size() - length) return std::nullopt;
        if (length != 0) buffer[length++] = '/';
        std::copy(part.begin(), part.end(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        length += part.size();
    }
    return std::string_view(buffer.data(), length);
}

std::optional<std::uint64_t> Lower(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The lowest limit in `fileName` of the group `group` below `root` and of every group above it
// up to the root: a parent's limit binds all of its children.
std::optional<std::uint64_t> LowestLimitUpwards(std::string_view root, std::string_view group,
                                                std::string_view fileName) {
    std::optional<std::uint64_t> lowest;
    std::array<char, kLimitLength> content{};
    while (true) {
        PathText path;
        if (path.append(root) && path.below(group) && path.below(fileName)) {
            if (const auto text = ReadSmallFile(path.c_str(), content)) {
                lowest = Lower(lowest, ParseLimit(*text));
            }
        }
        if (group.empty()) break;
        const std::size_t last = group.rfind('/');
        group = group.substr(0, last == std::string_view::npos ? 0 : last);
    }
    return lowest;
}

bool NamesMemoryController(std::string_view controllers) {
    while (!controllers.empty()) {
        const std::size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "memory") return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::uint64_t PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kUnknown;
    const auto count = static_cast<std::uint64_t>(pages);
    const auto size = static_cast<std::uint64_t>(pageSize);
    return count > kUnknown / size ? kUnknown : count * size;
}

std::optional<std::uint64_t> ControlGroupMemoryLimit(const ControlGroupFiles& files) {
    PathText membershipPath;
    if (!membershipPath.append(files.membership)) return std::nullopt;
    std::array<char, kMembershipLength> membershipText{};
    const std::optional<std::string_view> membership =
        ReadSmallFile(membershipPath.c_str(), membershipText);
    if (!membership) return std::nullopt;
    std::array<char, kPathLength> groupBuffer{};
    std::optional<std::uint64_t> lowest;
    std::string_view lines = *membership;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        // "ID:CONTROLLERS:PATH"; the path may itself hold colons.
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::optional<std::string_view> group =
            GroupBelowRoot(line.substr(second + 1), groupBuffer);
        if (!group) continue;
        if (id == "0" && controllers.empty()) {
            lowest = Lower(lowest, LowestLimitUpwards(files.root, *group, "memory.max"));
        } else if (NamesMemoryController(controllers)) {
            PathText hierarchy;
            if (!hierarchy.append(files.root) || !hierarchy.below("memory")) continue;
            lowest = Lower(lowest,
                           LowestLimitUpwards(hierarchy.c_str(), *group, "memory.limit_in_bytes"));
        }
    }
    return lowest;
}

UsableMemory MemoryTheProcessMayUse(std::uint64_t physicalBytes, const ControlGroupFiles& files) {
    const std::optional<std::uint64_t> limit = ControlGroupMemoryLimit(files);
    if (limit && *limit < physicalBytes) return {*limit, true};
    return {physicalBytes, false};
}

UsableMemory MemoryTheProcessMayUse() { return MemoryTheProcessMayUse(PhysicalMemoryBytes()); }

std::uint64_t WorkingSetBytes(std::int64_t lines, std::int64_t columns, unsigned bytesPerPixel) {
    if (lines <= 0 || columns <= 0 || bytesPerPixel == 0) return 0;
    const auto l = static_cast<std::uint64_t>(lines);
    const auto c = static_cast<std::uint64_t>(columns);
    if (l > kUnknown / c) return kUnknown;
    const std::uint64_t pixels = l * c;
    if (pixels > kUnknown / bytesPerPixel) return kUnknown;
    return pixels * bytesPerPixel;
}

std::uint64_t PeakReadBytes(std::int64_t lines, std::int64_t columns, unsigned workingBytesPerPixel,
                            std::uint64_t readerBytes) {
    const std::uint64_t raster = WorkingSetBytes(lines, columns, 1);
    const std::uint64_t reading = readerBytes > kUnknown - raster ? kUnknown : raster + readerBytes;
    return std::max(reading, WorkingSetBytes(lines, columns, workingBytesPerPixel));
}

std::string ByteAmountText(std::uint64_t bytes) {
    std::string text;
    if (bytes < 1000) {
        AppendNumber(text, bytes);
        text.append(bytes == 1 ? " byte" : " bytes");
        return text;
    }
    static constexpr std::array<const char*, 6> kUnits{"KB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    double scale = 1000.0;
    while (unit + 1 < kUnits.size() && static_cast<double>(bytes) >= scale * 1000.0) {
        scale *= 1000.0;
        ++unit;
    }
    double value = static_cast<double>(bytes) / scale;
    // 999.7 KB reads better as 1 MB than as 1000 KB.
    if (value >= 999.5 && unit + 1 < kUnits.size()) {
        value /= 1000.0;
        ++unit;
    }
    std::array<char, 32> digits{};
    const int decimals = value < 9.95 ? 1 : 0;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::fixed, decimals)
                         .ptr;
    std::string_view number(digits.data(), static_cast<std::size_t>(end - digits.data()));
    if (number.size() > 2 && number.substr(number.size() - 2) == ".0") {
        number.remove_suffix(2);
    }
    text.append(number).append(" ").append(kUnits[unit]);
    return text;
}

std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns, unsigned bytesPerPixel,
                                   UsableMemory memory) {
    return CheckWorkingSetFits(lines, columns, WorkingSetBytes(lines, columns, bytesPerPixel),
                               memory);
}

std::string CheckWorkingSetFits(std::int64_t lines, std::int64_t columns, std::uint64_t needed,
                                UsableMemory memory) {
    const std::uint64_t memoryBytes = memory.bytes;
    if (needed <= memoryBytes) return {};
    std::string text = "An image of " + texts::SizeText(lines, columns);
    std::string need = ByteAmountText(needed);
    std::string have = ByteAmountText(memoryBytes);
    if (need == have) {
        // Rounded alike, the two would read as if the image fitted.
        need.clear();
        have.clear();
        AppendNumber(need, needed);
        AppendNumber(have, memoryBytes);
        need.append(" bytes");
        have.append(" bytes");
    }
    text.append(" needs about ").append(need);
    if (memory.limitedByControlGroup) {
        text.append(" of memory; this process may use ").append(have);
        text.append(", the memory limit of its control group.");
    } else {
        text.append(" of memory; this machine has ").append(have).append(".");
    }
    return text;
}

std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns, unsigned bytesPerPixel,
                                   std::uint64_t memoryBytes) {
    return CheckImageFitsInMemory(lines, columns, bytesPerPixel, UsableMemory{memoryBytes, false});
}

std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns,
                                   unsigned bytesPerPixel) {
    return CheckImageFitsInMemory(lines, columns, bytesPerPixel, MemoryTheProcessMayUse());
}

}  // namespace vesk
