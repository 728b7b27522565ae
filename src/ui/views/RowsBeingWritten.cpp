#include "ui/views/RowsBeingWritten.h"

#include <functional>

#include "ui/views/ImageWindowBase.h"

namespace vesk::ui {
namespace {

// The marks held now, newest first, linked through the marks themselves so that making one
// cannot fail.
RowsBeingWritten* newestMark = nullptr;

}  // namespace

bool BytesOverlap(const std::uint8_t* bytes, std::size_t count, const std::uint8_t* begin,
                  const std::uint8_t* end) noexcept {
    const std::less<const std::uint8_t*> before;
    return before(bytes, end) && before(begin, bytes + count);
}

RowsBeingWritten::RowsBeingWritten(const vesk::GreyRaster& rows) noexcept
    : begin_(rows.data()), end_(rows.data() + rows.cellCount()), next_(newestMark) {
    newestMark = this;
}

RowsBeingWritten::~RowsBeingWritten() {
    for (RowsBeingWritten** link = &newestMark; *link != nullptr; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
    // The windows over these rows drew nothing from them meanwhile, and what they derived from
    // them before is out of date.
    if (begin_ != end_) ImageWindowBase::RowsWritten(begin_, end_);
}

bool RowsBeingWritten::Covers(const std::uint8_t* bytes, std::size_t count) noexcept {
    for (const RowsBeingWritten* mark = newestMark; mark != nullptr; mark = mark->next_) {
        if (BytesOverlap(bytes, count, mark->begin_, mark->end_)) return true;
    }
    return false;
}

}  // namespace vesk::ui
