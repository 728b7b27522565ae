#pragma once
// The open and save picture dialogs: one file dialog object per use kept alive for the frame's
// life, so that it keeps the last folder, name and filter entry from one showing to the next, with
// a preview pane beside the file list. The filter is given in the "Name|*.ext|Name|*.ext" form.

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QLabel;

namespace vesk {
struct FormatUnit;
}

namespace vesk::ui {

class PicturePreview;

// The entries of the open and save dialogs' filters, as FilterIndex() counts them: raw files
// first, bitmaps second, then the formats of other programs, from the format table.
inline constexpr int kRawFilterEntry = 1;
inline constexpr int kBitmapFilterEntry = 2;
// The open dialog's third entry: every other format read by its content (PGM, PNG and TIFF
// files), each file read as what its content is.
inline constexpr int kImagesFilterEntry = 3;
// The save dialog's entries from the third on: one for each other format written (PGM, PNG,
// TIFF), in the table's order.
inline constexpr int kFirstOtherSaveEntry = 3;

// The format of a save dialog's entry from kFirstOtherSaveEntry on; null past the last.
[[nodiscard]] const FormatUnit* SavedFormatOfEntry(int filterEntry);

// The filters of the frame's two picture dialogs: the two fixed entries, then the table's.
[[nodiscard]] QString OpenFilterText();
[[nodiscard]] QString SaveFilterText();

class PictureFileDialog {
public:
    enum class Mode { Open, Save };

    // `filterText` in the "Raw Image [*.raw]|*.raw|Bitmap [*.bmp]|*.bmp" form: pairs of a shown
    // name and its pattern(s). With a parent the dialog belongs to it and lives as long as it.
    PictureFileDialog(QWidget* parent, const QString& title, const QString& filterText, Mode mode);
    ~PictureFileDialog();
    PictureFileDialog(const PictureFileDialog&) = delete;
    PictureFileDialog& operator=(const PictureFileDialog&) = delete;

    // Shows the dialog modally; true when a file was chosen.
    [[nodiscard]] bool Execute();
    // The chosen file's full path (the name as typed, made absolute, for a save dialog).
    [[nodiscard]] QString FileName() const;
    // The chosen filter entry, counted from 1; 0 when no entry is selected.
    [[nodiscard]] int FilterIndex() const;
    // The folder the next showing starts in; empty gives the platform's default folder. A save
    // dialog keeps to it whatever folder the last name was chosen in.
    void SetInitialFolder(const QString& folder);

    [[nodiscard]] QFileDialog& Dialog();
    [[nodiscard]] const QFileDialog& Dialog() const;
    // The names shown in the filter list, in order (without their patterns).
    [[nodiscard]] const QStringList& FilterNames() const { return filterNames_; }
    // The preview pane (for looking at it in tests).
    [[nodiscard]] QLabel& PreviewPane();

private:
    Mode mode_;
    std::unique_ptr<QFileDialog> owned_;  // only when there is no parent
    QPointer<QFileDialog> dialog_;
    QPointer<PicturePreview> preview_;
    QStringList filterNames_;
    QString fileName_;
    int filterIndex_ = 0;
};

// "A|*.a|B|*.b;*.c" -> the Qt name filters "A (*.a)", "B (*.b *.c)", and the shown names "A", "B".
struct NameFilters {
    QStringList qtFilters;
    QStringList names;
};
[[nodiscard]] NameFilters TranslateFilterText(const QString& filterText);

}  // namespace vesk::ui
