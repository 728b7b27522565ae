/*
 * Gives the imaging tests scratch folders, whole-file reads and writes, bitmap headers built field
 * by field, and a way to run code in a forked child. DropRoot and LimitFileSize change the whole
 * process, so they belong in the body handed to RunInChild, whose answer comes back as text
 * through a pipe. An exception thrown in that body, such as a failed read or write, becomes an
 * answer starting with "child failed".
 */
#include "TestFiles.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() /
                             ("vesk-imaging-" + std::to_string(::getpid()) + "-" +
                              std::to_string(random()));
        std::error_code error;
        // An existing name makes this return false, so a folder left by another run is never
        // adopted; the next attempt draws a new number.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            // Reachable by the unprivileged user of the tests that give up root.
            fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder");
}

TempFolder::~TempFolder() {
    // The filesystem calls below take an error code because an exception leaving a destructor
    // would end the program. Cleanup is best effort.
    std::error_code error;
    // Folders a test made read-only must be writable again before their files can go.
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Changing permissions follows links, so a linked folder is skipped to keep its target
        // outside the scratch folder untouched. The rights are added before the iterator moves on,
        // since it opens the folder only then.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting lets a test compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string RunInChild(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return "child failed: no pipe";
    // Text still waiting in stdio buffers would be copied into the child and could appear twice if
    // the body flushes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "child failed: no fork";
    if (child == 0) {
        ::close(channel[0]);
        std::string answer;
        try {
            answer = body();
        } catch (const std::exception& error) {
            answer = std::string("child failed: ") + error.what();
        }
        const char* data = answer.data();
        std::size_t left = answer.size();
        // A pipe may accept only part of a long answer, so the rest is sent in further rounds.
        while (left > 0) {
            const ssize_t sent = ::write(channel[1], data, left);
            if (sent <= 0) break;
            data += sent;
            left -= static_cast<std::size_t>(sent);
        }
        ::_exit(0);  // no atexit handlers, no test-framework teardown in the child
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[4096];
    ssize_t got;
    // The answer is drained before the wait: one larger than the pipe can hold would block the
    // child in write while the parent waited for it to exit. The loop ends only once no write end
    // is open, which is why the parent closed its own first.
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A body that throws a standard exception still exits with 0 and reports through its text.
    // This branch is for a child that a signal ended or that exited with another status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed: status " + std::to_string(status);
    }
    return answer;
}

bool DropRoot() {
    if (::geteuid() != 0) return true;
    constexpr uid_t kNobody = 65534;
    // The user goes last, because changing the groups needs the root rights that setuid gives up.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
           ::geteuid() == kNobody;
}

void LimitFileSize(std::uint64_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    // The current limits are read first so that the hard limit is passed back unchanged; only the
    // soft one moves, and asking for more than the hard limit fails.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

}  // namespace vesk::test

namespace vesk::test {

void SetField32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01. The index is unchecked, so the
    // buffer must already reach offset + 4.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> BmpHead(const BmpFields& fields) {
    // Fields not set below, such as the file size at byte 2, stay 0.
    std::vector<std::uint8_t> bytes(54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    // 1078 is 54 header bytes plus 256 palette entries of 4 bytes. It depends on the bit depth
    // alone, so an 8-bit head without a palette still announces 1078.
    const std::uint32_t offset = fields.offset != 0 ? fields.offset : (fields.bits == 8 ? 1078U : 54U);
    SetField32(bytes, 10, offset);
    SetField32(bytes, 14, 40);
    SetField32(bytes, 18, static_cast<std::uint32_t>(fields.width));
    SetField32(bytes, 22, static_cast<std::uint32_t>(fields.height));
    bytes[26] = 1;
    bytes[28] = static_cast<std::uint8_t>(fields.bits);
    bytes[29] = static_cast<std::uint8_t>(fields.bits >> 8);
    SetField32(bytes, 30, fields.compression);
    if (fields.bits == 8 && fields.palette) {
        for (int i = 0; i < 256; ++i) {
            // The sum wraps at 256: with a base of 200, entry 56 is 0 again.
            const auto value = static_cast<std::uint8_t>(fields.paletteBase + i);
            bytes.insert(bytes.end(), {value, value, value, 0});
        }
    }
    return bytes;
}

std::uint32_t Field32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Starts at the highest byte and shifts it up. Without the cast to unsigned, a byte of 0x80 or
    // more could extend its sign over the upper bits. A buffer that is too short throws from at().
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    return value;
}

std::uint16_t Field16(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(offset)) |
                                      (static_cast<std::uint8_t>(bytes.at(offset + 1)) << 8));
}

}  // namespace vesk::test
