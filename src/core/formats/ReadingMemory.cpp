/*
 * Passes the question to the format's unit; no unit, or one without a `readerBytes` function,
 * gives 0.
 */
#include "core/formats/ReadingMemory.h"

#include "core/formats/FormatTable.h"

namespace vesk {

std::uint64_t ReaderBytes(const std::filesystem::path& path, FileFormat format) {
    const FormatUnit* unit = UnitOf(format);
    return unit != nullptr && unit->readerBytes != nullptr ? unit->readerBytes(path) : 0;
}

}  // namespace vesk
