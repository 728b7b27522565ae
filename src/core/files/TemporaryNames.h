#pragma once
// The names of the temporaries beside an output, and the removal of those that a process killed
// outright (SIGKILL, a power cut) left behind.
//
// A temporary of "out.raw" is named ".out.raw.vesk-TTTTTTTT-PID-RRRRRRRRRRRRRRRR.tmp": hidden, so
// that a file dialog open on the folder does not show it; TTTTTTTT tells the machine and process
// space of its maker (a folder shared between machines holds temporaries of processes this one
// cannot see), PID the maker's process id, R a random tag. A later run writing into the folder
// removes the temporaries of exactly this pattern, of its own machine and process space, whose
// process is gone; it touches nothing else (names of other patterns, folders, links, temporaries
// of a live process or of another machine).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace vesk {

// The tag of this machine and process space: its host name, machine id and process-id space.
[[nodiscard]] std::uint32_t OwnMachineTag();

// The name of a temporary of the file `targetName` (a name without folder), made by `pid` on the
// machine tagged `machine`; `random` tells apart the temporaries of one process.
[[nodiscard]] std::string TemporaryName(std::string_view targetName, std::uint32_t machine,
                                        pid_t pid, std::uint64_t random);

struct TemporaryMaker {
    std::uint32_t machine = 0;
    pid_t pid = 0;
};

// Who made the temporary `name` (a name without folder); nothing when the name is not of the
// pattern.
[[nodiscard]] std::optional<TemporaryMaker> MakerOfTemporary(std::string_view name);

// Removes from `folder` the regular files of the temporaries' pattern that a process of this
// machine and process space made and that is gone. The number removed.
int RemoveStaleTemporaries(const std::filesystem::path& folder);

}  // namespace vesk
