/*
 * Builds image states from a pixel rule and drives or inspects windows for the tests. The image
 * helpers share one fill loop and write into the caller's state, the opened image first, since a
 * result takes its size from the counts stored then. The message recorder is an action run later
 * on a modal window, and it reports through a struct the caller owns.
 */
#include "StatisticsUiSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include "core/images/Raster.h"

namespace vesk::test {

QString ScratchFolder::name(const std::string& file) const {
    return QString::fromStdString((path() / file).string());
}

namespace {

// Calls `pixel` once per pixel, line by line from the top, so a rule that keeps state sees a fixed
// order. A failed allocation throws instead of returning an empty raster.
GreyRaster Filled(std::int32_t columns, std::int32_t lines, const PixelRule& pixel) {
    auto raster = AllocGreyRaster(columns, lines);
    if (!raster) throw std::bad_alloc();
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t column = 0; column < columns; ++column) {
            raster->at(column, line) = pixel(column, line);
        }
    }
    return std::move(*raster);
}

}  // namespace

void PutOpenedImage(ImageState& state, std::int32_t columns, std::int32_t lines,
                    const PixelRule& pixel) {
    state.OriginalImage = Filled(columns, lines, pixel);
    state.StretchedImage = AllocGreyRaster(columns, lines);
    state.LineCount = lines;
    state.ColumnCount = columns;
}

void PutResult(ImageState& state, const PixelRule& pixel) {
    state.StretchedImage = Filled(state.ColumnCount, state.LineCount, pixel);
}

void PressCloseBox(QWidget* window) {
    ASSERT_NE(window, nullptr);
    window->close();
}

std::function<void(QWidget*)> RecordMessage(SeenMessage& seen) {
    // Holds `seen` by reference, so it must outlive the returned action.
    return [&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            ADD_FAILURE() << "expected a message box, got " << modal->metaObject()->className();
            modal->close();
            return;
        }
        // Everything is read before the click, which ends the box's showing.
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.noIcon = box->icon() == QMessageBox::NoIcon;
        seen.okOnly = box->buttons().size() == 1 && box->button(QMessageBox::Ok) != nullptr;
        seen.parentless = box->parentWidget() == nullptr;
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
        } else {
            box->close();
        }
    };
}

QImage Rendered(QWidget& widget) {
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Resets only the ratio stored with the image; no pixels are resampled.
    image.setDevicePixelRatio(1.0);
    return image;
}

}  // namespace vesk::test
