#pragma once

namespace vesk::test {

// Starts every thread of Qt's global pool and keeps them while it lives. Qt paints with their
// help, and no thread can start under a low address-space limit (its stack alone is 8 MB): the
// painter would then wait for it forever. Made before such a limit is lowered.
class WarmThreadPool {
public:
    WarmThreadPool();
    ~WarmThreadPool();
    WarmThreadPool(const WarmThreadPool&) = delete;
    WarmThreadPool& operator=(const WarmThreadPool&) = delete;

private:
    int expiry_ = 0;
};

}  // namespace vesk::test
