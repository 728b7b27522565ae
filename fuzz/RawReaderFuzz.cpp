// A raw image and its descriptor, both from the fuzzer: the input is the descriptor's text up to
// the first 0 byte, then the raw file's bytes. The size goes through the same steps as in the
// open command (descriptor file beside the raw file, size check, read); images above a small cap
// are only checked, not read, so that a run stays fast. The same file is then read as samples of
// two bytes, in each byte order, whole and a band of lines at a time.

#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ImageLoading.h"
#include "core/formats/RawImage.h"

namespace {

constexpr std::uint64_t kLargestPixelCount = std::uint64_t{1} << 20;

// The sample at `index` of a file of two-byte samples: 0 past the file's end, and for a last
// sample the file holds only one byte of.
std::uint16_t SampleOf(std::span<const std::uint8_t> bytes, std::size_t index, bool bigEndian) {
    if (2 * index + 1 >= bytes.size()) return 0;
    const unsigned first = bytes[2 * index], second = bytes[2 * index + 1];
    return static_cast<std::uint16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
}

void CheckDeepRead(const std::filesystem::path& rawPath, std::span<const std::uint8_t> rawBytes,
                   std::int32_t lines, std::int32_t columns, bool bigEndian) {
    const vesk::LoadedImage loaded =
        vesk::LoadDeepRawImage(rawPath, lines, columns, vesk::kProgramBytesPerPixel, bigEndian);
    VESK_FUZZ_CHECK(loaded.deep() && !loaded.image);
    VESK_FUZZ_CHECK(loaded.reason.empty());
    const vesk::DeepRaster& image = *loaded.deepImage;
    VESK_FUZZ_CHECK(image.lines() == lines && image.columns() == columns);
    const std::span<const std::uint16_t> cells = image.cells();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        VESK_FUZZ_CHECK(cells[i] == SampleOf(rawBytes, i, bigEndian));
    }

    // Line by line, in bands of up to three lines, the same samples.
    vesk::LineSourceResult opened = vesk::OpenDeepRawLines(rawPath, columns, lines, bigEndian);
    VESK_FUZZ_CHECK(opened.deepSource != nullptr && opened.source == nullptr);
    std::vector<std::uint16_t> band(static_cast<std::size_t>(columns) * 3);
    for (std::int32_t first = 0; first < lines; first += 3) {
        const std::int32_t end = std::min(lines, first + 3);
        const std::span<std::uint16_t> into(band.data(),
                                            static_cast<std::size_t>(end - first) * columns);
        VESK_FUZZ_CHECK(opened.deepSource->readLines(first, end, into));
        VESK_FUZZ_CHECK(std::equal(into.begin(), into.end(),
                                   cells.begin() + static_cast<std::ptrdiff_t>(first) * columns));
    }
    VESK_FUZZ_CHECK(opened.deepSource->unchanged());
}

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

    for (const bool bigEndian : {false, true})
        CheckDeepRead(rawPath, rawBytes, lines, columns, bigEndian);
    return 0;
}
