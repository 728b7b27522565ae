// The preview pane on files other programs wrote: PGM, PNG and TIFF decoded and shown, every file
// previewed as what its content is, and an image too large to decode not previewed at all.
#include <QElapsedTimer>

#include <array>
#include <filesystem>
#include <string>

#include "FrameFixture.h"
#include "ui/platform/PicturePreview.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = VESK_FIXTURES_DIR;

struct PreviewCase {
    const char* fixture;
    const char* grey;
    const char* name;  // the name it is previewed under
};

// The fixtures are 37 x 23: shown whole, each pixel Pillow's tone.
TEST(PreviewFormats, EachFormatShowsItsTones) {
    const PreviewCase cases[] = {
        {"pgm/im-p5-37x23.pgm", "pgm/im-p5-37x23.grey", "a.pgm"},
        {"pgm/hand-p2-max100-comments-37x23.pgm", "pgm/hand-p2-max100-comments-37x23.grey",
         "b.pgm"},
        {"png/grey-4bit.png", "png/grey-4bit.png.grey", "c.png"},
        {"png/rgb-grey.png", "png/rgb-grey.png.grey", "d.png"},
        {"tiff/grey-deflate-tiles-16.tif", "tiff/grey-deflate-tiles-16.tif.grey", "e.tif"},
        {"tiff/grey-min-is-white.tif", "tiff/grey-min-is-white.tif.grey", "f.tiff"},
        // By content, whatever the name says.
        {"png/grey-8bit.png", "png/grey-8bit.png.grey", "g.bmp"},
        {"tiff/grey-lzw.tif", "tiff/grey-lzw.tif.grey", "h"},
    };
    TempFolder folder;
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(kFixtures / c.fixture, folder / c.name);
        const std::string grey = ReadWhole(kFixtures / c.grey);
        const vesk::ui::Thumbnail t = vesk::ui::ReadThumbnail(Q(folder / c.name), 160);
        ASSERT_FALSE(t.picture.isNull());
        EXPECT_EQ(t.width, 37);
        EXPECT_EQ(t.height, 23);
        ASSERT_EQ(t.picture.size(), QSize(37, 23));
        for (int l = 0; l < 23; ++l) {
            for (int col = 0; col < 37; ++col) {
                const auto tone =
                    static_cast<unsigned char>(grey[static_cast<std::size_t>(l * 37 + col)]);
                ASSERT_EQ(qGray(t.picture.pixel(col, l)), tone) << col << "," << l;
            }
        }
    }
}

TEST(PreviewFormats, RefusedFilesHaveNoPreview) {
    TempFolder folder;
    fs::copy_file(kFixtures / "png" / "refused-rgb-colour.png", folder / "colour.png");
    fs::copy_file(kFixtures / "tiff" / "refused-float.tif", folder / "float.tif");
    fs::copy_file(kFixtures / "pgm" / "refused-im-16bit.pgm", folder / "deep.pgm");
    WriteWhole(folder / "photo.png", std::string("\xFF\xD8\xFF\xE0", 4));
    for (const char* name : {"colour.png", "float.tif", "deep.pgm", "photo.png"})
        EXPECT_TRUE(vesk::ui::ReadThumbnail(Q(folder / name), 160).picture.isNull()) << name;
}

// The CRC of a PNG chunk over its type and data.
std::uint32_t ChunkCrc(const std::string& typeAndData) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : typeAndData) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

std::string BigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Chunk(const std::string& type, const std::string& data) {
    return BigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           BigEndian(ChunkCrc(type + data));
}

// A header that promises 60000 x 60000 grey pixels: decoding it would take 3.6 GB, so the preview
// shows nothing, at once, without allocating them.
TEST(PreviewFormats, AnImageTooLargeToDecodeIsNotPreviewed) {
    TempFolder folder;
    const std::string header =
        BigEndian(60000) + BigEndian(60000) + std::string("\x08\x00\x00\x00\x00", 5);
    WriteWhole(folder / "huge.png",
               std::string("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", header) +
                   Chunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8)) +
                   Chunk("IEND", ""));
    vesk::ui::PicturePreview preview;
    QElapsedTimer clock;
    clock.start();
    preview.ShowFile(Q(folder / "huge.png"));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(preview.pixmap().isNull());
}

}  // namespace
}  // namespace vesk::test
