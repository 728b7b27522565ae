/*
 * Edits the calling thread's capability sets through raw capget and capset calls, lowering in the
 * constructor and raising in the destructor, so both must run on the same thread.
 */
#include "support/Permissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace vesk::test {

namespace {

using CapabilityData = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

// Bits 1 and 2, so the mask is 6; both lie below 32, hence in data[0].
constexpr std::uint32_t kPermissionOverrides =
    (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);

bool SetPermissionOverrides(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    CapabilityData data{};
    if (::syscall(SYS_capget, &header, data.data()) != 0) return false;
    if (on) {
        // Masked by the permitted set, because capset refuses an effective capability that is not
        // permitted.
        data[0].effective |= kPermissionOverrides & data[0].permitted;
    } else {
        data[0].effective &= ~kPermissionOverrides;
    }
    return ::syscall(SYS_capset, &header, data.data()) == 0;
}

}  // namespace

PermissionsBind::PermissionsBind() {
    if (::geteuid() != 0) {
        // lowered_ stays false, so the destructor changes nothing.
        ok_ = true;
        return;
    }
    lowered_ = SetPermissionOverrides(false);
    ok_ = lowered_;
}

PermissionsBind::~PermissionsBind() {
    if (lowered_) SetPermissionOverrides(true);
}

}  // namespace vesk::test
