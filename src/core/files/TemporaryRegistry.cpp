#include "core/files/TemporaryRegistry.h"

#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace vesk {

namespace {

// More than the descriptors a process may hold open by default: every temporary is open while it
// is written, so the open-file limit runs out first.
constexpr std::size_t kSlots = 4096;

// Plain atomics of the process, never destroyed (a signal may arrive while static objects are
// being destroyed at exit): the handler reads them and calls unlink().
std::array<std::atomic<const char*>, kSlots> slots{};
std::atomic<int> holds{0};
std::atomic<bool> cleaning{false};

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

sigset_t InterruptionSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

CleanupHold::CleanupHold() {
    const sigset_t blocked = InterruptionSignals();
    masked_ = ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_) == 0;
    // Counted before the look at the flag, and the cleanup sets the flag before it looks at the
    // count (both sequentially consistent): either the cleanup sees this hold and waits for it, or
    // this hold sees the cleanup and is refused.
    holds.fetch_add(1);
    granted_ = !cleaning.load();
}

CleanupHold::~CleanupHold() {
    holds.fetch_sub(1);
    // The mask as it was: a hold inside another one leaves the signals blocked for the outer one.
    if (masked_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

RegisteredTemporary::RegisteredTemporary(RegisteredTemporary&& other) noexcept
    : path_(std::move(other.path_)), slot_(other.slot_) {}

RegisteredTemporary& RegisteredTemporary::operator=(RegisteredTemporary&& other) noexcept {
    if (this != &other) {
        leave();
        path_ = std::move(other.path_);
        slot_ = other.slot_;
    }
    return *this;
}

bool RegisteredTemporary::enter(const std::filesystem::path& path) {
    leaveHeld();
    const std::string& text = path.native();
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    for (std::size_t i = 0; i < kSlots; ++i) {
        const char* expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, copy.get())) {
            slot_ = i;
            path_ = std::move(copy);
            return true;
        }
    }
    return false;
}

void RegisteredTemporary::leave() noexcept {
    if (!path_) return;
    const CleanupHold hold;
    if (!hold) {
        // The cleanup is walking the registry: the path must outlive it, and the process ends.
        [[maybe_unused]] const char* kept = path_.release();
        return;
    }
    leaveHeld();
}

void RegisteredTemporary::leaveHeld() noexcept {
    if (!path_) return;
    slots[slot_].store(nullptr);
    path_.reset();
}

int RemoveRegisteredTemporaries(int waitMilliseconds) noexcept {
    cleaning.store(true);
    const timespec pause{0, 1000 * 1000};
    for (int waited = 0; holds.load() != 0; ++waited) {
        if (waited >= waitMilliseconds) return -1;
        ::nanosleep(&pause, nullptr);
    }
    int removed = 0;
    for (const std::atomic<const char*>& slot : slots) {
        const char* path = slot.load();
        if (path != nullptr && ::unlink(path) == 0) ++removed;
    }
    return removed;
}

std::size_t RegisteredTemporaryCount() noexcept {
    std::size_t count = 0;
    for (const std::atomic<const char*>& slot : slots) {
        if (slot.load() != nullptr) ++count;
    }
    return count;
}

}  // namespace vesk
