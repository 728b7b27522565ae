#include "core/common/Processors.h"
#include "core/treatment/Treatment.h"

namespace vesk {

TreatmentThreads ThreadsForImage(std::int64_t columns, std::int64_t lines, unsigned processors) {
    const std::uint64_t pixels = columns > 0 && lines > 0 ? static_cast<std::uint64_t>(columns) *
                                                                static_cast<std::uint64_t>(lines)
                                                          : 0;
    return {ThreadsForPixels(pixels, processors), 0};
}

}  // namespace vesk
