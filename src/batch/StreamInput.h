#pragma once
// Inputs that can be read only once, from the front: the standard input ("-"), a named pipe, a
// process substitution (/dev/fd/63), a device such as /dev/zero. The readers look at a file's
// first bytes to know its format and then read it again from the start, so such an input is first
// copied into a temporary file, removed when the run ends, whatever the outcome.
//
// The copy follows the rules of a regular file of the input's name, and holds no more than the
// reader of that file would look at: a raw image its size (--size or the descriptor beside the
// input) and no byte more, a file in an image format no more than an image of the size its header
// gives can take in any such file, and a stream that is refused (a name that claims a format the
// bytes are not, a format VESK does not read, a raw image without a size) only its first bytes,
// from which the reader gives the very refusal that a regular file of that name gets.

#include <cstdint>
#include <optional>
#include <string>

#include "batch/BatchOptions.h"
#include "core/files/TemporaryRegistry.h"
#include "core/formats/FileFormat.h"

namespace vesk::batch {

// True for "-" and for an existing file that is neither a regular file nor a folder.
[[nodiscard]] bool IsStreamInput(const std::string& input);

// What a file may hold beside its pixels: headers, palette, metadata.
inline constexpr std::uint64_t kStreamMetadataBytes = std::uint64_t{1} << 20;

// The most bytes that a file of `format` (an image format) holding an image of lines x columns
// may take: every way of storing the pixels that its reader reads, left uncompressed, with each
// line's own bytes, and a megabyte of headers and metadata.
[[nodiscard]] std::uint64_t MostFileBytes(FileFormat format, std::int64_t lines,
                                          std::int64_t columns);

class StreamCopy {
public:
    StreamCopy() = default;
    ~StreamCopy();
    StreamCopy(StreamCopy&& other) noexcept;
    StreamCopy& operator=(StreamCopy&& other) noexcept;
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;

    // Copies `input` into a temporary file whose name ends in the input's own extension (none
    // for the standard input, whose content alone decides), so that the readers apply the rule
    // of the input's name; a raw input's descriptor goes beside it. `size` is the size of a raw
    // image given on the command line, `rawSampleBytes` the bytes of each of its samples (2 for
    // --depth 16). Empty on success, else the reason, naming the input.
    [[nodiscard]] std::string make(const std::string& input, const std::optional<GivenSize>& size,
                                   unsigned rawSampleBytes = 1);

    [[nodiscard]] const std::string& path() const { return path_; }
    // The copy holds bytes of no format VESK knows.
    [[nodiscard]] bool raw() const { return raw_; }
    // What the user is told about an input that was copied: a raw stream that goes on past its
    // size, of which the rest is not read. Names the input; empty when there is nothing to say.
    [[nodiscard]] const std::string& note() const { return note_; }
    // Why the input is refused, when that was found while it was copied (a file in an image
    // format that goes on past what an image of its header's size can take, or whose image does
    // not fit in the memory): its job fails with it, as the reader's refusal of a file would.
    [[nodiscard]] const std::string& refusal() const { return refusal_; }

private:
    [[nodiscard]] std::string createCopy(const std::string& name, const std::string& suffix);
    [[nodiscard]] std::string copyDescriptor(const std::string& input);
    void remove();

    std::string path_;
    std::string descriptor_;
    // The copies are removed by an interruption, too (InterruptCleanup.h).
    RegisteredTemporary pathEntry_;
    RegisteredTemporary descriptorEntry_;
    std::string note_;
    std::string refusal_;
    bool raw_ = false;
};

// "the standard input" for "-", the name itself otherwise.
[[nodiscard]] std::string StreamName(const std::string& input);

}  // namespace vesk::batch
