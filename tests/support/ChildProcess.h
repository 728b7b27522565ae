#pragma once
// Child processes of the tests: a piece of the test run in a forked child, so that whatever it
// changes (limits, user, signals) ends with it, and a program run with its output captured.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

// Runs `body` in a forked child and gives back what it returned, or a text starting with
// "child failed" when it threw or did not end normally.
[[nodiscard]] std::string RunInChild(const std::function<std::string()>& body);

struct ChildOptions {
    // Every file write beyond this many bytes fails with EFBIG, as on a full disk.
    std::optional<std::uint64_t> fileSizeLimit;
    // With the limit, SIGXFSZ is ignored in the child, as a shell's `ulimit -f` in a program that
    // ignores it; false leaves it as a shell would (its default action ends the process), to see
    // what the program itself does with it.
    bool ignoreFileSizeSignal = true;
    // Variables added to the child's environment ("NAME=value").
    std::vector<std::string> environment;
    // When the tests run as root, the child runs as "nobody", so that file permissions bind.
    bool withoutRoot = false;
    // Standard output goes to this file instead of being captured (e.g. /dev/full).
    std::string stdoutFile;
};

struct ChildResult {
    int status = -1;  // exit status; 128 + signal when killed by one
    bool signalled = false;
    std::string out;
    std::string err;
    long peakKiB = 0;  // the child's largest resident set
};

// Runs `program` with `arguments`, both output streams captured.
[[nodiscard]] ChildResult RunProgram(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const ChildOptions& options = {});

// A program started and not yet waited for: the test acts on it while it runs (signals it) and
// then finishes it.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const ChildOptions& options = {});
    ~RunningProgram();  // a child not finished is killed and waited for
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    [[nodiscard]] int pid() const { return pid_; }
    // Collects the output and waits for the end; a child still running after `seconds` is killed
    // (SIGKILL) and the result says so in `timedOut`.
    ChildResult finish(double seconds);
    [[nodiscard]] bool timedOut() const { return timedOut_; }

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool timedOut_ = false;
};

// True when the tests run as root (then permissions only bind in a child without root).
[[nodiscard]] bool RunningAsRoot();

// In a child: gives up root for the "nobody" user, so that file permissions bind. True when the
// process is not root or the switch worked. Safe between fork and exec.
[[nodiscard]] bool DropRoot() noexcept;

}  // namespace vesk::test
