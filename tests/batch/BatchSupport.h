#pragma once
// Helpers of the vesk-batch tests: the program run as a child process with its output captured,
// and the images it takes and gives written and read back.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

namespace vesk::batchtest {

using test::ChildOptions;
using test::ChildResult;
using test::ReadWhole;
using test::RunningAsRoot;
using test::RunProgram;
using test::TempFolder;
using test::WriteWhole;

// The line a usage error ends with, after its one line saying what is wrong.
inline const std::string kTryHelp = "Try 'vesk-batch --help' for more information.\n";

// vesk-batch itself.
[[nodiscard]] ChildResult RunBatch(const std::vector<std::string>& arguments,
                                   const ChildOptions& options = {});

using Pixels = std::vector<std::uint8_t>;

// A raw image file, and its descriptor beside it (the name's extension replaced by ".txt")
// unless `descriptor` is empty.
void WriteRaw(const std::string& rawPath, const Pixels& pixels, std::string_view descriptor);
// An 8-bit bitmap of the pixels (top line first).
void WriteBitmap(const std::string& path, std::int32_t lines, std::int32_t columns,
                 const Pixels& pixels);
// A plain (text) PGM file of the pixels, maximum 255: a file VESK reads only whole, so that what
// it gives is the reference of the image held whole.
void WritePlainPgm(const std::string& path, std::int32_t lines, std::int32_t columns,
                   const Pixels& pixels);
// A 24-bit bitmap of `lines` x `columns` grey pixels.
void WriteColourBitmap(const std::string& path, std::int32_t lines, std::int32_t columns);

// The pixels of an output image: a bitmap read back, or a raw file's bytes. Empty (with a test
// failure) when the file is no 8-bit bitmap with the grey palette; throws when it cannot be read.
struct ReadBack {
    std::int32_t lines = 0;
    std::int32_t columns = 0;
    Pixels pixels;
};
[[nodiscard]] ReadBack ReadBitmap(const std::string& path);

// The five-line descriptor of a saved raw image.
[[nodiscard]] std::string SavedDescriptor(std::int32_t lines, std::int32_t columns);

// `count` pixels; pixel i is (i * step + offset) mod 256.
[[nodiscard]] Pixels Ramp(std::size_t count, unsigned step = 1, unsigned offset = 0);

// The names of the entries of a folder, sorted.
[[nodiscard]] std::vector<std::string> NamesIn(const std::filesystem::path& folder);

// Runs `script` with /bin/sh, $VESK_BATCH naming vesk-batch and the test's folder as the working
// folder; the script is stopped after a minute, so that a pipe that never ends fails the test
// instead of holding it.
[[nodiscard]] ChildResult RunShell(const std::filesystem::path& folder, const std::string& script,
                                   const ChildOptions& options = {});

// Lines of a text; the last one counts even without a line end.
[[nodiscard]] std::size_t LineCountOf(std::string_view text);

}  // namespace vesk::batchtest
