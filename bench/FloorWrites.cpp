// The floor of a run of vesk-batch over many raw files: the same reads, writes, flushes and renames
// it makes, and nothing else. Each input (a raw file and its descriptor) is read; its output pair
// is written to two temporaries in the output folder, each flushed to the disk, and both renamed
// into place; the folder is flushed once, after the last rename. The files are shared among
// threads as vesk-batch shares its jobs. The outputs' bytes are the inputs' (the floor does no
// treatment), so the time is what the disk and the system calls take.
//   vesk_floor_writes OUTPUT_FOLDER THREADS INPUT.raw...
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ReadWhole(const std::string& path, std::vector<char>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            ok = got > 0;
            if (ok) done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    return ok;
}

// Writes `bytes` to `temporary`, flushes it and closes it.
bool WriteFlushed(const std::string& temporary, const std::vector<char>& bytes) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = put > 0;
        if (ok) done += static_cast<std::size_t>(put);
    }
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithExtension(const std::string& path, const char* extension) {
    const std::size_t dot = path.rfind('.');
    return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vesk_floor_writes OUTPUT_FOLDER THREADS INPUT.raw...\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int threads = std::max(1, std::atoi(argv[2]));
    std::vector<std::string> inputs(argv + 3, argv + argc);
    std::string tag = ".floor-";
    tag.append(std::to_string(::getpid())).append(".tmp");
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        std::vector<char> pixels;
        std::vector<char> descriptor;
        for (std::size_t i = next++; i < inputs.size(); i = next++) {
            const std::string raw = inputs[i];
            const std::string text = WithExtension(raw, ".txt");
            const std::string out = folder + "/" + NameOf(raw);
            const std::string outText = WithExtension(out, ".txt");
            if (!ReadWhole(raw, pixels) || !ReadWhole(text, descriptor) ||
                !WriteFlushed(out + tag, pixels) || !WriteFlushed(outText + tag, descriptor) ||
                ::rename((out + tag).c_str(), out.c_str()) != 0 ||
                ::rename((outText + tag).c_str(), outText.c_str()) != 0) {
                std::fprintf(stderr, "vesk_floor_writes: %s: %s\n", raw.c_str(),
                             std::strerror(errno));
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < threads; ++k) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) failed = true;
    if (fd >= 0) ::close(fd);
    return failed ? 1 : 0;
}
