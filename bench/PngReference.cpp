// Not a benchmark: the reference PNG writer of png.sh. Writes a raw grey image as PNG through
// libpng with nothing set but the compression level (libpng's own defaults otherwise: its filter
// chosen row by row, zlib's default strategy), one thread, so that png.sh can hold the size of
// vesk-batch's PNG outputs against what libpng gives alone.
//   vesk_png_reference IN.raw LINES COLUMNS OUT.png [LEVEL]   (LEVEL: zlib's 0..9; default 6)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <png.h>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: vesk_png_reference IN.raw LINES COLUMNS OUT.png [LEVEL]\n");
        return 2;
    }
    const long lines = std::strtol(argv[2], nullptr, 10);
    const long columns = std::strtol(argv[3], nullptr, 10);
    const int level = argc == 6 ? std::atoi(argv[5]) : -1;
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[4], "wb");
    if (in == nullptr || out == nullptr || lines < 1 || columns < 1) {
        std::fprintf(stderr, "vesk_png_reference: cannot open the files\n");
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "vesk_png_reference: libpng failed\n");
        return 1;
    }
    png_init_io(png, out);
    if (level >= 0) png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(columns), static_cast<png_uint_32>(lines), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(columns));
    for (long y = 0; y < lines; ++y) {
        if (std::fread(row.data(), 1, row.size(), in) != row.size()) {
            std::fprintf(stderr, "vesk_png_reference: the raw file is short\n");
            return 1;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
