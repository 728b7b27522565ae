#pragma once
// Resource limits that make a fault real for a while: a full disk, an address space that runs
// out. A limit lowered in a forked child ends with the child; the guards put theirs back.

#include <sys/resource.h>

#include <cstdint>

#include "support/Sanitizers.h"

namespace vesk::test {

// Every file write beyond `bytes` fails with EFBIG from now on, as on a full disk; SIGXFSZ is
// ignored, so the failure reaches the writer instead of ending the process. Safe between fork and
// exec. False when the limit could not be lowered.
[[nodiscard]] bool LowerFileSizeLimit(std::uint64_t bytes) noexcept;
// The same in a child run by RunInChild; throws when the limit could not be lowered.
void LimitFileSize(std::uint64_t bytes);

// Every write beyond `bytes` bytes fails with EFBIG, as on a full disk, for as long as it lives.
// SIGXFSZ is ignored meanwhile, so the failure reaches the writer instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

// The bytes of address space the process holds now.
[[nodiscard]] std::uint64_t AddressSpaceInUse();

// The address space may grow by at most `room` bytes beyond what is in use now, for as long as
// it lives (or until Restore).
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t room);
    ~AddressSpaceLimit() { Restore(); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    void Restore();
    [[nodiscard]] bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

}  // namespace vesk::test
