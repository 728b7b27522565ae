// Writes the sample images into a folder (the repository's samples/ by default):
//   gradient-rings.raw + gradient-rings.txt  256 lines x 320 columns, raw with its descriptor
//   shapes.bmp                               200 lines x 300 columns, 8-bit bitmap
// Each has gradients, sharp edges, noise, a dark and a bright region, so that every mode of the
// treatment changes it visibly. The output is the same on every run and every machine: the noise
// comes from a fixed-seed generator written here, and nothing uses the floating-point functions
// of the maths library (only the square root, which is exactly rounded everywhere).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/formats/RawImage.h"
#include "core/formats/bmp/Bmp.h"
#include "core/images/Raster.h"

namespace {

namespace fs = std::filesystem;

// splitmix64: small, fast and the same everywhere.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // -amplitude..amplitude
    int around(int amplitude) {
        return static_cast<int>(next() % static_cast<std::uint64_t>(2 * amplitude + 1)) - amplitude;
    }

private:
    std::uint64_t state_;
};

std::uint8_t Clamp(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

bool Inside(int value, int low, int high) { return value >= low && value <= high; }

// 0..half and back, period 2 x half, of a distance in quarter pixels.
int Triangle(double distance, int half) {
    const int phase = static_cast<int>(distance * 4.0) % (2 * half);
    return phase < half ? phase : 2 * half - phase;
}

// Its tones fill only about 30..220, so even the linear stretch, which maps the smallest sum to 0
// and the largest to 255, changes it visibly.
vesk::GreyRaster GradientRings() {
    constexpr int kLines = 256;
    constexpr int kColumns = 320;
    std::optional<vesk::GreyRaster> image = vesk::AllocGreyRaster(kColumns, kLines);
    if (!image) std::abort();
    Noise noise(0x5EEDF00DULL);
    for (int y = 0; y < kLines; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            int value = 62 + 110 * x / (kColumns - 1);  // left to right, 62..172
            const double dx = x - 175;
            const double dy = y - 118;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r < 105.0) value += Triangle(r, 48) / 2 - 12;  // soft rings, +-12
            if (Inside(y, 16, 95) && Inside(x, 14, 109)) {
                // A dark corner with a faint checker: almost invisible before the treatment.
                value = 38 + ((x / 8 + y / 8) % 2) * 8 + Triangle(r, 16) / 4;
            }
            if (Inside(y, 172, 241) && Inside(x, 204, 305)) {
                // A bright block with faint stripes.
                value = 192 + ((y / 5) % 2) * 8 + (x - 204) / 10;
            }
            if (std::abs(x - 2 * y + 60) <= 1 && y < 150) value = 34;     // a dark diagonal edge
            if (Inside(x, 130, 131) && Inside(y, 140, 250)) value = 214;  // a bright vertical edge
            value += noise.around(5);
            image->at(x, y) = Clamp(value);
        }
    }
    return std::move(*image);
}

vesk::GreyRaster Shapes() {
    constexpr int kLines = 200;
    constexpr int kColumns = 300;
    std::optional<vesk::GreyRaster> image = vesk::AllocGreyRaster(kColumns, kLines);
    if (!image) std::abort();
    Noise noise(0xB17A5EEDULL);
    for (int y = 0; y < kLines; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            int value = 50 + 80 * y / (kLines - 1) + 70 * x / (kColumns - 1);  // diagonal, 50..200
            const double dx = x - 78;
            const double dy = y - 98;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r <= 52.0) value = 12 + (x - 26) / 3;                         // a dark disc
            if (r <= 16.0) value = 196;                                       // with a bright core
            if (Inside(y, 26, 92) && Inside(x, 168, 284)) value = 236;        // a bright rectangle
            if (Inside(y, 46, 72) && Inside(x, 198, 236)) value = 18;         // with a dark window
            if (Inside(y, 112, 190) && std::abs(x - 160) <= (y - 112) / 2) {  // a graded triangle
                value = 90 + (y - 112) + ((x + y) % 3) * 4;
            }
            if (Inside(y, 140, 192) && Inside(x, 206, 292)) {  // a grid of thin lines
                value = (x % 9 == 0 || y % 9 == 0) ? 250 : 40;
            }
            value += noise.around(4);
            const std::uint64_t speck = noise.next() % 400;  // salt and pepper
            if (speck == 0) value = 0;
            if (speck == 1) value = 255;
            image->at(x, y) = Clamp(value);
        }
    }
    return std::move(*image);
}

bool Report(const vesk::WriteOutcome& outcome) {
    if (!outcome) std::fprintf(stderr, "vesk_make_samples: %s\n", outcome.reason.c_str());
    return outcome.ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fputs("Usage: vesk_make_samples [FOLDER]\n", stderr);
        return 2;
    }
    const fs::path folder = argc == 2 ? fs::path(argv[1]) : fs::path("samples");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "vesk_make_samples: cannot make the folder %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return 1;
    }
    const vesk::GreyRaster rings = GradientRings();
    const vesk::GreyRaster shapes = Shapes();
    const bool written =
        Report(vesk::WriteRawWithDescriptor(folder / "gradient-rings.raw",
                                            folder / "gradient-rings.txt", &rings, rings.lines(),
                                            rings.columns())) &&
        Report(vesk::WriteBmp(folder / "shapes.bmp", &shapes, shapes.columns(), shapes.lines()));
    return written ? 0 : 1;
}
