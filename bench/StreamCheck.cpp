// The helper of stream.sh, for images too large to hold:
//   vesk_stream_check generate PATH LINES COLUMNS
//       writes a raw image a line at a time (a pattern with smooth regions, edges and noise), and
//       its descriptor;
//   vesk_stream_check check INPUT OUTPUT LINES COLUMNS VICINITY MODE GLOB LEFT RIGHT
//       checks a treated raw OUTPUT of a raw INPUT band by band, with plain per-pixel code of its
//       own: every neighbour looked up with a bounds test, every sum counted one by one, the
//       table made from those counts, every output pixel compared. Prints the first difference,
//       or "identical" and the report. Holds three lines of the input at a time.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/treatment/Stretching.h"
#include "core/treatment/SumStatistics.h"

namespace {

using vesk::StretchParameters;
using vesk::SumStatistics;

long long Number(const char* text) {
    long long value = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at == end ? value : -1;
}

double Decimal(const char* text) {
    double value = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at == end ? value : 0;
}

std::uint8_t PatternPixel(std::int64_t line, std::int64_t column) {
    const std::uint64_t noise = (static_cast<std::uint64_t>(line) * 2654435761U) ^
                                (static_cast<std::uint64_t>(column) * 40503U);
    const std::int64_t smooth = ((line / 7) + (column / 5)) % 200;
    const std::int64_t edge = ((line / 997) + (column / 1013)) % 2 == 0 ? 40 : 0;
    return static_cast<std::uint8_t>(smooth + edge + static_cast<std::int64_t>((noise >> 7) % 16));
}

int Generate(const char* path, std::int64_t lines, std::int64_t columns) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 1;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(columns));
    for (std::int64_t l = 0; l < lines; ++l) {
        for (std::int64_t c = 0; c < columns; ++c)
            row[static_cast<std::size_t>(c)] = PatternPixel(l, c);
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return 1;
    }
    if (std::fclose(file) != 0) return 1;
    std::string descriptor = path;
    const std::size_t dot = descriptor.rfind('.');
    descriptor = (dot == std::string::npos ? descriptor : descriptor.substr(0, dot)) + ".txt";
    std::FILE* text = std::fopen(descriptor.c_str(), "wb");
    if (text == nullptr) return 1;
    std::fprintf(text, "%lld\r\n%lld\r\n", static_cast<long long>(lines),
                 static_cast<long long>(columns));
    return std::fclose(text) == 0 ? 0 : 1;
}

// Three lines of the input around the current one, read in order.
class Window {
public:
    Window(std::FILE* file, std::int64_t lines, std::int64_t columns)
        : file_(file),
          lines_(lines),
          columns_(columns),
          rows_(3, std::vector<std::uint8_t>(static_cast<std::size_t>(columns))) {}
    // Moves to `line` (0, then each next one).
    bool at(std::int64_t line) {
        if (line == 0) {
            std::rewind(file_);
            if (!read(rows_[1])) return false;
            if (lines_ > 1 && !read(rows_[2])) return false;
        } else {
            std::swap(rows_[0], rows_[1]);
            std::swap(rows_[1], rows_[2]);
            if (line + 1 < lines_ && !read(rows_[2])) return false;
        }
        line_ = line;
        return true;
    }
    [[nodiscard]] int sum(std::int64_t column, bool eight) const {
        const int centre = rows_[1][static_cast<std::size_t>(column)];
        auto pixel = [&](int dl, int dc) {
            const std::int64_t l = line_ + dl;
            const std::int64_t c = column + dc;
            if (l < 0 || l >= lines_ || c < 0 || c >= columns_) return centre;
            return static_cast<int>(
                rows_[static_cast<std::size_t>(dl + 1)][static_cast<std::size_t>(c)]);
        };
        int s = centre + pixel(-1, 0) + pixel(1, 0) + pixel(0, -1) + pixel(0, 1);
        if (eight) s += pixel(-1, -1) + pixel(-1, 1) + pixel(1, -1) + pixel(1, 1);
        return s;
    }

private:
    bool read(std::vector<std::uint8_t>& row) {
        return std::fread(row.data(), 1, row.size(), file_) == row.size();
    }
    std::FILE* file_;
    std::int64_t lines_;
    std::int64_t columns_;
    std::int64_t line_ = 0;
    std::vector<std::vector<std::uint8_t>> rows_;
};

int Check(char** argv) {
    const std::int64_t lines = Number(argv[4]);
    const std::int64_t columns = Number(argv[5]);
    const bool eight = Number(argv[6]) == 8;
    const StretchParameters parameters{
        vesk::SaturationModeOfField(static_cast<std::int32_t>(Number(argv[7]))), Decimal(argv[8]),
        Decimal(argv[9]), Decimal(argv[10])};
    std::FILE* input = std::fopen(argv[2], "rb");
    std::FILE* output = std::fopen(argv[3], "rb");
    if (input == nullptr || output == nullptr || lines <= 0 || columns <= 0) return 2;
    Window window(input, lines, columns);

    // Pass 1: every sum counted, the border apart.
    auto counts = std::make_unique<SumStatistics>();
    counts->columns = static_cast<std::int32_t>(columns);
    counts->lines = static_cast<std::int32_t>(lines);
    for (std::int64_t l = 0; l < lines; ++l) {
        if (!window.at(l)) return 2;
        const bool borderLine = l == 0 || l == lines - 1;
        for (std::int64_t c = 0; c < columns; ++c) {
            const int s = window.sum(c, eight);
            ++counts->all[static_cast<std::size_t>(s)];
            if (borderLine || c == 0 || c == columns - 1)
                ++counts->border[static_cast<std::size_t>(s)];
        }
    }
    const vesk::StretchPlan plan = vesk::PlanStretch(*counts, parameters);

    // Pass 2: every pixel of the output against the table.
    std::vector<std::uint8_t> got(static_cast<std::size_t>(columns));
    for (std::int64_t l = 0; l < lines; ++l) {
        if (!window.at(l) || std::fread(got.data(), 1, got.size(), output) != got.size()) {
            std::printf("the output ends before line %lld\n", static_cast<long long>(l));
            return 1;
        }
        for (std::int64_t c = 0; c < columns; ++c) {
            const std::uint8_t want = plan.table[static_cast<std::size_t>(window.sum(c, eight))];
            if (got[static_cast<std::size_t>(c)] != want) {
                std::printf("line %lld, column %lld: %d where %d\n", static_cast<long long>(l),
                            static_cast<long long>(c), got[static_cast<std::size_t>(c)], want);
                return 1;
            }
        }
    }
    const vesk::StretchReport& r = plan.report;
    std::printf("identical: smallest=%d largest=%d low_cut=%d high_cut=%d black=%llu white=%llu\n",
                r.smallest, r.largest, r.lowCut, r.highCut,
                static_cast<unsigned long long>(r.black), static_cast<unsigned long long>(r.white));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "generate") == 0) {
        return Generate(argv[2], Number(argv[3]), Number(argv[4]));
    }
    if (argc == 11 && std::strcmp(argv[1], "check") == 0) return Check(argv);
    std::fprintf(
        stderr,
        "usage: vesk_stream_check generate PATH LINES COLUMNS\n"
        "       vesk_stream_check check INPUT OUTPUT LINES COLUMNS VICINITY MODE GLOB LEFT RIGHT\n");
    return 2;
}
