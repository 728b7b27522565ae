/*
 * Ends a run on a broken check and keeps the real files that the targets read back. The first
 * request for the folder creates it and later ones get the same path, so a target can overwrite
 * one file there for input after input. Failing to make the folder or to write a file aborts, so
 * callers have no result to check.
 */
#include "FuzzSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vesk::fuzz {

void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "\n==== invariant broken at %s:%d: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}

namespace {

class Scratch {
public:
    Scratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vesk-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the name is taken from pattern only after the
        // call.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("vesk fuzz: cannot make a scratch folder");
            std::abort();
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing it out of the
        // destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& ScratchFolder() {
    // abort skips static destructors, so after a failed check the folder and its files stay
    // behind.
    static const Scratch scratch;
    return scratch.path();
}

void WriteScratchFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop might never advance.
        if (wrote <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::close(fd) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

}  // namespace vesk::fuzz
