#pragma once
// The preview pane of the picture dialogs. For raw files and bitmaps it reads only the pixels a
// thumbnail shows, seeking to each sampled row (and to each sampled pixel of a wide row), so a huge
// file previews as fast as a small one. Raw files are previewed when their descriptor gives their
// size. PGM, PNG and TIFF files, whose pixels are compressed, are decoded whole up to a bound.

#include <QImage>
#include <QLabel>
#include <QString>

namespace vesk::ui {

struct Thumbnail {
    QImage picture;  // null when the file cannot be previewed
    int width = 0;   // the image's own size
    int height = 0;
};

// At most `maxSide` pixels along the longer side. Files named ".raw" through their descriptor;
// any other file by its content: bitmaps by their headers (8-bit grey, 24-bit in colour), PGM,
// PNG and TIFF files decoded whole when that takes at most 64 MB, else not previewed.
[[nodiscard]] Thumbnail ReadThumbnail(const QString& path, int maxSide);

class PicturePreview final : public QLabel {
    Q_OBJECT
public:
    static constexpr int kSide = 160;
    explicit PicturePreview(QWidget* parent = nullptr);
    void ShowFile(const QString& path);
    // Bytes the last preview read from its file (a test looks at it to see that a huge file is
    // not read whole).
    [[nodiscard]] qint64 LastBytesRead() const { return lastBytesRead_; }

private:
    qint64 lastBytesRead_ = 0;
};

}  // namespace vesk::ui
