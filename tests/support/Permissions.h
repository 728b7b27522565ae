#pragma once
// File permissions that bind whoever runs the tests. Root reads and writes past them, so a test
// of an unreadable file or a folder that takes no file needs them to bind for root too: in a
// forked child by giving up root (DropRoot in ChildProcess.h), or, where the test cannot fork (a
// window test, whose event loop and thread pool would not follow into the child), in its own
// thread with PermissionsBind.

namespace vesk::test {

// File permissions bind while it lives, whoever runs the tests: for root, the two capabilities
// that let it read and write past them are taken out of this thread's effective set and put back
// afterwards (they stay permitted). ok() is false where that cannot be done.
class PermissionsBind {
public:
    PermissionsBind();
    ~PermissionsBind();
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool lowered_ = false;
};

}  // namespace vesk::test
