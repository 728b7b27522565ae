/*
 * Runs the batch program or a shell script as a child process, and builds and checks the image
 * files such runs take and give. The writers assemble a whole file in memory and hand it to
 * WriteWhole in one call. ReadBitmap goes the other way, checking header, palette and size before
 * it takes out pixels. Pixels are held top line first without fill bytes, so the bitmap code turns
 * the line order and handles row padding. The functions share no state.
 */
#include "BatchSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/BitmapHead.h"

namespace vesk::batchtest {

namespace fs = std::filesystem;

namespace {

// Reads four bytes, least significant first: 36 04 00 00 (hex) gives 1078. The caller must make
// sure that at + 4 bytes exist. The cast to unsigned char keeps a byte of 0x80 or more from being
// sign-extended over the higher bits.
std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}  // namespace

ChildResult RunBatch(const std::vector<std::string>& arguments, const ChildOptions& options) {
    return RunProgram(VESK_BATCH_PATH, arguments, options);
}

void WriteRaw(const std::string& rawPath, const Pixels& pixels, std::string_view descriptor) {
    WriteWhole(rawPath, pixels);
    // An empty descriptor writes nothing, and a .txt file already beside the image stays.
    if (!descriptor.empty()) WriteWhole(fs::path(rawPath).replace_extension(".txt"), descriptor);
}

void WritePlainPgm(const std::string& path, std::int32_t lines, std::int32_t columns,
                   const Pixels& pixels) {
    // A failed ASSERT returns from this helper only: no file is written, and the calling test runs
    // on.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(lines) * static_cast<std::size_t>(columns));
    std::string text = "P2\n" + std::to_string(columns) + " " + std::to_string(lines) + "\n255\n";
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        text += std::to_string(pixels[i]);
        text += (i + 1) % static_cast<std::size_t>(columns) == 0 ? '\n' : ' ';
    }
    WriteWhole(path, text);
}

void WriteBitmap(const std::string& path, std::int32_t lines, std::int32_t columns,
                 const Pixels& pixels) {
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(lines) * static_cast<std::size_t>(columns));
    // Rows are padded to a multiple of 4 bytes: 5 columns take 8.
    const auto rowLength = static_cast<std::uint32_t>((columns + 3) / 4 * 4);
    std::string bytes = test::BitmapHead(columns, lines, 8, rowLength);
    // Bitmap rows are stored bottom line first, so the last line is written first.
    for (std::int32_t line = lines - 1; line >= 0; --line) {
        std::string row(rowLength, '\0');
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(line) * columns, columns,
                    row.begin());
        bytes += row;
    }
    WriteWhole(path, bytes);
}

void WriteColourBitmap(const std::string& path, std::int32_t lines, std::int32_t columns) {
    const auto rowLength = static_cast<std::uint32_t>((3 * columns + 3) / 4 * 4);
    std::string bytes = test::BitmapHead(columns, lines, 24, rowLength);
    // The three colour bytes of a pixel are equal, so their order cannot matter; the fill bytes
    // hold the same value.
    bytes.append(static_cast<std::size_t>(rowLength) * static_cast<std::size_t>(lines), '\x80');
    WriteWhole(path, bytes);
}

ReadBack ReadBitmap(const std::string& path) {
    ReadBack image;
    const std::string bytes = ReadWhole(path);
    // The size test comes first, so the fixed offsets read here and in the palette loop are within
    // the file. Pixels start at 1078 = 54 + 4 * 256, right after the palette. The mask keeps the
    // two-byte bit count and drops the field that follows it.
    if (bytes.size() < 1078 || bytes[0] != 'B' || bytes[1] != 'M' || Get32(bytes, 10) != 1078 ||
        (Get32(bytes, 28) & 0xFFFFU) != 8) {
        ADD_FAILURE() << path << " is not an 8-bit bitmap with a palette";
        return image;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        const auto entry = static_cast<unsigned char>(bytes[54 + 4 * i]);
        // Entry i must be i, i, i, 0, so that a stored index is itself the grey value.
        if (entry != i || bytes[55 + 4 * i] != bytes[54 + 4 * i] ||
            bytes[56 + 4 * i] != bytes[54 + 4 * i] || bytes[57 + 4 * i] != 0) {
            ADD_FAILURE() << path << ": palette entry " << i << " is not the grey ramp";
            return image;
        }
    }
    const auto columns = static_cast<std::int32_t>(Get32(bytes, 18));
    const auto lines = static_cast<std::int32_t>(Get32(bytes, 22));
    const std::size_t rowLength = static_cast<std::size_t>((columns + 3) / 4 * 4);
    // The exact size must hold before rows are copied: 3 lines of 5 columns need 1078 + 3 * 8 =
    // 1102 bytes.
    if (columns <= 0 || lines <= 0 ||
        bytes.size() != 1078 + rowLength * static_cast<std::size_t>(lines) ||
        Get32(bytes, 2) != bytes.size()) {
        ADD_FAILURE() << path << ": size " << lines << " x " << columns << " and file of "
                      << bytes.size() << " bytes disagree";
        return image;
    }
    image.lines = lines;
    image.columns = columns;
    for (std::int32_t line = 0; line < lines; ++line) {
        const std::size_t start = 1078 + rowLength * static_cast<std::size_t>(lines - 1 - line);
        image.pixels.insert(image.pixels.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(start) + columns);
        for (std::size_t fill = start + static_cast<std::size_t>(columns); fill < start + rowLength;
             ++fill) {
            // A nonzero fill byte fails the test, but the image is still returned.
            EXPECT_EQ(bytes[fill], 0) << path << ": fill byte of line " << line;
        }
    }
    return image;
}

std::string SavedDescriptor(std::int32_t lines, std::int32_t columns) {
    return std::to_string(lines) + "\r\n" + std::to_string(columns) + "\r\n1\r\n0\r\n255\r\n";
}

Pixels Ramp(std::size_t count, unsigned step, unsigned offset) {
    Pixels pixels(count);
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = static_cast<std::uint8_t>((i * step + offset) % 256);
    return pixels;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator gives entries in no specified order; sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

ChildResult RunShell(const fs::path& folder, const std::string& script,
                     const ChildOptions& options) {
    // Folder and program path arrive as $1 and $2 rather than pasted into the text, so spaces or
    // quotes in them need no escaping. Status 99 tells that the folder could not be entered.
    const std::string body = "cd \"$1\" || exit 99\nVESK_BATCH=\"$2\"\n" + script;
    return RunProgram(
        "/usr/bin/timeout",
        {"--kill-after=5", "60", "/bin/sh", "-c", body, "sh", folder.string(), VESK_BATCH_PATH},
        options);
}

std::size_t LineCountOf(std::string_view text) {
    // back() on an empty view is undefined, so this case leaves first.
    if (text.empty()) return 0;
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return text.back() == '\n' ? breaks : breaks + 1;
}

}  // namespace vesk::batchtest
