#include "ui/platform/PicturePreview.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/formats/FileFormat.h"
#include "core/formats/FormatTable.h"
#include "core/formats/RawImage.h"
#include "core/formats/bmp/Bmp.h"
#include "ui/platform/FileNames.h"

namespace vesk::ui {
namespace {

thread_local qint64 t_bytesRead = 0;

// Where the pixels of a file lie: line l starts at offset + l * lineStride (lineStride may be
// negative for bottom-up bitmaps), each pixel `bytesPerPixel` bytes; an 8-bit value shows as its
// tone.
struct PixelLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t firstLine = 0;  // offset of line 0 (the top line)
    std::int64_t lineStride = 0;
    int bytesPerPixel = 1;
    std::array<std::uint8_t, 256> tones = IdentityTones();
    static constexpr std::array<std::uint8_t, 256> IdentityTones() {
        std::array<std::uint8_t, 256> tones{};
        for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>(i);
        return tones;
    }
};

// The reader says where the rows lie and what tone each value stands for; a file it refuses, or
// one whose rows are run-length coded (no row has a place of its own), has no preview.
std::optional<PixelLayout> BitmapLayout(const QString& path) {
    const BmpInfoResult read = ReadBmpInfo(PathOf(path));
    if (!read || read.info->runLength) return std::nullopt;
    const BmpInfo& info = *read.info;
    const auto rowLength = static_cast<std::int64_t>(BmpRowLength(info.width, info.bytesPerPixel));
    const auto offset = static_cast<std::int64_t>(info.pixelOffset);
    PixelLayout layout;
    layout.width = info.width;
    layout.height = info.height;
    layout.bytesPerPixel = info.bytesPerPixel;
    layout.tones = info.tones;
    layout.firstLine = info.topDown ? offset : offset + (layout.height - 1) * rowLength;
    layout.lineStride = info.topDown ? rowLength : -rowLength;
    return layout;
}

std::optional<PixelLayout> RawLayout(const QString& path) {
    const DescriptorResult descriptor =
        ReadDescriptor(PathFromUtf8(DescriptorNameForOpen(Utf8(path))));
    if (descriptor.status != DescriptorStatus::Read || descriptor.lines <= 0 ||
        descriptor.columns <= 0) {
        return std::nullopt;
    }
    PixelLayout layout;
    layout.width = descriptor.columns;
    layout.height = descriptor.lines;
    layout.firstLine = 0;
    layout.lineStride = descriptor.columns;
    return layout;
}

// Reads `size` bytes at `offset`; bytes beyond the end of the file read as 0.
void ReadAt(QFile& file, std::int64_t offset, char* buffer, std::int64_t size) {
    std::fill(buffer, buffer + size, 0);
    if (!file.seek(offset)) return;
    const qint64 got = file.read(buffer, size);
    if (got > 0) t_bytesRead += got;
}

QImage Sample(QFile& file, const PixelLayout& layout, int maxSide) {
    const std::int64_t longer = std::max(layout.width, layout.height);
    const int thumbWidth = static_cast<int>(
        std::max<std::int64_t>(1, layout.width * std::min<std::int64_t>(maxSide, longer) / longer));
    const int thumbHeight = static_cast<int>(std::max<std::int64_t>(
        1, layout.height * std::min<std::int64_t>(maxSide, longer) / longer));
    const int bpp = layout.bytesPerPixel;

    std::vector<std::int64_t> columns(static_cast<std::size_t>(thumbWidth));
    for (int x = 0; x < thumbWidth; ++x)
        columns[static_cast<std::size_t>(x)] = x * layout.width / thumbWidth;
    const std::int64_t spanBytes = (columns.back() + 1) * bpp;
    // A row whose sampled pixels lie close together is read in one go; a wide one pixel by pixel.
    const bool wholeRow = spanBytes <= std::int64_t{4} * thumbWidth * bpp;

    QImage picture(thumbWidth, thumbHeight,
                   bpp == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (picture.isNull()) return {};
    std::vector<char> row(static_cast<std::size_t>(wholeRow ? spanBytes : bpp));
    for (int y = 0; y < thumbHeight; ++y) {
        const std::int64_t line = y * layout.height / thumbHeight;
        const std::int64_t lineStart = layout.firstLine + line * layout.lineStride;
        uchar* out = picture.scanLine(y);
        if (wholeRow) ReadAt(file, lineStart, row.data(), spanBytes);
        for (int x = 0; x < thumbWidth; ++x) {
            const std::int64_t column = columns[static_cast<std::size_t>(x)];
            const char* pixel = row.data();
            if (wholeRow) {
                pixel += column * bpp;
            } else {
                ReadAt(file, lineStart + column * bpp, row.data(), bpp);
            }
            const auto* p = reinterpret_cast<const unsigned char*>(pixel);
            if (bpp == 1) {
                out[x] = layout.tones[p[0]];
            } else {
                reinterpret_cast<QRgb*>(out)[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    return picture;
}

// PGM, PNG and TIFF files are compressed or of varying layout, so their pixels are decoded whole
// (by their format units), but only for an image whose decoding takes at most this much memory: a
// larger one is refused by the reader from its header, before anything is allocated, and has no
// preview.
constexpr std::uint64_t kDecodedPreviewBytes = std::uint64_t{64} << 20;

std::optional<GreyRaster> Decoded(const QString& path, FileFormat format) {
    const FormatUnit* unit = UnitOf(format);
    if (unit == nullptr || unit->decodeForPreview == nullptr) return std::nullopt;
    return unit->decodeForPreview(PathOf(path), kDecodedPreviewBytes);
}

// Every pixel of a small image, or an even sample of a larger one.
QImage Scaled(const GreyRaster& image, int maxSide) {
    const std::int64_t width = image.columns();
    const std::int64_t height = image.lines();
    const std::int64_t longer = std::max(width, height);
    const std::int64_t side = std::min<std::int64_t>(maxSide, longer);
    const int thumbWidth = static_cast<int>(std::max<std::int64_t>(1, width * side / longer));
    const int thumbHeight = static_cast<int>(std::max<std::int64_t>(1, height * side / longer));
    QImage picture(thumbWidth, thumbHeight, QImage::Format_Grayscale8);
    if (picture.isNull()) return {};
    for (int y = 0; y < thumbHeight; ++y) {
        const auto line = static_cast<std::int32_t>(y * height / thumbHeight);
        uchar* out = picture.scanLine(y);
        for (int x = 0; x < thumbWidth; ++x) {
            out[x] = image.at(static_cast<std::int32_t>(x * width / thumbWidth), line);
        }
    }
    return picture;
}

}  // namespace

Thumbnail ReadThumbnail(const QString& path, int maxSide) {
    t_bytesRead = 0;
    Thumbnail result;
    const QFileInfo info(path);
    if (!info.isFile() || maxSide <= 0) return result;
    const QString suffix = info.suffix().toLower();
    std::optional<PixelLayout> layout;
    if (suffix == QLatin1String("raw")) {
        layout = RawLayout(path);
    } else {
        // Any other file is previewed as what its content is, as the open command reads it.
        const RecognisedFormat format = RecogniseFile(PathOf(path));
        if (format.format == FileFormat::Bmp) {
            layout = BitmapLayout(path);
        } else if (std::optional<GreyRaster> image = Decoded(path, format.format)) {
            t_bytesRead = info.size();
            result.width = image->columns();
            result.height = image->lines();
            result.picture = Scaled(*image, maxSide);
            return result;
        }
    }
    if (!layout) return result;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return result;
    result.width = static_cast<int>(layout->width);
    result.height = static_cast<int>(layout->height);
    result.picture = Sample(file, *layout, maxSide);
    return result;
}

PicturePreview::PicturePreview(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("PicturePreview"));
    setFixedWidth(kSide + 16);
    setMinimumHeight(kSide + 40);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setWordWrap(true);
}

void PicturePreview::ShowFile(const QString& path) {
    const Thumbnail thumbnail = ReadThumbnail(path, kSide);
    lastBytesRead_ = t_bytesRead;
    if (thumbnail.picture.isNull()) {
        clear();
        setToolTip(QString());
        return;
    }
    setPixmap(QPixmap::fromImage(thumbnail.picture));
    setToolTip(QStringLiteral("%1 x %2").arg(thumbnail.width).arg(thumbnail.height));
}

}  // namespace vesk::ui
