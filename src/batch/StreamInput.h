#pragma once
// Inputs that can be read only once, from the front: the standard input ("-"), a named pipe, a
// process substitution (/dev/fd/63). The readers look at a file's first bytes to know its format
// and then read it again from the start, so such an input is first copied whole into a
// temporary file, removed when the run ends.

#include <optional>
#include <string>

#include "core/imaging/TemporaryRegistry.h"

namespace vesk::batch {

// True for "-" and for an existing file that is neither a regular file nor a folder.
[[nodiscard]] bool IsStreamInput(const std::string& input);

class StreamCopy {
public:
    StreamCopy() = default;
    ~StreamCopy();
    StreamCopy(StreamCopy&& other) noexcept;
    StreamCopy& operator=(StreamCopy&& other) noexcept;
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;

    // Copies `input` into a temporary file. The copy's name ends in ".raw" when the input is a
    // raw image (its name ends so, or the standard input's bytes match no format VESK knows), so
    // that the readers take it as raw; otherwise the extension of its format. Empty on success,
    // else the reason, naming the input.
    [[nodiscard]] std::string make(const std::string& input);

    [[nodiscard]] const std::string& path() const { return path_; }
    // The copy holds bytes of no format VESK knows.
    [[nodiscard]] bool raw() const { return raw_; }

private:
    [[nodiscard]] std::string copyDescriptor(const std::string& input);
    void remove();

    std::string path_;
    std::string descriptor_;
    // The copies are removed by an interruption, too (InterruptCleanup.h).
    RegisteredTemporary pathEntry_;
    RegisteredTemporary descriptorEntry_;
    bool raw_ = false;
};

// "the standard input" for "-", the name itself otherwise.
[[nodiscard]] std::string StreamName(const std::string& input);

}  // namespace vesk::batch
