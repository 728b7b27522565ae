#include "BatchSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::batchtest {

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void ChildFails(int errFd, const char* what) {
    const std::size_t length = std::strlen(what);
    [[maybe_unused]] const ssize_t written = ::write(errFd, what, length);
    ::_exit(127);
}

void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFFU);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFFU);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFFU);
    Put16(bytes, at + 2, value >> 16);
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

std::string BitmapHead(std::int32_t lines, std::int32_t columns, int bitsPerPixel,
                       std::uint32_t rowLength) {
    const bool palette = bitsPerPixel == 8;
    const std::uint32_t offset = palette ? 1078 : 54;
    std::string head(offset, '\0');
    Put16(head, 0, 0x4D42);  // "BM"
    Put32(head, 2, offset + rowLength * static_cast<std::uint32_t>(lines));
    Put32(head, 10, offset);
    Put32(head, 14, 40);
    Put32(head, 18, static_cast<std::uint32_t>(columns));
    Put32(head, 22, static_cast<std::uint32_t>(lines));
    Put16(head, 26, 1);
    Put16(head, 28, static_cast<std::uint32_t>(bitsPerPixel));
    Put32(head, 34, rowLength * static_cast<std::uint32_t>(lines));
    if (palette) {
        for (std::size_t i = 0; i < 256; ++i) {
            head[54 + 4 * i] = head[55 + 4 * i] = head[56 + 4 * i] = static_cast<char>(i);
        }
    }
    return head;
}

}  // namespace

ChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const ChildOptions& options) {
    ChildResult result;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }
    if (child == 0) {
        int outFd = outPipe[1];
        if (!options.stdoutFile.empty()) {
            outFd = ::open(options.stdoutFile.c_str(), O_WRONLY | O_CLOEXEC);
            if (outFd < 0) ChildFails(errPipe[1], "cannot open the standard output file");
        }
        if (::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errPipe[1], STDERR_FILENO) < 0) {
            ChildFails(errPipe[1], "dup2 failed");
        }
        if (options.fileSizeLimit) {
            // A write past the limit then fails with EFBIG instead of killing the program.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFails(STDERR_FILENO, "setrlimit failed");
        }
        if (options.withoutRoot && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                ChildFails(STDERR_FILENO, "cannot give up root");
            }
        }
        ::execv(argv[0], argv.data());
        ChildFails(STDERR_FILENO, "exec failed");
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    // Both pipes at once, so that a child filling one while we wait on the other cannot stall.
    std::array<pollfd, 2> fds{pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signalled = true;
        result.status = 128 + WTERMSIG(status);
    }
    return result;
}

ChildResult RunBatch(const std::vector<std::string>& arguments, const ChildOptions& options) {
    return RunProgram(VESK_BATCH_PATH, arguments, options);
}

bool RunningAsRoot() { return ::geteuid() == 0; }

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "vesk-batch-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (test != nullptr) {
        std::string suffix = std::string(test->name());
        std::replace(suffix.begin(), suffix.end(), '/', '_');
        name += "-" + suffix;
    }
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code error;
    // Give back the rights a test took away, so that everything can be removed.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_symlink(error)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(path_, error);
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(path_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

void TempFolder::OpenToEveryone() const {
    fs::permissions(path_, fs::perms::all);
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteWhole(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

void WriteWhole(const fs::path& path, const Pixels& content) {
    WriteWhole(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

void WriteRaw(const std::string& rawPath, const Pixels& pixels, std::string_view descriptor) {
    WriteWhole(rawPath, pixels);
    if (!descriptor.empty()) WriteWhole(fs::path(rawPath).replace_extension(".txt"), descriptor);
}

void WriteBitmap(const std::string& path, std::int32_t lines, std::int32_t columns,
                 const Pixels& pixels) {
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(lines) * static_cast<std::size_t>(columns));
    const auto rowLength = static_cast<std::uint32_t>((columns + 3) / 4 * 4);
    std::string bytes = BitmapHead(lines, columns, 8, rowLength);
    for (std::int32_t line = lines - 1; line >= 0; --line) {
        std::string row(rowLength, '\0');
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(line) * columns, columns, row.begin());
        bytes += row;
    }
    WriteWhole(path, bytes);
}

void WriteColourBitmap(const std::string& path, std::int32_t lines, std::int32_t columns) {
    const auto rowLength = static_cast<std::uint32_t>((3 * columns + 3) / 4 * 4);
    std::string bytes = BitmapHead(lines, columns, 24, rowLength);
    bytes.append(static_cast<std::size_t>(rowLength) * static_cast<std::size_t>(lines), '\x80');
    WriteWhole(path, bytes);
}

ReadBack ReadBitmap(const std::string& path) {
    ReadBack image;
    const std::string bytes = ReadWhole(path);
    if (bytes.size() < 1078 || bytes[0] != 'B' || bytes[1] != 'M' || Get32(bytes, 10) != 1078 ||
        (Get32(bytes, 28) & 0xFFFFU) != 8) {
        ADD_FAILURE() << path << " is not an 8-bit bitmap with a palette";
        return image;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        const auto entry = static_cast<unsigned char>(bytes[54 + 4 * i]);
        if (entry != i || bytes[55 + 4 * i] != bytes[54 + 4 * i] || bytes[56 + 4 * i] != bytes[54 + 4 * i] ||
            bytes[57 + 4 * i] != 0) {
            ADD_FAILURE() << path << ": palette entry " << i << " is not the grey ramp";
            return image;
        }
    }
    const auto columns = static_cast<std::int32_t>(Get32(bytes, 18));
    const auto lines = static_cast<std::int32_t>(Get32(bytes, 22));
    const std::size_t rowLength = static_cast<std::size_t>((columns + 3) / 4 * 4);
    if (columns <= 0 || lines <= 0 || bytes.size() != 1078 + rowLength * static_cast<std::size_t>(lines) ||
        Get32(bytes, 2) != bytes.size()) {
        ADD_FAILURE() << path << ": size " << lines << " x " << columns << " and file of " << bytes.size()
                      << " bytes disagree";
        return image;
    }
    image.lines = lines;
    image.columns = columns;
    for (std::int32_t line = 0; line < lines; ++line) {
        const std::size_t start = 1078 + rowLength * static_cast<std::size_t>(lines - 1 - line);
        image.pixels.insert(image.pixels.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(start) + columns);
        for (std::size_t fill = start + static_cast<std::size_t>(columns); fill < start + rowLength; ++fill) {
            EXPECT_EQ(bytes[fill], 0) << path << ": fill byte of line " << line;
        }
    }
    return image;
}

std::string SavedDescriptor(std::int32_t lines, std::int32_t columns) {
    return std::to_string(lines) + "\r\n" + std::to_string(columns) + "\r\n1\r\n0\r\n255\r\n";
}

Pixels Ramp(std::size_t count, unsigned step, unsigned offset) {
    Pixels pixels(count);
    for (std::size_t i = 0; i < count; ++i) pixels[i] = static_cast<std::uint8_t>((i * step + offset) % 256);
    return pixels;
}

std::size_t LineCountOf(std::string_view text) {
    if (text.empty()) return 0;
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return text.back() == '\n' ? breaks : breaks + 1;
}

}  // namespace vesk::batchtest
