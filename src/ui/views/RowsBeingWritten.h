#pragma once
// The image windows show the rows of the image they were handed, not a copy (ToBitmap), and the
// treatment writes its result into the rows the result window may be showing, on several threads.
// A paint or a pointer readout in the middle of that would show, and race with, half-written rows.
// A writer marks the rows for as long as it writes them; a window whose bitmap lies over marked
// rows paints its background and reads no pixel from them, and when the mark goes every such
// window forgets what it derived from the old rows and is painted again.
//
// Marks are made, tested and let go on the user-interface thread only.

#include <cstddef>
#include <cstdint>

#include "core/images/Raster.h"

namespace vesk::ui {

class RowsBeingWritten {
public:
    // Marks the rows of `rows` (nothing for an empty raster). Takes no memory and never fails.
    explicit RowsBeingWritten(const vesk::GreyRaster& rows) noexcept;
    ~RowsBeingWritten();
    RowsBeingWritten(const RowsBeingWritten&) = delete;
    RowsBeingWritten& operator=(const RowsBeingWritten&) = delete;
    RowsBeingWritten(RowsBeingWritten&&) = delete;
    RowsBeingWritten& operator=(RowsBeingWritten&&) = delete;

    // Whether any of the `count` bytes from `bytes` on is being written now.
    [[nodiscard]] static bool Covers(const std::uint8_t* bytes, std::size_t count) noexcept;

private:
    const std::uint8_t* begin_;
    const std::uint8_t* end_;
    RowsBeingWritten* next_;  // the marks made before this one
};

// Whether the `count` bytes from `bytes` on share a byte with [begin, end). The blocks may be
// unrelated: the addresses are ordered as std::less orders them.
[[nodiscard]] bool BytesOverlap(const std::uint8_t* bytes, std::size_t count,
                                const std::uint8_t* begin, const std::uint8_t* end) noexcept;

}  // namespace vesk::ui
