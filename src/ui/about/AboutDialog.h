#pragma once
// The frame shared by the five dialogs of the About menu: a caption, an outer size, and an OK
// button that closes the dialog. Each is shown modally, centred on the main window, and keeps its
// state (an edited text, too) until the program ends.

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>
#include <string_view>

#include "ui/platform/DesignedGeometry.h"

class QLabel;
class QPushButton;
class QShowEvent;

namespace vesk::ui {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    QPushButton* BitBtn1 = nullptr;

    void BitBtn1Click();

protected:
    AboutDialog(QWidget* parent, const QString& objectName, const QString& caption, QSize outer,
                QRect okPlace);
    void showEvent(QShowEvent* event) override;

    // A one-line label sized to its UTF-8 text.
    static QLabel* AddLabel(QWidget* parent, const char* name, std::string_view text, QPoint place);

private:
    OuterGeometry outer_;
};

}  // namespace vesk::ui
