#pragma once
// THistoGrisForm, the modal window that draws the grey-tone histogram of the raster chosen in the
// selection dialog, one bar per grey value, and saves the 256 counts as a histogram file. The
// counts are made afresh at every paint, so they always hold the histogram on screen. A 16-bit
// original draws one bar per 256 tones (bar g: tones 256 g to 256 g + 255, so the axis keeps its
// grey values) and saves its 65536 counts.

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "core/images/ImageState.h"
#include "core/statistics/DeepToneCounts.h"
#include "core/statistics/ToneCounts.h"
#include "ui/platform/DesignedGeometry.h"

class QFileDialog;
class QLabel;
class QPaintEvent;
class QPushButton;
class QShowEvent;

namespace vesk::ui {

class TSelectImageForm;
class THistoGrisForm;

// The drawing area: its paint event draws the histogram of its window.
class HistogramPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit HistogramPaintBox(THistoGrisForm& form);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    THistoGrisForm& form_;
};

class THistoGrisForm : public QDialog {
    Q_OBJECT
public:
    // `selection` is read only when the histogram is drawn, so it may be made after this window.
    THistoGrisForm(vesk::ImageState& state, const TSelectImageForm& selection,
                   QWidget* parent = nullptr);
    ~THistoGrisForm() override;

    static constexpr int kOuterWidth = 301;
    static constexpr int kOuterHeight = 380;
    static constexpr int kScreenLeft = 725;
    static constexpr int kScreenTop = 236;
    // The bars stand on a baseline this far above the bottom of the drawing area.
    static constexpr int kBaselineMargin = 5;

    // The counts of the histogram on screen, overwritten at every paint: one per bar.
    ToneCountTable ToneCounts{};
    // The 65536 counts behind the bars when the histogram is of a 16-bit image, which the file
    // holds; empty when it is of an 8-bit one.
    DeepToneCountTable DeepToneCounts;

    // Controls, children of the window (Qt owns them).
    HistogramPaintBox* PaintBox = nullptr;
    QPushButton* BitBtnSave = nullptr;
    QPushButton* BitBtnOK = nullptr;

    // The save dialog, kept for the window's life so that it offers the last name again.
    [[nodiscard]] QFileDialog& SaveDialog1();

    // Recounts the chosen raster and draws the bars, axis and ticks into `painter`'s device,
    // filling `exposed` first.
    void DrawHistogram(class QPainter& painter, const QRect& exposed);

    void BitBtnOKClick();
    void BitBtnSaveClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    vesk::ImageState& state_;
    const TSelectImageForm& selection_;
    QFileDialog* saveDialog_ = nullptr;  // a child of this window
    OuterGeometry outer_{{kOuterWidth, kOuterHeight}};
};

}  // namespace vesk::ui
