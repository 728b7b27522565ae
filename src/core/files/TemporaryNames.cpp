/*
 * Builds the names of temporaries, parses them back to their maker, and sweeps a folder for those
 * whose maker has died. The builder and the parser share one set of marks and field widths, so a
 * name made here is read back field by field from its right end. The sweep lets an entry through
 * only after its machine tag, its process and its file type have each been checked, and the
 * process check means something only because the tag was compared first. The one state kept is the
 * machine tag, worked out on first use.
 */
#include "core/files/TemporaryNames.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Builder and parser both go by these marks and widths: after a change to one of them, temporaries
// left under the old pattern are no longer recognised and stay in their folders.
constexpr std::string_view kMark = ".vesk-";
constexpr std::string_view kEnd = ".tmp";
constexpr std::size_t kMachineDigits = 8;
constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kLongestPid = 10;  // pids are below 2^31
constexpr char kDigits[] = "0123456789abcdef";

// Fills from the last digit backwards and pads with zeros, so the width is fixed and the parser
// can cut the field off by length: Hex(0x2a, 8) gives "0000002a". Bits beyond the width are
// dropped.
std::string Hex(std::uint64_t bits, std::size_t digits) {
    std::string text(digits, '0');
    for (std::size_t i = digits; i-- > 0;) {
        text[i] = kDigits[bits & 15U];
        bits >>= 4;
    }
    return text;
}

// The value of `digits` lowercase hexadecimal digits, nothing when one is not.
std::optional<std::uint64_t> HexValue(std::string_view digits) {
    // At most 16 digits are passed in, which just fill 64 bits, so the value cannot overflow. An
    // empty text would give 0; the callers check the length beforehand.
    std::uint64_t value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

void Mix(std::uint32_t& hash, std::string_view text) {
    for (const char c : text) {
        // Without the cast, a byte above 0x7f could be sign-extended where char is signed and
        // would flip the upper bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;  // FNV-1a
    }
    hash ^= 0xffU;  // a separator, so that "ab" + "c" differs from "a" + "bc"
    hash *= 16777619U;
}

struct CloseText {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Gives at most 255 characters, with the newline if it was read, and an empty text when the file
// cannot be opened or holds nothing.
std::string FirstLineOf(const char* path) {
    const std::unique_ptr<std::FILE, CloseText> file(std::fopen(path, "re"));
    if (!file) return {};
    std::array<char, 256> line{};
    if (std::fgets(line.data(), static_cast<int>(line.size()), file.get()) == nullptr) return {};
    return line.data();
}

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

// Signal 0 delivers nothing and only asks whether the process exists. EPERM means that it lives
// under another user, so only ESRCH counts as gone. A process id since taken by another process
// looks alive, and the file is then kept.
bool ProcessIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::uint32_t OwnMachineTag() {
    static const std::uint32_t tag = [] {
        std::uint32_t hash = 2166136261U;
        // Zero-filled and passed one byte short, so that the text stays terminated even if a long
        // host name is cut.
        std::array<char, 256> host{};
        if (::gethostname(host.data(), host.size() - 1) == 0) Mix(hash, host.data());
        Mix(hash, FirstLineOf("/etc/machine-id"));
        // Containers on one machine may share a folder while each numbers its own processes.
        std::array<char, 64> space{};
        // readlink writes no terminator, so the text is taken by the length returned. When the
        // link cannot be read, the tag rests on the host name and machine id alone.
        const ssize_t length = ::readlink("/proc/self/ns/pid", space.data(), space.size() - 1);
        if (length > 0) Mix(hash, std::string_view(space.data(), static_cast<std::size_t>(length)));
        return hash;
    }();
    return tag;
}

std::string TemporaryName(std::string_view targetName, std::uint32_t machine, pid_t pid,
                          std::uint64_t random) {
    // For "out.raw", machine 0x2a, pid 1234 and random 5 this gives
    // ".out.raw.vesk-0000002a-1234-0000000000000005.tmp".
    std::string name = ".";
    name.append(targetName).append(kMark).append(Hex(machine, kMachineDigits)).push_back('-');
    name.append(std::to_string(pid)).push_back('-');
    name.append(Hex(random, kRandomDigits)).append(kEnd);
    return name;
}

std::optional<TemporaryMaker> MakerOfTemporary(std::string_view name) {
    // Read from the end, because the target's own name comes first and may itself contain dashes,
    // digits or even the mark.
    if (!name.ends_with(kEnd)) return std::nullopt;
    name.remove_suffix(kEnd.size());
    // The length is checked before the cut: with a shorter name the start position would wrap
    // round and substr would throw. The extra one is for the dash.
    if (name.size() < kRandomDigits + 1) return std::nullopt;
    if (!HexValue(name.substr(name.size() - kRandomDigits))) return std::nullopt;
    name.remove_suffix(kRandomDigits);
    if (!name.ends_with('-')) return std::nullopt;
    name.remove_suffix(1);
    std::size_t digits = 0;
    while (digits < name.size() && name[name.size() - 1 - digits] >= '0' &&
           name[name.size() - 1 - digits] <= '9') {
        ++digits;
    }
    // Ten digits at most also keep the sum below from overflowing.
    if (digits == 0 || digits > kLongestPid) return std::nullopt;
    const std::string_view pidText = name.substr(name.size() - digits);
    // std::to_string writes no leading zeros, so "0042" was not made by TemporaryName.
    if (pidText.size() > 1 && pidText.front() == '0') return std::nullopt;
    std::uint64_t pid = 0;
    for (const char c : pidText) pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
    // Zero would make kill() address the caller's own process group, and a value such as
    // 3000000000, which has ten digits, would not fit a pid_t.
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    name.remove_suffix(digits);
    if (!name.ends_with('-')) return std::nullopt;
    name.remove_suffix(1);
    if (name.size() < kMachineDigits) return std::nullopt;
    const auto machine = HexValue(name.substr(name.size() - kMachineDigits));
    if (!machine) return std::nullopt;
    name.remove_suffix(kMachineDigits);
    if (!name.ends_with(kMark)) return std::nullopt;
    name.remove_suffix(kMark.size());
    // The hidden name of a file: a dot and at least one more character.
    if (name.size() < 2 || name.front() != '.') return std::nullopt;
    return TemporaryMaker{static_cast<std::uint32_t>(*machine), static_cast<pid_t>(pid)};
}

int RemoveStaleTemporaries(const std::filesystem::path& folder) {
    // An empty folder, as the parent of a bare file name is, stands for the current one.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    // On success the listing owns the descriptor and closes it; on failure it is still ours to
    // close.
    std::unique_ptr<DIR, CloseListing> listing(::fdopendir(fd));
    if (!listing) {
        ::close(fd);
        return 0;
    }
    const std::uint32_t machine = OwnMachineTag();
    const pid_t self = ::getpid();
    int removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name(entry->d_name);
        const std::optional<TemporaryMaker> maker = MakerOfTemporary(name);
        // A pid from another machine or process space says nothing here, so the tag must match
        // before the process is probed. Our own temporaries are skipped, as another thread may be
        // writing one.
        if (!maker || maker->machine != machine || maker->pid == self) continue;
        if (!ProcessIsGone(maker->pid)) continue;
        // Looked up relative to the open folder, so a rename of the folder meanwhile does not lead
        // elsewhere, and without following links, so a link to a regular file is not taken for
        // one.
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        // Only a removal that succeeded is counted; another process sweeping the same folder may
        // have been quicker.
        if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace vesk
