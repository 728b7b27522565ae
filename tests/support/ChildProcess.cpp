/*
 * Forks children for the tests and collects what they produce, either from a function run in a
 * copy of the test process or from a separate program. The function's answer comes back through
 * one pipe; a program's two output streams come through two, read together until both end. A
 * program is started by the constructor, which prepares its memory before the fork, and is reaped
 * by finish or, failing that, by the destructor. The member pid_ carries this state: it is
 * positive only while there is a child still to be waited for.
 */
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Limits.h"

namespace vesk::test {

namespace {

// Used as both the user and the group number; 65534 is the customary "nobody" on Linux.
constexpr uid_t kNobody = 65534;

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void ChildFails(int errFd, const char* what) {
    // The message goes to a descriptor the parent reads as the child's standard error, so the
    // reason appears in the result beside status 127, the status shells use for a command that
    // cannot be found.
    const std::size_t length = std::strlen(what);
    [[maybe_unused]] const ssize_t written = ::write(errFd, what, length);
    ::_exit(127);
}

}  // namespace

std::string RunInChild(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return "child failed: no pipe";
    // Output still buffered at the fork would be copied into the child and could be printed twice
    // if the body flushes it.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "child failed: no fork";
    if (child == 0) {
        ::close(channel[0]);
        std::string answer;
        // An exception must not leave this block: it would unwind into the test framework's copy
        // in the child, which would carry on as a second test run.
        try {
            answer = body();
        } catch (const std::exception& error) {
            answer = std::string("child failed: ") + error.what();
        }
        const char* data = answer.data();
        std::size_t left = answer.size();
        // One write may take only part of a long answer, so the rest is sent in further rounds.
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
    // Read to the end before waiting: a child whose answer is larger than the pipe holds blocks
    // until someone reads, and waiting first would then never end. The end is seen because the
    // parent has closed its own writing end.
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This is the raw wait status, not the exit code: on Linux an exit code of 1 shows as 256.
        return "child failed: status " + std::to_string(status);
    }
    return answer;
}

ChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const ChildOptions& options) {
    // A negative time means no limit, so this returns only when the program has ended.
    RunningProgram child(program, arguments, options);
    return child.finish(-1);
}

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const ChildOptions& options) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into words, so words must be complete before they are taken and must not
    // change until the exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Built before the fork: between fork and exec only calls that are safe there.
    // The added variables first: a name given twice is looked up at its first place.
    std::vector<std::string> variables = options.environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe ends out of other programs started meanwhile, where a spare
    // writing end would hold back the end of the stream. The copies dup2 makes in the child do not
    // carry the flag and survive the exec.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    if (child == 0) {
        int outFd = outPipe[1];
        if (!options.stdoutFile.empty()) {
            // There is no O_CREAT, so the file must already exist. It is opened before root is
            // given up, with the rights of the test run.
            outFd = ::open(options.stdoutFile.c_str(), O_WRONLY | O_CLOEXEC);
            if (outFd < 0) ChildFails(errPipe[1], "cannot open the standard output file");
        }
        if (::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errPipe[1], STDERR_FILENO) < 0) {
            ChildFails(errPipe[1], "dup2 failed");
        }
        if (options.fileSizeLimit) {
            if (!LowerFileSizeLimit(*options.fileSizeLimit)) {
                ChildFails(STDERR_FILENO, "setrlimit failed");
            }
            // An ignored signal stays ignored across exec, so the default action has to be
            // restored here, after the limit is set.
            if (!options.ignoreFileSizeSignal) ::signal(SIGXFSZ, SIG_DFL);
        }
        // As from an interactive shell, whatever the test run was started under (nohup, a job in
        // the background): the interruptions have their default actions.
        sigset_t interruptions;
        // Both ignoring and blocking are inherited through exec, so each is undone.
        sigemptyset(&interruptions);
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
            ::signal(signalNumber, SIG_DFL);
            sigaddset(&interruptions, signalNumber);
        }
        ::sigprocmask(SIG_UNBLOCK, &interruptions, nullptr);
        if (options.withoutRoot && !DropRoot()) ChildFails(STDERR_FILENO, "cannot give up root");
        ::execve(argv[0], argv.data(), envp.data());
        // execve returns only when it failed.
        ChildFails(STDERR_FILENO, "exec failed");
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    pid_ = child;
    out_ = outPipe[0];
    err_ = errPipe[0];
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // A wait interrupted by a signal is repeated, so that no zombie is left.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

ChildResult RunningProgram::finish(double seconds) {
    ChildResult result;
    // Covers a program that never started and a second call: both give the default result with
    // status -1.
    if (pid_ <= 0) return result;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds < 0 ? 0 : seconds);
    // Both pipes at once, so that a child filling one while we wait on the other cannot stall.
    std::array<pollfd, 2> fds{pollfd{out_, POLLIN, 0}, pollfd{err_, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        int wait = -1;
        if (seconds >= 0) {
            // Worked out anew in each round, so a child that keeps writing cannot extend its time.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                ::kill(pid_, SIGKILL);
                break;
            }
            wait = static_cast<int>(left.count());
        }
        const int ready = ::poll(fds.data(), fds.size(), wait);
        if (ready < 0) {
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
                // poll skips negative descriptors, so the finished stream drops out while the
                // other is still read; the destructor closes the real one.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    rusage usage{};
    // wait4 instead of waitpid, for the memory use of this child alone.
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {}
    pid_ = -1;
    result.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signalled = true;
        // A child killed by SIGKILL, signal 9, gives 137.
        result.status = 128 + WTERMSIG(status);
    }
    return result;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

bool DropRoot() noexcept {
    if (::geteuid() != 0) return true;
    // The order matters: once the user is changed, the process may no longer change its groups, so
    // they go first.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
           ::geteuid() == kNobody;
}

}  // namespace vesk::test
