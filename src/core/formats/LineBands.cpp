/*
 * Walks an image from its top line to its last in bands of whole lines, reusing one buffer
 * throughout. The band's height fixes the buffer's size, and each band is read into it and handed
 * to the callback, which must use or copy the bytes before it returns. Copying is the same walk
 * with a sink behind the callback. The first failure ends the walk, with the earlier bands already
 * handed on.
 */
#include "core/formats/LineBands.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vesk {

namespace {

// Large enough that a read costs little beside its bytes, small enough to stay in the cache.
constexpr std::int64_t kReadBandBytes = std::int64_t{1} << 20;

}  // namespace

std::int32_t ReadBandLines(std::int32_t columns, std::int32_t lines) {
    // 4000 columns give 1048576 / 4000 = 262 lines; 2000000 columns give 0, which the clamp raises
    // to 1.
    const std::int64_t bySize = kReadBandBytes / std::max<std::int64_t>(columns, 1);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(bySize, 1, std::max<std::int64_t>(lines, 1)));
}

std::uint64_t ReadBandBytes(std::int32_t columns, std::int32_t lines) {
    return static_cast<std::uint64_t>(ReadBandLines(columns, lines)) *
           static_cast<std::uint64_t>(std::max(columns, 0));
}

std::string ReadEveryLine(LineSource& source, const BandTaker& each) {
    const std::int32_t columns = source.columns();
    const std::int32_t lines = source.lines();
    if (columns <= 0 || lines <= 0) return {};
    const std::int32_t band = ReadBandLines(columns, lines);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(ReadBandBytes(columns, lines)));
    for (std::int32_t first = 0; first < lines;) {
        // The sum is taken in 64 bits because first + band can pass the 32-bit limit. The last
        // band may be shorter: 600 lines in bands of 262 end at 262, 524 and 600.
        const std::int32_t end =
            static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{first} + band, lines));
        const std::span<std::uint8_t> into(buffer.data(), static_cast<std::size_t>(end - first) *
                                                              static_cast<std::size_t>(columns));
        if (!source.readLines(first, end, into)) {
            std::string problem = source.problem();
            // An empty string means success to the caller, so a failure without a reason must be
            // given one.
            return problem.empty() ? std::string("a read failed") : problem;
        }
        if (std::string problem = each(first, into); !problem.empty()) return problem;
        first = end;
    }
    return {};
}

std::string CopyLines(LineSource& source, LineSink& sink) {
    const auto columns = static_cast<std::size_t>(std::max(source.columns(), 0));
    return ReadEveryLine(
        source,
        [&sink, columns](std::int32_t first, std::span<const std::uint8_t> band) -> std::string {
            // The division relies on columns being above 0: ReadEveryLine returns before its first
            // callback when the image is empty.
            const auto count = static_cast<std::int32_t>(band.size() / columns);
            if (sink.writeLines(first, first + count, band)) return {};
            std::string problem = sink.problem();
            return problem.empty() ? std::string("a write failed") : problem;
        });
}

}  // namespace vesk
