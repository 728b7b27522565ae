#include "ui/views/HistoGris.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <array>

#include "ui/dialogs/SelectImage.h"
#include "ui/platform/Cursors.h"
#include "ui/platform/FileNames.h"
#include "ui/platform/MessageBox.h"
#include "ui/platform/PictureFileDialog.h"

namespace vesk::ui {

namespace {

constexpr int kWindowFontPixels = 11;

struct AxisLabel {
    const char* text;
    int left;
    int width;
    int fontPixels;
};

// Centred under the ticks drawn at every 20th grey value.
constexpr std::array<AxisLabel, 13> kAxisLabels = {{
    {"0", 14, 6, 12},
    {"20", 30, 12, kWindowFontPixels},
    {"40", 50, 12, kWindowFontPixels},
    {"60", 70, 12, kWindowFontPixels},
    {"80", 90, 12, 12},
    {"100", 108, 18, kWindowFontPixels},
    {"120", 128, 18, kWindowFontPixels},
    {"140", 148, 18, kWindowFontPixels},
    {"160", 168, 18, kWindowFontPixels},
    {"180", 188, 18, kWindowFontPixels},
    {"200", 208, 18, kWindowFontPixels},
    {"220", 228, 18, kWindowFontPixels},
    {"240", 248, 18, kWindowFontPixels},
}};
constexpr int kAxisLabelTop = 270;
constexpr int kAxisLabelHeight = 13;

constexpr int kTickEvery = 20;
constexpr int kTickLength = 4;
constexpr int kLastTick = 240;

QFont FontOfPixels(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

HistogramPaintBox::HistogramPaintBox(THistoGrisForm& form) : QWidget(&form), form_(form) {
    setObjectName(QStringLiteral("PaintBox"));
}

void HistogramPaintBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    form_.DrawHistogram(painter, event->rect());
}

THistoGrisForm::THistoGrisForm(vesk::ImageState& state, const TSelectImageForm& selection,
                               QWidget* parent)
    : QDialog(parent), state_(state), selection_(selection) {
    SetUpDesignedDialog(*this, QStringLiteral("HistoGrisForm"), QStringLiteral(" HISTOGRAM"),
                        outer_);
    // The whole face, drawing area included, is the button face.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    move(kScreenLeft, kScreenTop);

    PaintBox = new HistogramPaintBox(*this);
    PaintBox->setGeometry(16, 16, 256, 249);

    for (const AxisLabel& axis : kAxisLabels) {
        auto* label = new QLabel(QString::fromLatin1(axis.text), this);
        label->setObjectName(QStringLiteral("Label") + QString::fromLatin1(axis.text));
        label->setGeometry(axis.left, kAxisLabelTop, axis.width, kAxisLabelHeight);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setFont(FontOfPixels(font(), axis.fontPixels));
        CondenseToFit(*label);
    }

    // Made first, so that it is first in the tab order.
    BitBtnSave = new QPushButton(QStringLiteral("Save"), this);
    BitBtnSave->setObjectName(QStringLiteral("BitBtnSave"));
    BitBtnSave->setGeometry(200, 296, 75, 25);
    BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
    BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
    BitBtnOK->setGeometry(16, 296, 75, 25);
    BitBtnOK->setDefault(true);
    setTabOrder(BitBtnSave, BitBtnOK);

    connect(BitBtnSave, &QPushButton::clicked, this, &THistoGrisForm::BitBtnSaveClick);
    connect(BitBtnOK, &QPushButton::clicked, this, &THistoGrisForm::BitBtnOKClick);
}

THistoGrisForm::~THistoGrisForm() = default;

QFileDialog& THistoGrisForm::SaveDialog1() {
    // Made at the first save, not at start: a file dialog starts watching a folder when made.
    if (saveDialog_ == nullptr) {
        saveDialog_ = new QFileDialog(this, QStringLiteral("Save Histogram"));
        saveDialog_->setObjectName(QStringLiteral("SaveDialog1"));
        saveDialog_->setOption(QFileDialog::DontUseNativeDialog);
        saveDialog_->setOption(QFileDialog::DontConfirmOverwrite);
        saveDialog_->setOption(QFileDialog::HideNameFilterDetails);
        saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
        saveDialog_->setFileMode(QFileDialog::AnyFile);
        saveDialog_->setNameFilters(
            TranslateFilterText(QStringLiteral("File .xls|*.xls|File .ts|*.ts")).qtFilters);
        saveDialog_->setDefaultSuffix(QString());
    }
    return *saveDialog_;
}

void THistoGrisForm::DrawHistogram(QPainter& painter, const QRect& exposed) {
    // Counted afresh at every paint: the window is modal, so the counts are those on screen.
    const SelectedImage chosen = SelectedImageOfField(selection_.SelectedImage);
    if (const DeepRaster* deep = ChosenDeepRaster(state_, chosen)) {
        DeepToneCounts = CountDeepTones(deep, state_.LineCount, state_.ColumnCount);
        ToneCounts = GatherDeepTones(DeepToneCounts);
    } else {
        DeepToneCounts.clear();
        ToneCounts = CountTones(ChosenRaster(state_, chosen), state_.LineCount, state_.ColumnCount);
    }
    const std::int64_t maximum = LargestCount(ToneCounts);

    painter.fillRect(exposed, palette().color(QPalette::Button));

    // Lines one pixel wide that cover their start pixel and stop one short of their end: spans
    // filled pixel for pixel say exactly which pixels they cover, whatever the pen would do.
    const QColor black(Qt::black);
    const int baseline = PaintBox->height() - kBaselineMargin;
    const int bars = std::min<int>(static_cast<int>(ToneCounts.size()), PaintBox->width());
    for (int grey = 0; grey < bars; ++grey) {
        const std::int32_t top =
            HistogramBarTop(ToneCounts[static_cast<std::size_t>(grey)], maximum, baseline);
        // From the baseline up to the row below the top; a top at or below the baseline draws
        // nothing.
        if (top < baseline) painter.fillRect(grey, top + 1, 1, baseline - top, black);
    }
    painter.fillRect(0, baseline, static_cast<int>(ToneCounts.size()) - 1, 1, black);
    for (int x = 0; x <= kLastTick; x += kTickEvery) {
        painter.fillRect(x, baseline + 1, 1, kTickLength, black);
    }
}

void THistoGrisForm::BitBtnOKClick() { accept(); }

void THistoGrisForm::BitBtnSaveClick() {
    QFileDialog& dialog = SaveDialog1();
    // The folder of the last raw image at each use; before any, wherever the dialog stands.
    if (!state_.ImageDirectory.empty()) dialog.setDirectory(FromUtf8(state_.ImageDirectory));
    if (!state_.HistogramFileName.empty()) {
        dialog.selectFile(QFileInfo(FromUtf8(state_.HistogramFileName)).fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;

    state_.HistogramFileName = Utf8(chosen.front());
    // The suffix goes on every time, whatever the entry and whatever extension the name has.
    const std::string path = state_.HistogramFileName + ".xls";
    const WriteOutcome written = DeepToneCounts.empty()
                                     ? WriteHistogramFile(PathFromUtf8(path), ToneCounts)
                                     : WriteHistogramFile(PathFromUtf8(path), DeepToneCounts);
    SetAppCursor(AppCursor::Arrow);
    if (!written) ShowCaution(FromUtf8(written.reason));
}

void THistoGrisForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    outer_.Apply(*this);
    BitBtnSave->setFocus();
}

}  // namespace vesk::ui
