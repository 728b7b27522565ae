// A raw image and its descriptor, both from the fuzzer: the input is the descriptor's text up to
// the first 0 byte, then the raw file's bytes. The size goes through the same steps as in the
// open command (descriptor file beside the raw file, size check, read); images above a small cap
// are only checked, not read, so that a run stays fast.

#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ImageLoading.h"
#include "core/formats/RawImage.h"

namespace {

constexpr std::uint64_t kLargestPixelCount = std::uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto split = std::find(input.begin(), input.end(), std::uint8_t{0});
    const std::span<const std::uint8_t> descriptorBytes(input.begin(), split);
    const std::span<const std::uint8_t> rawBytes =
        split == input.end() ? std::span<const std::uint8_t>{}
                             : std::span<const std::uint8_t>(split + 1, input.end());

    const std::filesystem::path rawPath = vesk::fuzz::ScratchFolder() / "image.raw";
    const std::filesystem::path descriptorPath = vesk::DescriptorNameForOpen(rawPath.string());
    VESK_FUZZ_CHECK(descriptorPath == vesk::fuzz::ScratchFolder() / "image.txt");
    vesk::fuzz::WriteScratchFile(rawPath, rawBytes);
    vesk::fuzz::WriteScratchFile(descriptorPath, descriptorBytes);

    const vesk::DescriptorResult descriptor = vesk::ReadDescriptor(descriptorPath);
    if (descriptor.status != vesk::DescriptorStatus::Read) {
        VESK_FUZZ_CHECK(descriptor.status != vesk::DescriptorStatus::Missing);
        VESK_FUZZ_CHECK(vesk::fuzz::Mentions(descriptor.reason, descriptorPath.string()));
        return 0;
    }

    const std::int32_t lines = descriptor.lines;
    const std::int32_t columns = descriptor.columns;
    const std::string sizeProblem =
        vesk::CheckImageSize(lines, columns, vesk::kProgramBytesPerPixel);
    if (lines <= 0 || columns <= 0) VESK_FUZZ_CHECK(!sizeProblem.empty());

    if (!sizeProblem.empty()) {
        // A size refused up front allocates nothing and names the file.
        const vesk::LoadedImage refused =
            vesk::LoadRawImage(rawPath, lines, columns, vesk::kProgramBytesPerPixel);
        VESK_FUZZ_CHECK(!refused);
        VESK_FUZZ_CHECK(vesk::fuzz::Mentions(refused.reason, rawPath.string()));
        return 0;
    }
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(lines) * static_cast<std::uint64_t>(columns);
    if (pixels > kLargestPixelCount) return 0;

    const vesk::LoadedImage loaded =
        vesk::LoadRawImage(rawPath, lines, columns, vesk::kProgramBytesPerPixel);
    VESK_FUZZ_CHECK(loaded);
    VESK_FUZZ_CHECK(loaded.reason.empty());
    VESK_FUZZ_CHECK(!loaded.rgbRefusal);
    const vesk::GreyRaster& image = *loaded.image;
    VESK_FUZZ_CHECK(image.lines() == lines);
    VESK_FUZZ_CHECK(image.columns() == columns);

    // The file's bytes in order, top line first; what the file lacks stays black; what it has
    // beyond the size is ignored.
    const std::span<const std::uint8_t> cells = image.cells();
    const std::size_t fromFile = std::min<std::size_t>(cells.size(), rawBytes.size());
    VESK_FUZZ_CHECK(fromFile == 0 || std::memcmp(cells.data(), rawBytes.data(), fromFile) == 0);
    VESK_FUZZ_CHECK(std::all_of(cells.begin() + static_cast<std::ptrdiff_t>(fromFile), cells.end(),
                                [](std::uint8_t cell) { return cell == 0; }));
    return 0;
}
