#pragma once
// What the programs do when they are told to stop: SIGINT (Ctrl+C), SIGTERM (`timeout`, a
// cluster's time limit) and SIGHUP (a closed terminal) remove every temporary file the process
// made (TemporaryRegistry.h) and then end the process by the same signal, so that its parent sees
// the status it expects (128 + the signal's number). Files already in place are left as they are:
// a raw image and its descriptor are renamed inside one hold, so the signal finds both old or
// both new.
//
// SIGXFSZ (a write beyond `ulimit -f`) is ignored: the write then fails with EFBIG, and the save
// fails as on a full disk, with its message and without its temporary, instead of the process
// ending with the temporary left behind.

namespace vesk {

// Installs the handlers; signals the parent ignored (`nohup`) stay ignored. Call once, before any
// thread starts.
void InstallInterruptCleanup() noexcept;

}  // namespace vesk
