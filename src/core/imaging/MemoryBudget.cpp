/*
 * Estimates the bytes an image needs, compares them with the machine's physical memory and words
 * the refusal. Amounts too large for 64 bits, and a memory size the system does not give, both
 * become the largest number, so sums never wrap round to a small value that would seem to fit.
 */
#include "core/imaging/MemoryBudget.h"

#include <array>
#include <charconv>
#include <limits>

#include <unistd.h>

#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"

namespace vesk {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

}  // namespace

std::uint64_t PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kUnknown;
    const auto count = static_cast<std::uint64_t>(pages);
    const auto size = static_cast<std::uint64_t>(pageSize);
    // Dividing first tests for overflow without performing the multiplication that could wrap.
    return count > kUnknown / size ? kUnknown : count * size;
}

std::uint64_t WorkingSetBytes(std::int64_t lines, std::int64_t columns, unsigned bytesPerPixel) {
    if (lines <= 0 || columns <= 0 || bytesPerPixel == 0) return 0;
    const auto l = static_cast<std::uint64_t>(lines);
    const auto c = static_cast<std::uint64_t>(columns);
    // The early return for zero counts above keeps this division valid.
    if (l > kUnknown / c) return kUnknown;
    const std::uint64_t pixels = l * c;
    if (pixels > kUnknown / bytesPerPixel) return kUnknown;
    return pixels * bytesPerPixel;
}

std::string ByteAmountText(std::uint64_t bytes) {
    std::string text;
    if (bytes < 1000) {
        AppendNumber(text, bytes);
        text.append(bytes == 1 ? " byte" : " bytes");
        return text;
    }
    static constexpr std::array<const char*, 6> kUnits{"KB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    double scale = 1000.0;
    // Stops at the largest unit that leaves at least 1: 1500000 passes 1000000 once and becomes
    // 1.5 MB. The bound on unit keeps the index inside kUnits.
    while (unit + 1 < kUnits.size() && static_cast<double>(bytes) >= scale * 1000.0) {
        scale *= 1000.0;
        ++unit;
    }
    double value = static_cast<double>(bytes) / scale;
    // 999.7 KB reads better as 1 MB than as 1000 KB.
    if (value >= 999.5 && unit + 1 < kUnits.size()) {
        value /= 1000.0;
        ++unit;
    }
    std::array<char, 32> digits{};
    // From 9.95 up, one decimal would round to 10.0, so whole numbers start there.
    const int decimals = value < 9.95 ? 1 : 0;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::fixed, decimals)
                         .ptr;
    std::string_view number(digits.data(), static_cast<std::size_t>(end - digits.data()));
    // Drops a bare zero decimal: 999700 bytes became 0.9997 MB above, prints as 1.0 and ends as 1
    // MB.
    if (number.size() > 2 && number.substr(number.size() - 2) == ".0") {
        number.remove_suffix(2);
    }
    text.append(number).append(" ").append(kUnits[unit]);
    return text;
}

std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns,
                                   unsigned bytesPerPixel, std::uint64_t memoryBytes) {
    const std::uint64_t needed = WorkingSetBytes(lines, columns, bytesPerPixel);
    // An unknown memory size is the largest number, so this holds for every image.
    if (needed <= memoryBytes) return {};
    std::string text = "An image of " + texts::SizeText(lines, columns);
    std::string need = ByteAmountText(needed);
    std::string have = ByteAmountText(memoryBytes);
    // For example, 70000000001 bytes needed against 70000000000 present both read 70 GB, so exact
    // counts are shown instead.
    if (need == have) {
        // Rounded alike, the two would read as if the image fitted.
        need.clear();
        have.clear();
        AppendNumber(need, needed);
        AppendNumber(have, memoryBytes);
        need.append(" bytes");
        have.append(" bytes");
    }
    text.append(" needs about ").append(need);
    text.append(" of memory; this machine has ").append(have).append(".");
    return text;
}

std::string CheckImageFitsInMemory(std::int64_t lines, std::int64_t columns,
                                   unsigned bytesPerPixel) {
    return CheckImageFitsInMemory(lines, columns, bytesPerPixel, PhysicalMemoryBytes());
}

}  // namespace vesk
