#pragma once
// The temporary files this process has made and not yet renamed or removed, known process-wide
// so that an interruption (SIGINT, SIGTERM, SIGHUP: InterruptCleanup.h) can remove them before the
// process ends. Whoever makes a temporary registers it; whoever renames or removes it leaves.
//
// A signal handler may run on any thread at any moment, so the handler does not walk the registry
// while anyone changes it: every change happens inside a CleanupHold, and the handler waits for
// the holds to end before it walks. A hold also covers the steps that must not be cut in two
// (creating a temporary and registering it; renaming a raw image and its descriptor into place).

#include <cstddef>
#include <filesystem>
#include <memory>

#include <signal.h>

namespace vesk {

// A stretch of work that an interruption's cleanup waits for: while it lives, this thread takes
// no SIGINT, SIGTERM or SIGHUP (the signal waits, or goes to another thread, whose handler waits
// for the hold to end). When the cleanup has begun already, the hold is refused (false): the
// process is ending, and the work must not start.
class CleanupHold {
public:
    CleanupHold();
    ~CleanupHold();
    CleanupHold(const CleanupHold&) = delete;
    CleanupHold& operator=(const CleanupHold&) = delete;
    [[nodiscard]] explicit operator bool() const { return granted_; }

private:
    sigset_t previous_{};
    bool granted_ = false;
    bool masked_ = false;
};

// One registered temporary; leaving the registry does not remove the file.
class RegisteredTemporary {
public:
    RegisteredTemporary() = default;
    ~RegisteredTemporary() { leave(); }
    RegisteredTemporary(RegisteredTemporary&& other) noexcept;
    RegisteredTemporary& operator=(RegisteredTemporary&& other) noexcept;
    RegisteredTemporary(const RegisteredTemporary&) = delete;
    RegisteredTemporary& operator=(const RegisteredTemporary&) = delete;

    // Registers `path`, to be called inside a granted hold, before the file is created (so that
    // no moment exists where the file is there and unknown). False when the registry is full.
    [[nodiscard]] bool enter(const std::filesystem::path& path);
    // Leaves the registry (after the file was renamed or removed). Takes a hold of its own.
    void leave() noexcept;
    // The same, inside a hold the caller already has.
    void leaveHeld() noexcept;

    [[nodiscard]] bool registered() const { return path_ != nullptr; }

private:
    std::unique_ptr<char[]> path_;
    std::size_t slot_ = 0;
};

// Removes every registered temporary, once every hold has ended (waiting for them at most
// `waitMilliseconds`); afterwards every hold is refused. Uses only calls that are safe in a
// signal handler. The number removed, or -1 when a hold did not end in time (nothing removed then:
// a registration may have been changing).
int RemoveRegisteredTemporaries(int waitMilliseconds) noexcept;

// The number of temporaries registered now (for the tests).
[[nodiscard]] std::size_t RegisteredTemporaryCount() noexcept;

}  // namespace vesk
