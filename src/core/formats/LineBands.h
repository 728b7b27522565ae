#pragma once
// One read of every line of a line source (LineFiles.h), a band of about a megabyte at a time:
// what the tones, the histogram and a copy into another format need, in a memory that does not
// grow with the image.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/formats/LineFiles.h"

namespace vesk {

// The lines of one band of a read of an image `columns` wide and `lines` high (both above 0):
// about a megabyte of them, at least one, never more than the image has.
[[nodiscard]] std::int32_t ReadBandLines(std::int32_t columns, std::int32_t lines);
// The bytes of that band's buffer: all the memory a read of every line takes.
[[nodiscard]] std::uint64_t ReadBandBytes(std::int32_t columns, std::int32_t lines);

// Gives every line of `source` to `each`, top line first, a band of whole lines at a time.
// Empty when every line was read and taken, else the reason: the source's (naming its file), or
// the one `each` gives back when it refuses a band.
using BandTaker = std::function<std::string(std::int32_t first, std::span<const std::uint8_t>)>;
[[nodiscard]] std::string ReadEveryLine(LineSource& source, const BandTaker& each);

// Copies every line of `source` into `sink`, which takes lines of the same size. Empty on
// success, else the reason of the source or the sink, naming its file.
[[nodiscard]] std::string CopyLines(LineSource& source, LineSink& sink);

}  // namespace vesk
