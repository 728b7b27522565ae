#pragma once
// Run-length coded 8-bit bitmap pixels (compression 1). The data is a sequence of byte pairs: a
// count above 0 repeats the value that follows; a count of 0 is an escape: 0 ends the line,
// 1 ends the bitmap, 2 moves right and up by the two bytes that follow (a delta), and 3..255
// give that many values as they are, padded to an even number of bytes.
//
// Lines are the file's, bottom line first, each up to the width rounded up to 4 pixels: some
// writers code every line to that padded length, and the pixels in the padding are dropped.
// Pixels that a delta skips, or that an early end of the bitmap leaves, keep the tone of value 0.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/formats/bmp/BmpHeader.h"
#include "core/images/Raster.h"

namespace vesk::detail {

// Gives up to `size` bytes of the data into `buffer`: the count given, 0 once the data ended.
using ByteReader = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;

struct RunLengthOutcome {
    bool ok = true;
    // Why not: "a run in the run-length data passes the end of its line at byte N", ...
    std::string reason;
    // The data ended before the image was whole: the caller may know a better reason (a read
    // error) than the end of the data.
    bool dataEnded = false;
};

// Decodes into `image` (the bitmap's width and lines, the top line first), whose every pixel must
// already hold tones[0]; each value is written as its tone. `dataStart` is where the data begins
// in the file, for the reasons. A run or a delta that passes the padded end of its line or the
// last line is refused, and nothing is written outside the image. Data that ends without the
// end-of-bitmap mark is accepted when the last line was reached.
[[nodiscard]] RunLengthOutcome DecodeRunLength8(const ByteReader& read, const ToneTable& tones,
                                                std::uint64_t dataStart, GreyRaster& image);

}  // namespace vesk::detail
