#include "ui/views/ImageWindowBase.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/common/Texts.h"
#include "ui/platform/FileNames.h"
#include "ui/views/RowsBeingWritten.h"

namespace vesk::ui {
namespace {

constexpr int kDesignWidth = 328;
constexpr int kDesignHeight = 178;

vesk::MouseButton ToMouseButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return vesk::MouseButton::Left;
    case Qt::RightButton:
        return vesk::MouseButton::Right;
    default:
        return vesk::MouseButton::Other;
    }
}

QRect ToQRect(vesk::Rect r) {
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

vesk::Rect ToRect(const QRect& r) { return {r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

// The bitmap's scan lines as the core samples them.
vesk::GreyPlane PlaneOf(const QImage& bitmap) {
    return {bitmap.constBits(), static_cast<std::ptrdiff_t>(bitmap.bytesPerLine()), bitmap.width(),
            bitmap.height()};
}

// Every image window that exists, for telling them that rows they may show were written.
std::vector<ImageWindowBase*>& LiveWindows() {
    static std::vector<ImageWindowBase*> windows;
    return windows;
}

// What keeps a bitmap's rows alive: the toolkit calls ReleaseRows when the last copy of the
// bitmap goes, which lets this hold of the block go with it.
using RowsHold = std::shared_ptr<const std::uint8_t[]>;

void ReleaseRows(void* hold) { std::unique_ptr<RowsHold>(static_cast<RowsHold*>(hold)).reset(); }

}  // namespace

QImage ToBitmap(const vesk::GreyRaster& rows) {
    if (rows.empty()) return QImage();  // an empty bitmap: nothing to show
    auto hold = std::make_unique<RowsHold>(rows.sharedCells());
    // The constant-data form: the toolkit never writes through this bitmap, and a request for
    // writable bits detaches a copy instead.
    QImage bitmap(hold->get(), rows.columns(), rows.lines(), static_cast<qsizetype>(rows.columns()),
                  QImage::Format_Grayscale8, ReleaseRows, hold.get());
    if (bitmap.isNull()) throw std::bad_alloc();  // the hold is let go here, untouched by Qt
    static_cast<void>(hold.release());  // the bitmap owns it now, and lets it go in ReleaseRows
    return bitmap;
}

std::optional<QImage> ToBitmap(const vesk::IMAGE& image) {
    if (!image.hasRows()) return std::nullopt;  // a refused, negative size
    return ToBitmap(image.rows());
}

DeepPicture::DeepPicture(const vesk::DeepRaster& rows)
    : cells_(rows.sharedCells()),
      width_(rows.columns()),
      height_(rows.lines()),
      map_(vesk::DisplayMap::of(rows.cells())) {}

const std::uint8_t* DeepPicture::Bytes() const {
    return reinterpret_cast<const std::uint8_t*>(cells_.get());
}

std::size_t DeepPicture::ByteCount() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
           sizeof(std::uint16_t);
}

// ---------------------------------------------------------------------------------------------
// The view

ImageView::ImageView(ImageWindowBase& window) : window_(window) {
    setObjectName(QStringLiteral("ImageView"));
    viewport()->setObjectName(QStringLiteral("PaintBox"));
    // Every paint covers its whole update area (or, right after a zoom click, deliberately leaves
    // what was there under the hatch), so Qt must not erase first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    setFrameShape(QFrame::NoFrame);
    UpdateScrollBars();
}

void ImageView::SetExtents(vesk::Extents extents) {
    extents_ = extents;
    UpdateScrollBars();
}

QSize ImageView::PaintBoxSpan() const {
    const QSize visible = viewport()->size();
    return {std::max(extents_.width, visible.width()), std::max(extents_.height, visible.height())};
}

int ImageView::OffsetX() const { return horizontalScrollBar()->value(); }
int ImageView::OffsetY() const { return verticalScrollBar()->value(); }

void ImageView::UpdateScrollBars() {
    const QSize visible = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setPageStep(std::max(1, visible.width()));
    v->setPageStep(std::max(1, visible.height()));
    h->setSingleStep(8);
    v->setSingleStep(8);
    h->setRange(0, std::max(0, extents_.width - visible.width()));
    v->setRange(0, std::max(0, extents_.height - visible.height()));
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painting_ = true;
    window_.FormPaint(painter, event->rect());
    painting_ = false;
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    window_.FormResize();
}

void ImageView::scrollContentsBy(int dx, int dy) {
    if (painting_) {
        // New extents clamped the offsets in the middle of a paint: the whole view is stale.
        viewport()->update();
        return;
    }
    // Only the strip that scrolling exposes is painted again.
    viewport()->scroll(dx, dy);
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    window_.PaintBoxMouseDown(event->button(), p.x() + OffsetX(), p.y() + OffsetY());
    event->accept();
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    window_.PaintBoxMouseMove(p.x() + OffsetX(), p.y() + OffsetY());
    event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void ImageView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

// ---------------------------------------------------------------------------------------------
// The window

ImageWindowBase::ImageWindowBase(vesk::ImageState& state, const std::string& captionBase,
                                 QWidget* parent)
    : QMdiSubWindow(nullptr), state_(state), captionBase_(captionBase) {
    view_ = new ImageView(*this);  // owned by the window once set as its widget
    setWidget(view_);
    setWindowTitle(FromUtf8(vesk::texts::kInitialImageCaption));
    resize(kDesignWidth, kDesignHeight);
    if (auto* area = qobject_cast<QMdiArea*>(parent)) {
        area->addSubWindow(this);
    } else if (parent != nullptr) {
        setParent(parent);
    }
    // Closing minimises the window; it lives until the program ends.
    setAttribute(Qt::WA_DeleteOnClose, false);
    LiveWindows().push_back(this);
    show();
}

ImageWindowBase::~ImageWindowBase() {
    std::erase(LiveWindows(), this);
    // FormDestroy: the bitmap goes with the window.
    bitmap_.reset();
    deep_.reset();
    reducedCopies_.clear();
}

void ImageWindowBase::ConnectFrame(const QAction* zoomButton, std::array<QLabel*, 3> statusPanels) {
    zoomButton_ = zoomButton;
    for (std::size_t i = 0; i < panels_.size(); ++i) panels_[i] = statusPanels[i];
}

QWidget& ImageWindowBase::PaintBox() { return *view_->viewport(); }

const QImage* ImageWindowBase::ImageBitmap() const { return bitmap_ ? &*bitmap_ : nullptr; }

void ImageWindowBase::SetImage(const vesk::IMAGE& image) {
    std::optional<QImage> bitmap = ToBitmap(image);  // may throw; the window is untouched then
    ShowBitmap(std::move(bitmap));
}

void ImageWindowBase::SetImage(const vesk::IMAGE& image, QImage bitmap) {
    ShowBitmap(image.hasRows() ? std::optional<QImage>(std::move(bitmap)) : std::nullopt);
}

void ImageWindowBase::ShowBitmap(std::optional<QImage> bitmap) {
    // The bitmap shown until now lets its rows go here: they are freed unless their raster, or a
    // newer bitmap, still holds them.
    bitmap_ = std::move(bitmap);
    deep_.reset();
    StartShowing();
}

void ImageWindowBase::SetDeepImage(const vesk::DeepRaster& rows) {
    DeepPicture picture(rows);  // may throw; the window is untouched then
    bitmap_.reset();
    deep_ = std::move(picture);
    StartShowing();
}

void ImageWindowBase::StartShowing() {
    reducedCopies_.clear();  // they show the picture as it was
    zoomStep_ = 1;
    RefreshExtents();
    view_->viewport()->update();
}

void ImageWindowBase::BringToFront() {
    // A window closed by the user is only minimised; one that receives a new image shows it.
    if (isMinimized()) showNormal();
    if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
    raise();
}

void ImageWindowBase::RefreshExtents() {
    if (!Showing()) return;
    view_->SetExtents(vesk::ViewExtents(state_.ColumnCount, state_.LineCount, zoomStep_));
}

void ImageWindowBase::FormResize() {
    if (!Showing()) return;
    RefreshExtents();
    view_->viewport()->update();
}

void ImageWindowBase::FormClose() {
    bitmap_.reset();
    deep_.reset();
    reducedCopies_.clear();
}

void ImageWindowBase::closeEvent(QCloseEvent* event) {
    // Every way of closing a child (close box, Ctrl+F4, its system menu) arrives here.
    FormClose();
    event->ignore();
    showMinimized();
}

bool ImageWindowBase::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The frame's own hint is for the frame's free parts, not for what lies over them.
        QMdiSubWindow::event(event);
        if (!event->isAccepted()) QToolTip::hideText();
        event->accept();
        return true;
    }
    return QMdiSubWindow::event(event);
}

std::pair<const std::uint8_t*, std::size_t> ImageWindowBase::ShownBytes() const {
    if (bitmap_) return {bitmap_->constBits(), static_cast<std::size_t>(bitmap_->sizeInBytes())};
    if (deep_) return {deep_->Bytes(), deep_->ByteCount()};
    return {nullptr, 0};
}

bool ImageWindowBase::BitmapBeingWritten() const {
    const auto [bytes, count] = ShownBytes();
    return bytes != nullptr && RowsBeingWritten::Covers(bytes, count);
}

void ImageWindowBase::RowsWritten(const std::uint8_t* begin, const std::uint8_t* end) {
    for (ImageWindowBase* window : LiveWindows()) {
        const auto [bytes, count] = window->ShownBytes();
        if (bytes == nullptr || !BytesOverlap(bytes, count, begin, end)) continue;
        window->reducedCopies_.clear();  // they show the rows as they were
        window->view_->viewport()->update();
    }
}

void ImageWindowBase::FormPaint(QPainter& painter, const QRect& update) {
    // Rows being written are neither shown nor read: the window shows its background until they
    // are whole again, and is drawn then.
    if (!Showing() || BitmapBeingWritten()) {
        painter.fillRect(update, palette().color(QPalette::Window));
        return;
    }
    // Every drawing follows the size that ImageState records now, which another open may have
    // changed since this window was handed its image.
    const vesk::Extents wanted = vesk::ViewExtents(state_.ColumnCount, state_.LineCount, zoomStep_);
    const vesk::Extents current = view_->Extents();
    if (wanted.width != current.width || wanted.height != current.height) view_->SetExtents(wanted);
    if (centering_) DrawCentred(painter);
    else DrawOrdinary(painter, update);
}

void ImageWindowBase::DrawOrdinary(QPainter& painter, const QRect& update) {
    const int sx = view_->OffsetX();
    const int sy = view_->OffsetY();
    const vesk::Rect u = ToRect(update);
    const vesk::Rect image = vesk::OrdinaryImageRect(u, sx, sy, zoomStep_);
    const vesk::Rect destination = vesk::DestinationRect(image, zoomStep_);
    const QRect destinationClient = ToQRect(destination).translated(-sx, -sy);
    if (!destinationClient.contains(update)) painter.fillRect(update, Qt::white);
    DrawSampled(painter, image, destination, update);
    lastDrawing_ = {false, u, image, destination, lastDrawing_.count + 1};
}

void ImageWindowBase::DrawCentred(QPainter& painter) {
    const vesk::CentredDrawing centred =
        vesk::CentredImageRect(centerColumn_, centerLine_, width(), height(), state_.ColumnCount,
                               state_.LineCount, zoomStep_);
    const vesk::Rect destination = vesk::DestinationRect(centred.image, zoomStep_);
    const QRect visible = view_->viewport()->rect();
    // Black cross-hatch over the whole view first, its spaces clear so that what was shown stays
    // between the lines; the picture then covers it, so the hatch is left only where the image
    // does not reach.
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.fillRect(visible, QBrush(Qt::black, Qt::DiagCrossPattern));
    DrawSampled(painter, centred.image, destination, visible);
    lastDrawing_ = {true, ToRect(visible), centred.image, destination, lastDrawing_.count + 1};
    lastCentred_ = lastDrawing_;
}

// Draws image pixels [L, R) x [T, B) into the view rectangle `destination`, limited to `clip`
// (client coordinates). Only the pixels that show are sampled: the temporary picture is as large
// as the part of the window being painted, whatever the ratio. Each point shows the pixel the
// readout names for it; the reduced steps read it from their reduced copy of the bitmap.
void ImageWindowBase::DrawSampled(QPainter& painter, vesk::Rect image, vesk::Rect destination,
                                  QRect clip) {
    const int sx = view_->OffsetX();
    const int sy = view_->OffsetY();
    const QRect area = ToQRect(destination).translated(-sx, -sy).intersected(clip);
    if (area.isEmpty()) return;

    QImage picture(area.size(), QImage::Format_Grayscale8);
    if (picture.isNull()) return;
    const vesk::GreyCanvas canvas{picture.bits(),
                                  static_cast<std::ptrdiff_t>(picture.bytesPerLine()),
                                  picture.width(), picture.height()};
    const std::int64_t originX = std::int64_t{area.left()} + sx;
    const std::int64_t originY = std::int64_t{area.top()} + sy;
    if (deep_) {
        // Only the pixels drawn go through the map.
        const vesk::DeepPlane plane = deep_->Plane();
        vesk::SampleView(plane, deep_->Map(),
                         reducedCopies_.forStep(plane, deep_->Map(), zoomStep_), image, originX,
                         originY, zoomStep_, canvas);
    } else {
        const vesk::GreyPlane plane = PlaneOf(*bitmap_);
        vesk::SampleView(plane, reducedCopies_.forStep(plane, zoomStep_), image, originX, originY,
                         zoomStep_, canvas);
    }
    painter.drawImage(area.topLeft(), picture);
}

void ImageWindowBase::PaintBoxMouseDown(Qt::MouseButton button, int x, int y) {
    const vesk::ImagePoint centre = vesk::ZoomClickPoint(x, y, zoomStep_);
    if (!zoomButton_ || !zoomButton_->isChecked()) return;
    const std::optional<std::int32_t> next = vesk::NextZoomStep(zoomStep_, ToMouseButton(button));
    if (!next) return;  // a press beyond 20:1 or 1:20 changes nothing
    zoomStep_ = *next;

    centerColumn_ = centre.column;
    centerLine_ = centre.line;
    centering_ = true;
    if (Showing()) {
        const QSize spanBefore = view_->PaintBoxSpan();
        RefreshExtents();
        const vesk::CentredDrawing centred =
            vesk::CentredImageRect(centerColumn_, centerLine_, width(), height(),
                                   state_.ColumnCount, state_.LineCount, zoomStep_);
        view_->horizontalScrollBar()->setValue(centred.scrollX);
        view_->verticalScrollBar()->setValue(centred.scrollY);
        view_->viewport()->repaint();
        // The paint box spans the view: when the new ratio changed its size, it is drawn again
        // whole, in the ordinary way, once this click is over. When it kept its size (a view that
        // fits in the window before and after), the hatch stays where the image does not reach.
        if (view_->PaintBoxSpan() != spanBefore) view_->viewport()->update();
    }
    centering_ = false;

    setWindowTitle(FromUtf8(vesk::texts::ZoomCaption(captionBase_, zoomStep_)));
}

void ImageWindowBase::PaintBoxMouseMove(int x, int y) { ShowPixelInfo(x, y); }

void ImageWindowBase::SetStatusPanels(const QString& p0, const QString& p1, const QString& p2) {
    const std::array<const QString*, 3> texts{&p0, &p1, &p2};
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        if (panels_[i]) panels_[i]->setText(*texts[i]);
    }
}

void ImageWindowBase::ShowPixelInfo(int x, int y) {
    if (!Showing() || BitmapBeingWritten()) {
        SetStatusPanels({}, {}, {});
        return;
    }
    const vesk::ImagePoint point = vesk::ReadoutPoint(x, y, zoomStep_);
    if (point.column < 0 || point.line < 0 || point.column >= state_.ColumnCount ||
        point.line >= state_.LineCount) {
        SetStatusPanels({}, {}, {});
        return;
    }
    // A position beyond the bitmap (a larger image was opened since) reads as all bits set.
    std::int32_t red = -1;
    std::int32_t green = -1;
    std::int32_t blue = -1;
    if (deep_) {
        // The tone the file holds, not the grey the display map shows it as.
        if (point.column < deep_->Width() && point.line < deep_->Height()) {
            red = green = blue = deep_->Tone(point.column, point.line);
        }
    } else {
        const QImage& bitmap = *bitmap_;
        if (point.column < bitmap.width() && point.line < bitmap.height()) {
            if (bitmap.format() == QImage::Format_Grayscale8) {
                red = green = blue = bitmap.constScanLine(point.line)[point.column];
            } else {
                const QRgb colour = bitmap.pixel(point.column, point.line);
                red = qRed(colour);
                green = qGreen(colour);
                blue = qBlue(colour);
            }
        }
    }
    const QString tone = (red == green && green == blue)
                             ? FromUtf8(vesk::texts::GreyTonePanel(red))
                             : FromUtf8(vesk::texts::ColourPanel(red, green, blue));
    SetStatusPanels(FromUtf8(vesk::texts::PositionPanel(point.line, point.column)), tone,
                    FromUtf8(vesk::texts::ImageSizePanel(state_.LineCount, state_.ColumnCount)));
}

}  // namespace vesk::ui
