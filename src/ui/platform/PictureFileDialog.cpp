#include "ui/platform/PictureFileDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>

#include <vector>

#include "core/formats/FormatTable.h"
#include "ui/platform/PicturePreview.h"

namespace vesk::ui {

namespace {

// The formats after the two fixed entries: not raw, not the bitmap, and read by their content
// (the open dialog) or written (the save dialog).
std::vector<const FormatUnit*> OtherFormats(bool written) {
    std::vector<const FormatUnit*> others;
    for (const FormatUnit* unit : Formats()) {
        if (unit->format == FileFormat::Raw || unit->format == FileFormat::Bmp) continue;
        const bool fits = written ? unit->writeWhole != nullptr
                                  : unit->recognises != nullptr && unit->readWhole != nullptr;
        if (fits) others.push_back(unit);
    }
    return others;
}

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

const FormatUnit* SavedFormatOfEntry(int filterEntry) {
    const std::vector<const FormatUnit*> saved = OtherFormats(true);
    const int at = filterEntry - kFirstOtherSaveEntry;
    if (at < 0 || static_cast<std::size_t>(at) >= saved.size()) return nullptr;
    return saved[static_cast<std::size_t>(at)];
}

QString OpenFilterText() {
    QStringList shown;
    QStringList patterns;
    for (const FormatUnit* unit : OtherFormats(false)) {
        for (const std::string_view extension : unit->extensions) {
            shown.append(QLatin1Char('*') + Latin1(extension));
            patterns.append(QLatin1Char('*') + Latin1(extension));
        }
    }
    return QStringLiteral("Raw Image [*.raw]|*.raw|Bitmap [*.bmp]|*.bmp|Images [") +
           shown.join(QLatin1Char(' ')) + QStringLiteral("]|") + patterns.join(QLatin1Char(';'));
}

QString SaveFilterText() {
    QString text = QStringLiteral("Raster Images [*.raw]|*.raw|Bitmaps [*.bmp]|*.bmp");
    for (const FormatUnit* unit : OtherFormats(true)) {
        const QString pattern = QLatin1Char('*') + Latin1(unit->extensions.front());
        text += QLatin1Char('|') + Latin1(unit->name) + QStringLiteral(" Images [") + pattern +
                QStringLiteral("]|") + pattern;
    }
    return text;
}

NameFilters TranslateFilterText(const QString& filterText) {
    NameFilters result;
    const QStringList parts = filterText.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) pattern = pattern.trimmed();
        result.names.append(name);
        result.qtFilters.append(name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                                QLatin1Char(')'));
    }
    return result;
}

PictureFileDialog::PictureFileDialog(QWidget* parent, const QString& title,
                                     const QString& filterText, Mode mode)
    : mode_(mode) {
    if (parent != nullptr) {
        dialog_ = new QFileDialog(parent, title);  // owned by the parent
    } else {
        owned_ = std::make_unique<QFileDialog>(nullptr, title);
        dialog_ = owned_.get();
    }
    QFileDialog& d = *dialog_;
    // The preview pane needs the dialog's own widgets: a native dialog has none to add to.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setOption(QFileDialog::HideNameFilterDetails, true);
    d.setOption(QFileDialog::ReadOnly, false);
    d.setSizeGripEnabled(true);
    d.resize(760, 460);
    d.setDefaultSuffix(QString());
    if (mode == Mode::Open) {
        d.setAcceptMode(QFileDialog::AcceptOpen);
        d.setFileMode(QFileDialog::ExistingFile);
    } else {
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setFileMode(QFileDialog::AnyFile);
        d.setOption(QFileDialog::DontConfirmOverwrite, true);
    }

    const NameFilters filters = TranslateFilterText(filterText);
    filterNames_ = filters.names;
    d.setNameFilters(filters.qtFilters);

    // Some styles give the standard buttons a picture; the program's buttons show their text only.
    for (QDialogButtonBox* box : d.findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) button->setIcon(QIcon());
    }

    preview_ = new PicturePreview(&d);
    if (auto* grid = qobject_cast<QGridLayout*>(d.layout())) {
        grid->addWidget(preview_, 0, grid->columnCount(), grid->rowCount(), 1);
    } else if (d.layout() != nullptr) {
        d.layout()->addWidget(preview_);
    }
    PicturePreview* preview = preview_;
    QObject::connect(&d, &QFileDialog::currentChanged, preview,
                     [preview](const QString& path) { preview->ShowFile(path); });
}

PictureFileDialog::~PictureFileDialog() = default;

bool PictureFileDialog::Execute() {
    if (!dialog_) return false;
    if (preview_) preview_->clear();
    // The last name chosen is offered again, and nothing else stays selected from last time. A
    // save dialog offers it without its folder: a full path would take the dialog back to where
    // the last file went, away from the folder set for this showing.
    if (!fileName_.isEmpty())
        dialog_->selectFile(mode_ == Mode::Save ? QFileInfo(fileName_).fileName() : fileName_);
    const int outcome = dialog_->exec();
    // A name typed and taken with Return can leave the name field's completion list on the
    // screen after the dialog has closed, where it would swallow the next click.
    if (auto* name = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        if (QCompleter* completer = name->completer();
            completer != nullptr && completer->popup() != nullptr)
            completer->popup()->hide();
    }
    if (outcome != QDialog::Accepted) return false;
    const QStringList files = dialog_->selectedFiles();
    if (files.isEmpty()) return false;
    fileName_ = QDir::cleanPath(files.first());
    // With HideNameFilterDetails Qt gives back the shown name, not the filter it was given.
    const QString selected = dialog_->selectedNameFilter();
    qsizetype index = dialog_->nameFilters().indexOf(selected);
    if (index < 0) index = filterNames_.indexOf(selected);
    filterIndex_ = static_cast<int>(index) + 1;
    return true;
}

QString PictureFileDialog::FileName() const { return fileName_; }

int PictureFileDialog::FilterIndex() const { return filterIndex_; }

void PictureFileDialog::SetInitialFolder(const QString& folder) {
    if (!dialog_) return;
    dialog_->setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
}

QFileDialog& PictureFileDialog::Dialog() { return *dialog_; }
const QFileDialog& PictureFileDialog::Dialog() const { return *dialog_; }

QLabel& PictureFileDialog::PreviewPane() { return *preview_; }

}  // namespace vesk::ui
