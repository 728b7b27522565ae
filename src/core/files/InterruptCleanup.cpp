#include "core/files/InterruptCleanup.h"

#include <atomic>

#include <signal.h>

#include "core/files/TemporaryRegistry.h"

namespace vesk {

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};
// How long the handler waits for a rename or a registration under way: these take a few system
// calls, but a folder's sync on a slow disk may take a while.
constexpr int kHoldWaitMilliseconds = 10000;

std::atomic<bool> interrupted{false};

// Only calls that are safe in a signal handler, here and in RemoveRegisteredTemporaries.
void OnInterruption(int signalNumber) {
    // A second signal, on this thread or another, while the first is cleaning up: the first one
    // ends the process.
    if (interrupted.exchange(true)) return;
    [[maybe_unused]] const int removed = RemoveRegisteredTemporaries(kHoldWaitMilliseconds);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signalNumber, &standard, nullptr);
    // Pending while the handler runs (the signal is blocked in it); unblocked, it ends the process
    // by its default action.
    ::raise(signalNumber);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
}

}  // namespace

void InstallInterruptCleanup() noexcept {
    struct sigaction handler {};
    handler.sa_handler = &OnInterruption;
    sigemptyset(&handler.sa_mask);
    // No other interruption runs the handler on this thread while it works.
    for (const int signalNumber : kInterruptions) sigaddset(&handler.sa_mask, signalNumber);
    for (const int signalNumber : kInterruptions) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signalNumber, &handler, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace vesk
