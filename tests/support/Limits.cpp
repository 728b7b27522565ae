/*
 * Lowers only the soft file-size and address-space limits through setrlimit; the hard limits stay
 * as read, so the guards can raise the soft ones again without privileges. A guard puts its limit
 * back only when lowering it had worked.
 */
#include "support/Limits.h"

#include <csignal>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace vesk::test {

bool LowerFileSizeLimit(std::uint64_t bytes) noexcept {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void LimitFileSize(std::uint64_t bytes) {
    if (!LowerFileSizeLimit(bytes)) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (ok_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_ != nullptr ? previousHandler_ : SIG_DFL);
}

std::uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

AddressSpaceLimit::AddressSpaceLimit(std::uint64_t room) {
    if (::getrlimit(RLIMIT_AS, &saved_) != 0) return;
    rlimit lowered = saved_;
    // What is already mapped counts towards the limit: with 100 MiB in use and a room of 10 MiB it
    // becomes 110 MiB.
    lowered.rlim_cur = AddressSpaceInUse() + room;
    ok_ = ::setrlimit(RLIMIT_AS, &lowered) == 0;
}

void AddressSpaceLimit::Restore() {
    if (ok_) ::setrlimit(RLIMIT_AS, &saved_);
    // Cleared so that the destructor, after an early Restore, does not set the limit again.
    ok_ = false;
}

}  // namespace vesk::test
