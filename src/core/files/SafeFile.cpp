#include "core/files/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/InputFile.h"
#include "core/files/TemporaryNames.h"
#include "core/files/TemporaryRegistry.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Large enough that image rows go out in few system calls, small enough to cost nothing.
constexpr std::size_t kWriteBuffer = std::size_t{256} << 10;
// Longest part of the file name kept in a temporary's name: with the added part, the name stays
// under the 255-byte limit of Linux file systems.
constexpr std::size_t kKeptNameBytes = 200;
constexpr int kLinkHops = 40;  // the kernel's own limit

std::string Reason(std::string_view what, const fs::path& path, std::string_view why) {
    std::string text;
    text.reserve(what.size() + path.native().size() + why.size() + 3);
    text.append(what).append(" ").append(path.native()).append(": ").append(why);
    return text;
}

std::string Reason(std::string_view what, const fs::path& path, int error) {
    return Reason(what, path, detail::ErrorText(error));
}

std::string NewTemporaryName(const fs::path& target) {
    static thread_local std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint64_t>(::getpid())};
    std::string name = target.filename().native();
    if (name.size() > kKeptNameBytes) name.resize(kKeptNameBytes);
    return TemporaryName(name, OwnMachineTag(), ::getpid(), random());
}

// Temporaries that a killed run left in `folder` are removed before the first temporary of this
// process goes there; once per folder, so that a run of many files into one folder lists it once.
void RemoveStaleTemporariesOnce(const fs::path& folder) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    {
        const std::lock_guard lock(mutex);
        if (!seen.insert(folder.native()).second) return;
    }
    [[maybe_unused]] const int removed = RemoveStaleTemporaries(folder);
}

InPlaceNotice& InPlaceNoticeHolder() {
    static InPlaceNotice notice;
    return notice;
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// One output of a write: where it goes, how, and its temporary until renamed. The destructor
// cleans up whatever a failure left behind.
struct Output {
    fs::path shown;  // as the caller gave it, for the reasons
    fs::path real;   // after symbolic links
    fs::path temporary;
    int fd = -1;
    bool inPlace = false;
    // An existing regular file whose folder refuses a temporary: written over, so it goes last.
    bool overwritten = false;
    int noTemporary = 0;  // why the folder refused the temporary
    bool renamed = false;
    RegisteredTemporary registration;  // removed by an interruption until renamed

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (fd >= 0) ::close(fd);
        if (!temporary.empty() && !renamed) ::unlink(temporary.c_str());
        registration.leave();
    }
};

// The warning told before an existing file is written over in place.
std::string InPlaceWarning(const Output& output) {
    std::string text = output.shown.native();
    text.append(" is written over in place, as its folder takes no new file (");
    text.append(detail::ErrorText(output.noTemporary));
    text.append("); an interruption or a failed write would leave it truncated");
    return text;
}

// Decides how the output is written and makes its temporary. Empty on success, else the reason.
std::string Prepare(Output& output) {
    if (output.shown.empty()) return Reason("cannot create", output.shown, ENOENT);
    output.real = ResolveLinks(output.shown);
    if (output.real.empty()) return Reason("cannot create", output.shown, ELOOP);

    struct stat existing {};
    bool exists = false;
    if (::stat(output.real.c_str(), &existing) == 0) {
        exists = true;
    } else if (errno != ENOENT) {
        return Reason("cannot create", output.shown, errno);
    }
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            return Reason("cannot create", output.shown, "it is a folder");
        }
        if (!S_ISREG(existing.st_mode)) {
            output.inPlace = true;
            return {};
        }
        if (::access(output.real.c_str(), W_OK) != 0) {
            return Reason("cannot create", output.shown, errno);
        }
    }

    fs::path folder = output.real.parent_path();
    if (folder.empty()) folder = ".";
    RemoveStaleTemporariesOnce(folder);
    int refusal = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = folder / NewTemporaryName(output.real);
        // Registered before it exists, so that an interruption finds every temporary there is.
        const CleanupHold hold;
        if (!hold) return Reason("cannot create", output.shown, EINTR);
        if (!output.registration.enter(candidate)) {
            return Reason("cannot create", output.shown,
                          "too many files are being written at once");
        }
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            output.fd = fd;
            output.temporary = std::move(candidate);
            break;
        }
        refusal = errno;
        output.registration.leaveHeld();
        if (refusal != EEXIST) break;
    }
    if (output.fd < 0) {
        // The folder takes no new file (no right to it, no room for a name). A file that is not
        // there yet could not be created in place either: refused now, before anything of the
        // save is written. An existing file may still be writable, and can only be written over.
        if (!exists) return Reason("cannot create", output.shown, refusal);
        output.inPlace = true;
        output.overwritten = true;
        output.noTemporary = refusal;
        return {};
    }
    if (exists) {
        // The owner first: changing it may clear set-id bits, which the mode then puts back.
        // Failing to keep the owner (not our file, not root) is no reason to fail the write.
        struct stat made {};
        if (::fstat(output.fd, &made) == 0 &&
            (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid)) {
            [[maybe_unused]] const int ignored =
                ::fchown(output.fd, existing.st_uid, existing.st_gid);
        }
        if (::fchmod(output.fd, existing.st_mode & 07777) != 0) {
            return Reason("cannot create", output.shown, errno);
        }
    }
    return {};
}

// Writes one output's content through its descriptor. Empty on success, else the reason.
std::string WriteContent(Output& output, const FileContentWriter& write, SafeWriteOptions options) {
    if (output.overwritten) {
        if (const InPlaceNotice& notice = InPlaceNoticeHolder()) notice(InPlaceWarning(output));
    }
    if (output.inPlace) {
        output.fd = ::open(output.real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (output.fd < 0) return Reason("cannot create", output.shown, errno);
    }
    const auto buffer = std::make_unique<char[]>(kWriteBuffer);
    // Declared after the buffer so that, should the writer throw, the FILE is closed before its
    // buffer goes away.
    std::unique_ptr<std::FILE, CloseFile> file(::fdopen(output.fd, "wb"));
    if (!file) return Reason("cannot write", output.shown, errno);
    output.fd = -1;  // the FILE owns it now
    std::setvbuf(file.get(), buffer.get(), _IOFBF, kWriteBuffer);

    errno = 0;
    bool ok = write(file.get());
    int error = errno;
    if (ok && std::ferror(file.get()) != 0) {
        ok = false;
        error = errno;
    }
    if (ok && std::fflush(file.get()) != 0) {
        ok = false;
        error = errno;
    }
    if (ok && options.syncToDisk && ::fsync(::fileno(file.get())) != 0 && errno != EINVAL &&
        errno != EROFS) {
        // EINVAL and EROFS: a device or file system that does not sync; the data went out.
        ok = false;
        error = errno;
    }
    if (std::fclose(file.release()) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return {};
    if (error == 0)
        return Reason("cannot write", output.shown, "the data could not be written in full");
    return Reason("cannot write", output.shown, error);
}

// Why files that can only be written over, one after the other, are not written at all.
std::string CannotReplaceTogether(const std::vector<const Output*>& outputs) {
    std::string text = "cannot replace ";
    bool oneFolder = true;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (i > 0) text.append(i + 1 == outputs.size() ? " and " : ", ");
        text.append(outputs[i]->shown.native());
        oneFolder = oneFolder && outputs[i]->real.parent_path() == outputs[0]->real.parent_path();
    }
    text.append(oneFolder ? " together: their folder takes no new file ("
                          : " together: their folders take no new file (");
    text.append(detail::ErrorText(outputs[0]->noTemporary));
    text.append("), and writing them in place one after the other could leave one new and one old");
    return text;
}

// Writers of one set of files (a raw image and its descriptor) exclude each other from the first
// rename to the last, so that the set in place is always the work of one of them: each holds an
// advisory lock on the folders of the set, taken in one order. The folders are locked rather
// than the files, which are replaced (a lock on the old file would not bind the next writer),
// and no lock file is left behind. Where a folder cannot be locked (some network file systems),
// the write goes on without.
class FolderLocks {
public:
    explicit FolderLocks(std::span<const Output> outputs) {
        std::vector<std::tuple<dev_t, ino_t, int>> folders;
        for (const Output& output : outputs) {
            if (output.inPlace && !output.overwritten) continue;  // a device or a pipe
            fs::path folder = output.real.parent_path();
            if (folder.empty()) folder = ".";
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat info {};
            if (fd < 0) continue;
            if (::fstat(fd, &info) != 0) {
                ::close(fd);
                continue;
            }
            folders.emplace_back(info.st_dev, info.st_ino, fd);
        }
        std::sort(folders.begin(), folders.end());
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const auto [device, node, fd] = folders[i];
            if (i > 0 && std::get<0>(folders[i - 1]) == device &&
                std::get<1>(folders[i - 1]) == node) {
                ::close(fd);
                continue;
            }
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
            fds_.push_back(fd);
        }
    }
    ~FolderLocks() {
        for (const int fd : fds_) ::close(fd);  // closing lets go of the lock
    }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

private:
    std::vector<int> fds_;
};

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const int ignored = ::fsync(fd);
    ::close(fd);
}

fs::path FolderOf(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The flushes the writes of this thread leave to their caller, when it took them on.
thread_local FolderFlushes* deferredFlushes = nullptr;

}  // namespace

bool IsProcessFileLink(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                     &std::free);
    if (!real) return false;
    const std::string_view text(real.get());
    return text == "/proc" || text.starts_with("/proc/");
}

fs::path ResolveLinks(const fs::path& path) {
    fs::path current = path;
    for (int hop = 0; hop <= kLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        if (IsProcessFileLink(current)) return current;
        std::error_code error;
        fs::path target = fs::read_symlink(current, error);
        if (error) return current;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return {};
}

WriteOutcome WriteFileSafely(const fs::path& path, const FileContentWriter& write,
                             SafeWriteOptions options) {
    const PendingFile file{path, write};
    return WriteFilesTogether(std::span<const PendingFile>(&file, 1), options);
}

WriteOutcome WriteFilesTogether(std::span<const PendingFile> files, SafeWriteOptions options) {
    const auto outputs = std::make_unique<Output[]>(files.size());
    // How every file goes out is decided before any of them is written.
    for (std::size_t i = 0; i < files.size(); ++i) {
        outputs[i].shown = files[i].path;
        if (std::string reason = Prepare(outputs[i]); !reason.empty()) {
            return {false, std::move(reason)};
        }
    }
    std::vector<const Output*> overwritten;
    std::size_t last = files.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!outputs[i].overwritten) continue;
        overwritten.push_back(&outputs[i]);
        last = i;
    }
    // Two files written over one after the other can end with one new and one old; one alone
    // can be written last, once every other file is in place.
    if (overwritten.size() > 1) return {false, CannotReplaceTogether(overwritten)};

    // Temporaries first, then the devices and pipes: until every one of them is whole, no file
    // has been replaced.
    for (const bool inPlacePass : {false, true}) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (outputs[i].inPlace != inPlacePass || i == last) continue;
            if (std::string reason = WriteContent(outputs[i], files[i].write, options);
                !reason.empty()) {
                return {false, std::move(reason)};
            }
        }
    }
    std::optional<FolderLocks> locks;
    if (files.size() > 1) locks.emplace(std::span<const Output>(outputs.get(), files.size()));
    // Once for each folder, after the last rename (or the failed one: the files renamed before it
    // are in place): a raw image and its descriptor side by side wait for the disk once.
    const auto flushFolders = [&] {
        if (!options.syncToDisk) return;
        std::set<fs::path> folders;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (outputs[i].renamed) folders.insert(FolderOf(outputs[i].real));
        }
        for (const fs::path& folder : folders) {
            if (deferredFlushes != nullptr) {
                deferredFlushes->add(folder);
            } else {
                SyncFolder(folder);
            }
        }
    };
    {
        // An interruption finds the set all old or all new.
        const CleanupHold hold;
        if (!hold) return {false, Reason("cannot replace", outputs[0].shown, EINTR)};
        for (std::size_t i = 0; i < files.size(); ++i) {
            Output& output = outputs[i];
            if (output.inPlace) continue;
            if (::rename(output.temporary.c_str(), output.real.c_str()) != 0) {
                const int error = errno;
                flushFolders();
                return {false, Reason("cannot replace", output.shown, error)};
            }
            output.renamed = true;
            output.registration.leaveHeld();
        }
    }
    flushFolders();
    if (last < files.size()) {
        if (std::string reason = WriteContent(outputs[last], files[last].write, options);
            !reason.empty()) {
            return {false, std::move(reason)};
        }
    }
    return {};
}

FolderFlushes::~FolderFlushes() { flush(); }

void FolderFlushes::add(const fs::path& folder) {
    const std::lock_guard lock(mutex_);
    folders_.insert(folder);
}

void FolderFlushes::flush() {
    std::set<fs::path> taken;
    {
        const std::lock_guard lock(mutex_);
        taken.swap(folders_);
    }
    for (const fs::path& folder : taken) SyncFolder(folder);
}

std::vector<fs::path> FolderFlushes::waiting() const {
    const std::lock_guard lock(mutex_);
    return {folders_.begin(), folders_.end()};
}

DeferFolderFlushes::DeferFolderFlushes(FolderFlushes& flushes) : previous_(deferredFlushes) {
    deferredFlushes = &flushes;
}

DeferFolderFlushes::~DeferFolderFlushes() { deferredFlushes = previous_; }

void SetInPlaceNotice(InPlaceNotice notice) { InPlaceNoticeHolder() = std::move(notice); }

bool WriteAll(std::FILE* file, const void* data, std::size_t size) {
    if (size == 0) return true;
    return std::fwrite(data, 1, size, file) == size;
}

}  // namespace vesk
