/*
 * Computes neighbour sums of an image and stretches them to 8-bit tones directly from the rules,
 * as a yardstick for faster code. A caller first fills a sum raster from an image, then passes it
 * to the stretch, which finds the extremes, counts the inner sums, walks to the two cuts and maps
 * every pixel. The sum rule is shared by both pixel depths through one template. Nothing is kept
 * between calls, and output rasters must already have the size of their input, since nothing here
 * resizes them.
 */
#include "ReferenceTreatment.h"

#include <cmath>
#include <limits>
#include <map>

namespace vesk::test {
namespace {

// Outside the image the centre stands in for the missing neighbour, so border sums keep their full
// weight: a single pixel of 10 gives 50 with four neighbours and 90 with eight.
template <typename Pixel>
int Neighbour(const Raster<Pixel>& image, std::int32_t line, std::int32_t column, int centre) {
    if (line < 0 || column < 0 || line >= image.lines() || column >= image.columns()) return centre;
    return image.at(column, line);
}

// The product is formed in extended precision, rounded once to double, then truncated: 1000 pixels
// at 2.5 percent give 25. A NaN percentage counts as 0.
std::int64_t Threshold(std::int64_t pixels, double percent) {
    long double product = static_cast<long double>(pixels);
    product = product * static_cast<long double>(0.01);
    product = product * static_cast<long double>(percent);
    const double rounded = static_cast<double>(product);
    if (std::isnan(rounded)) return 0;
    const double truncated = std::trunc(rounded);
    // Converting a double outside the 64-bit range is undefined, so absurd percentages and
    // infinities are clamped before the cast.
    if (truncated >= std::ldexp(1.0, 63)) return std::numeric_limits<std::int64_t>::max();
    if (truncated < -std::ldexp(1.0, 63)) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(truncated);
}

std::int32_t Narrowed(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

template <typename Pixel>
void SumsOf(const Raster<Pixel>& image, std::int32_t vicinity, SumRaster& sums) {
    const bool eight = vicinity == 8;
    for (std::int32_t i = 0; i < image.lines(); ++i) {
        for (std::int32_t j = 0; j < image.columns(); ++j) {
            const int centre = image.at(j, i);
            int sum = centre;
            sum += Neighbour(image, i - 1, j, centre);
            sum += Neighbour(image, i + 1, j, centre);
            sum += Neighbour(image, i, j - 1, centre);
            sum += Neighbour(image, i, j + 1, centre);
            if (eight) {
                sum += Neighbour(image, i - 1, j - 1, centre);
                sum += Neighbour(image, i - 1, j + 1, centre);
                sum += Neighbour(image, i + 1, j - 1, centre);
                sum += Neighbour(image, i + 1, j + 1, centre);
            }
            sums.at(j, i) = sum;
        }
    }
}

}  // namespace

void ReferenceSums(const GreyRaster& image, std::int32_t vicinity, SumRaster& sums) {
    SumsOf(image, vicinity, sums);
}

void ReferenceSums(const DeepRaster& image, std::int32_t vicinity, SumRaster& sums) {
    SumsOf(image, vicinity, sums);
}

StretchReport ReferenceStretch(const SumRaster& sums, const StretchParameters& parameters,
                               GreyRaster& stretched, SumRange sumRange) {
    const std::int32_t lines = sums.lines();
    const std::int32_t columns = sums.columns();
    StretchReport report;

    // The scan can only lower this start, so it has to lie above every possible sum; 8-bit sums
    // reach at most 9 x 255 = 2295.
    std::int64_t smallest = sumRange.smallestStart;
    std::int64_t largest = 0;
    for (std::int32_t i = 0; i < lines; ++i) {
        for (std::int32_t j = 0; j < columns; ++j) {
            if (sums.at(j, i) < smallest) smallest = sums.at(j, i);
            if (sums.at(j, i) > largest) largest = sums.at(j, i);
        }
    }
    report.smallest = static_cast<std::int32_t>(smallest);
    report.largest = static_cast<std::int32_t>(largest);

    // Only the sums of the range have a counter.
    std::map<std::int64_t, std::int64_t> histogram;
    std::int64_t counted = 0;
    // Border pixels take part in the extremes but not in the histogram, so an image with fewer
    // than three lines or columns counts nothing.
    for (std::int32_t i = 1; i <= lines - 2; ++i) {
        for (std::int32_t j = 1; j <= columns - 2; ++j) {
            const std::int32_t s = sums.at(j, i);
            if (s >= 0 && s <= sumRange.largestCounted) {
                ++histogram[s];
                ++counted;
            }
        }
    }
    const auto counter = [&](std::int64_t v) {
        const auto found = histogram.find(v);
        return found == histogram.end() ? std::int64_t{0} : found->second;
    };

    const int mode = static_cast<int>(parameters.saturationMode);
    // Any other mode value, the unknown 3 included, gets the plain linear stretch.
    const bool saturation = mode == 1 || mode == 2;
    std::int64_t low = 0;
    std::int64_t high = 0;
    if (saturation) {
        // The thresholds are shares of all pixels, although only inner ones are counted: a 4 x 7
        // image at 50 percent needs more than 14 but has 10 counted.
        const std::int64_t pixels = static_cast<std::int64_t>(lines) * columns;
        const std::int64_t lowThreshold =
            Threshold(pixels, mode == 1 ? parameters.globPerc : parameters.leftPerc);
        const std::int64_t highThreshold =
            Threshold(pixels, mode == 1 ? parameters.globPerc : parameters.rightPerc);
        report.lowThreshold = lowThreshold;
        report.highThreshold = highThreshold;

        bool found = false;
        std::int64_t total = 0;
        for (std::int64_t v = smallest; v <= largest && !found; ++v) {
            total += counter(v);
            // The total must exceed the threshold, not just reach it. With 3 pixels at sum 50, 5
            // at 60 and a threshold of 3, the walk passes 50 and sets the cut to 59.
            if (total > lowThreshold) {
                low = v - 1;
                found = true;
            }
        }
        // A threshold that is never exceeded puts the cut at the far extreme; with no counted
        // pixel it stays at the near one.
        if (!found) low = counted > 0 ? largest : smallest;

        found = false;
        total = 0;
        for (std::int64_t v = largest; v >= smallest && !found; --v) {
            total += counter(v);
            if (total > highThreshold) {
                high = v + 1;
                found = true;
            }
        }
        if (!found) high = counted > 0 ? smallest : largest;
        report.lowCut = Narrowed(low);
        report.highCut = Narrowed(high);
    }

    const std::int64_t range = largest - smallest;
    const std::int64_t width = high - low + 1;
    for (std::int32_t i = 0; i < lines; ++i) {
        for (std::int32_t j = 0; j < columns; ++j) {
            const std::int64_t s = sums.at(j, i);
            int value = 0;
            if (!saturation) {
                if (range != 0) {
                    // The quotient is rounded to double before it is scaled, and that shows in the
                    // result: with an 80-bit long double, 3/5 becomes slightly less than 0.6 and
                    // yields 152, not 153.
                    const long double exact = static_cast<long double>(s - smallest) / range;
                    const double q = static_cast<double>(exact);
                    value = static_cast<int>(std::trunc(static_cast<long double>(q) * 255));
                }
            } else {
                // Crossed cuts can make the width zero or negative, but then no sum passes this
                // test, so the division is never by zero. Passing sums map to 1 through 253.
                if (s >= low && s <= high) {
                    const double q = static_cast<double>(static_cast<long double>(s - low) / width);
                    const double v = static_cast<double>(static_cast<long double>(q) * 253 + 1);
                    value = static_cast<int>(std::trunc(v));
                }
                // The order matters when the cuts have crossed: a sum both below the low cut and
                // above the high one ends up white.
                if (s < low) value = 0;
                if (s > high) value = 255;
            }
            stretched.at(j, i) = static_cast<std::uint8_t>(value);
            if (value == 0) ++report.black;
            if (value == 255) ++report.white;
        }
    }
    return report;
}

}  // namespace vesk::test
