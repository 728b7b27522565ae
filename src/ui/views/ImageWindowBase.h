#pragma once
// The behaviour that the two image windows share: a child window of the frame that shows a
// display bitmap made from the IMAGE it was last handed, at a zoom step from 1:20 to 20:1, in a
// scrollable view whose extents follow the image size recorded in ImageState. Zoom clicks and the
// pointer readout in the frame's status bar live here too.
//
// TImageForm and TResultImageForm differ only in the caption base that a zoom click reads
// (OriginalCaption or ResultCaption) and in TImageForm's CaptionText.

#include <QAbstractScrollArea>
#include <QImage>
#include <QMdiSubWindow>
#include <QPointer>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/common/DisplayMap.h"
#include "core/common/ViewGeometry.h"
#include "core/common/ViewSampling.h"
#include "core/images/Image.h"
#include "core/images/ImageState.h"
#include "core/images/Raster.h"

class QAction;
class QLabel;

namespace vesk::ui {

// The display bitmap of an IMAGE: its rows themselves, not a copy of them (every pixel the
// program shows is grey, so one byte per pixel serves). The bitmap holds the rows' block of memory
// alive for as long as it, or any copy of it, exists, so it never shows freed memory whatever
// becomes of the raster; what is written into the raster later shows in the bitmap. Its scan
// lines are the raster's rows as they lie, `columns` bytes apart, without the padding to four
// bytes that the toolkit gives the bitmaps it makes itself: the windows never hand it to the
// toolkit's painter, they sample it through the core, which reads it at its own stride. The
// bitmap is read-only: asking the toolkit for writable bits gives a copy. No bitmap for a negative
// size; throws std::bad_alloc when the few bytes of the bitmap's own record cannot be had.
[[nodiscard]] std::optional<QImage> ToBitmap(const vesk::IMAGE& image);
// The same over a raster's rows.
[[nodiscard]] QImage ToBitmap(const vesk::GreyRaster& rows);

// What a window shows of a 16-bit image: the image's rows themselves, held alive as a bitmap holds
// an 8-bit image's, and the display map made once for the image (DisplayMap.h). No 8-bit copy of
// the whole image is made: the drawing maps the few pixels it shows, and the reduced steps keep
// their reduced copies of the mapped greys, as they do of an 8-bit bitmap.
class DeepPicture {
public:
    // Throws std::bad_alloc when the map cannot be had.
    explicit DeepPicture(const vesk::DeepRaster& rows);

    [[nodiscard]] std::int32_t Width() const { return width_; }
    [[nodiscard]] std::int32_t Height() const { return height_; }
    [[nodiscard]] vesk::DeepPlane Plane() const { return {cells_.get(), width_, width_, height_}; }
    [[nodiscard]] const vesk::DisplayMap& Map() const { return map_; }
    // The stored tone; the caller keeps within the picture.
    [[nodiscard]] std::uint16_t Tone(std::int32_t column, std::int32_t line) const {
        return Plane().row(line)[column];
    }
    [[nodiscard]] const std::uint8_t* Bytes() const;
    [[nodiscard]] std::size_t ByteCount() const;

private:
    std::shared_ptr<const std::uint16_t[]> cells_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    vesk::DisplayMap map_;
};

// What the last drawing covered, in the window's own terms (for looking at it from tests).
struct DrawingRecord {
    bool centred = false;
    vesk::Rect update;       // client rectangle repainted
    vesk::Rect image;        // image rectangle [L, R) x [T, B)
    vesk::Rect destination;  // view rectangle it was drawn into
    int count = 0;           // drawings so far
};

class ImageWindowBase;

// The scrollable view; its viewport is the paint box.
class ImageView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImageView(ImageWindowBase& window);

    // Sets the scroll extents (view size in screen pixels); the visible size clamps the offsets.
    void SetExtents(vesk::Extents extents);
    [[nodiscard]] vesk::Extents Extents() const { return extents_; }
    // The size of the paint box: the whole view, and at least the visible area.
    [[nodiscard]] QSize PaintBoxSpan() const;
    [[nodiscard]] int OffsetX() const;
    [[nodiscard]] int OffsetY() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void UpdateScrollBars();
    ImageWindowBase& window_;
    vesk::Extents extents_{1, 1};
    bool painting_ = false;
};

class ImageWindowBase : public QMdiSubWindow {
    Q_OBJECT
public:
    ~ImageWindowBase() override;

    // Hands the window a new image: a bitmap over its rows (ToBitmap), zoom 1:1, drawn. The
    // caller sets the caption before and brings the window to the front after. If the bitmap
    // cannot be made, std::bad_alloc is thrown and the window is left as it was.
    void SetImage(const vesk::IMAGE& image);
    // The same with a bitmap made beforehand by ToBitmap of the rows the IMAGE holds, for a
    // command that must know before it writes those rows that the window will take them: nothing
    // is left that can fail.
    void SetImage(const vesk::IMAGE& image, QImage bitmap);
    // Hands the window a 16-bit image: shown through its display map, read out as stored, zoom
    // 1:1, drawn; the window holds the rows (not a copy) for as long as it shows them. The caller
    // records the image's size in ImageState and sets the caption before. If the map cannot be
    // had, std::bad_alloc is thrown and the window is left as it was.
    void SetDeepImage(const vesk::DeepRaster& rows);
    // Restores the window when it is minimised, makes it the active child and raises it.
    void BringToFront();

    // The bitmap shown, over the rows of the image last handed (see ToBitmap); none before the
    // first image and after a close.
    [[nodiscard]] const QImage* ImageBitmap() const;
    // The 16-bit image shown, in place of a bitmap; none otherwise.
    [[nodiscard]] const DeepPicture* DeepImage() const { return deep_ ? &*deep_ : nullptr; }
    // The bytes the reduced copies of the bitmap hold now (each made at the first drawing at its
    // step, and dropped with the bitmap they copy).
    [[nodiscard]] std::size_t ReducedCopyBytes() const { return reducedCopies_.bytes(); }
    [[nodiscard]] std::int32_t ZoomStep() const { return zoomStep_; }
    [[nodiscard]] std::int32_t CenterColumn() const { return centerColumn_; }
    [[nodiscard]] std::int32_t CenterLine() const { return centerLine_; }

    // The frame's zoom button (its checked state is the zoom mode) and the three status-bar
    // panels of the readout. Without them, zoom is off and the readout goes nowhere.
    void ConnectFrame(const QAction* zoomButton, std::array<QLabel*, 3> statusPanels);

    [[nodiscard]] ImageView& View() { return *view_; }
    [[nodiscard]] QWidget& PaintBox();
    [[nodiscard]] const DrawingRecord& LastDrawing() const { return lastDrawing_; }
    [[nodiscard]] const DrawingRecord& LastCentredDrawing() const { return lastCentred_; }

    // The handlers of the paint box's mouse events; positions in view coordinates.
    void PaintBoxMouseDown(Qt::MouseButton button, int x, int y);
    void PaintBoxMouseMove(int x, int y);
    void ShowPixelInfo(int x, int y);

protected:
    // `captionBase` is the text of `state` that zoom clicks read the caption base from (the
    // original or the result caption); the open and treatment commands change it as they go.
    ImageWindowBase(vesk::ImageState& state, const std::string& captionBase, QWidget* parent);

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class ImageView;
    friend class RowsBeingWritten;
    // The rows [begin, end) were written: every window whose bitmap lies over them forgets the
    // copies made from them and is drawn again.
    static void RowsWritten(const std::uint8_t* begin, const std::uint8_t* end);
    // Whether the bitmap lies over rows being written now (RowsBeingWritten): nothing may be read
    // from it then.
    [[nodiscard]] bool BitmapBeingWritten() const;
    void FormPaint(QPainter& painter, const QRect& update);
    void FormResize();
    void FormClose();
    void DrawOrdinary(QPainter& painter, const QRect& update);
    void DrawCentred(QPainter& painter);
    void DrawSampled(QPainter& painter, vesk::Rect image, vesk::Rect destination, QRect clip);
    void ShowBitmap(std::optional<QImage> bitmap);
    void StartShowing();
    // Whether the window shows an image, 8-bit or 16-bit.
    [[nodiscard]] bool Showing() const { return bitmap_.has_value() || deep_.has_value(); }
    // The bytes of the rows shown; none when nothing is shown.
    [[nodiscard]] std::pair<const std::uint8_t*, std::size_t> ShownBytes() const;
    void RefreshExtents();
    void SetStatusPanels(const QString& p0, const QString& p1, const QString& p2);

    vesk::ImageState& state_;
    const std::string& captionBase_;
    ImageView* view_ = nullptr;          // owned as the window's widget
    std::optional<QImage> bitmap_;       // over the rows of the 8-bit image last handed
    std::optional<DeepPicture> deep_;    // or over those of the 16-bit one
    vesk::ReducedCopies reducedCopies_;  // of bitmap_, for the reduced steps
    std::int32_t zoomStep_ = 1;
    std::int32_t centerColumn_ = 0;
    std::int32_t centerLine_ = 0;
    bool centering_ = false;
    QPointer<const QAction> zoomButton_;
    std::array<QPointer<QLabel>, 3> panels_;
    DrawingRecord lastDrawing_;
    DrawingRecord lastCentred_;
};

}  // namespace vesk::ui
