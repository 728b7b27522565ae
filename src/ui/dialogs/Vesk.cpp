#include "ui/dialogs/Vesk.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>

#include "core/common/LeadingNumber.h"

namespace vesk::ui {

namespace {

// A radio button whose click only ever marks it. Exclusion is left to the handlers (Qt's own
// auto-exclusivity would clear siblings behind their backs), and with auto-exclusivity off Qt would
// let a click clear a marked button. A click on a button already marked changes nothing, and the
// dialog does not run its handler again for it.
class MarkingRadioButton : public QRadioButton {
public:
    MarkingRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
        setAutoExclusive(false);
    }

    // True when the click being reported found the button already marked.
    [[nodiscard]] bool WasMarked() const { return wasMarked_; }

protected:
    // Every click, by mouse, key or program, passes here before `clicked` is emitted.
    void nextCheckState() override {
        wasMarked_ = isChecked();
        setChecked(true);
    }

private:
    bool wasMarked_ = false;
};

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& caption, QRect place,
                        bool visible) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(place);
    box->setVisible(visible);
    return box;
}

// The percentage edits all start here, within their panels.
constexpr int kEditLeft = 144;

// A label sizes itself, but may not run under the edit that follows it at `editLeft`.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QPoint place,
                  int editLeft) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(place);
    label->adjustSize();
    constexpr int kGap = 2;
    const int room = editLeft - kGap - place.x();
    if (label->width() > room) {
        label->resize(room, label->height());
        CondenseToFit(*label);
    }
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    return edit;
}

double ConvertedText(const QLineEdit* edit) {
    const QByteArray text = edit->text().toUtf8();
    return LeadingPercentage(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

}  // namespace

TVeskForm::TVeskForm(QWidget* parent) : QDialog(parent) {
    // Captions that are still too wide for their places in the 11-pixel face are narrowed to fit.
    SetUpDesignedDialog(*this, QStringLiteral("VeskForm"), QStringLiteral(" VESK"), outer_);

    GroupBox1 =
        MakeGroupBox(this, "GroupBox1", QStringLiteral("Environment"), {8, 8, 233, 81}, true);
    // Handlers run on clicks only, never when a button is cleared by another handler or the reset.
    auto makeRadio = [this](QWidget* box, const char* name, const QString& caption, QRect place,
                            void (TVeskForm::*handler)()) {
        auto* button = new MarkingRadioButton(caption, box);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(place);
        CondenseToFit(*button);
        connect(button, &QAbstractButton::clicked, this, [this, button, handler] {
            if (!button->WasMarked()) (this->*handler)();
        });
        return button;
    };
    RadioButton1 = makeRadio(GroupBox1, "RadioButton1", QStringLiteral("4 vicinity"),
                             {24, 24, 113, 17}, &TVeskForm::RadioButton1Click);
    RadioButton2 = makeRadio(GroupBox1, "RadioButton2", QStringLiteral("8 vicinity"),
                             {24, 48, 113, 17}, &TVeskForm::RadioButton2Click);

    GroupBox2 =
        MakeGroupBox(this, "GroupBox2", QStringLiteral("Saturation"), {8, 96, 233, 105}, false);
    RadioButton3 = makeRadio(GroupBox2, "RadioButton3", QStringLiteral("without any saturation"),
                             {24, 24, 137, 17}, &TVeskForm::RadioButton3Click);
    RadioButton4 = makeRadio(GroupBox2, "RadioButton4", QStringLiteral("Symetric Treatment"),
                             {24, 48, 113, 17}, &TVeskForm::RadioButton4Click);
    RadioButton5 = makeRadio(GroupBox2, "RadioButton5", QStringLiteral("Assymetric treatment"),
                             {24, 72, 137, 17}, &TVeskForm::RadioButton5Click);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(180, 320, 59, 25);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(8, 320, 75, 25);

    SymPanel = MakeGroupBox(this, "SymPanel", QStringLiteral(" Symetric Treatment "),
                            {8, 208, 233, 105}, false);
    AsymPanel = MakeGroupBox(this, "AsymPanel", QStringLiteral(" Asymetric Treatment "),
                             {8, 208, 233, 105}, true);
    Label1 = MakeLabel(SymPanel, "Label1", QStringLiteral("Global Saturation Value"), {16, 40},
                       kEditLeft);
    GlobPercEdit = MakeEdit(SymPanel, "GlobPercEdit", {kEditLeft, 36, 65, 21});
    Label2 = MakeLabel(AsymPanel, "Label2", QStringLiteral("Left Saturation"), {24, 32}, kEditLeft);
    Label3 =
        MakeLabel(AsymPanel, "Label3", QStringLiteral("Rigth Saturation"), {24, 64}, kEditLeft);
    RigthPercEdit = MakeEdit(AsymPanel, "RigthPercEdit", {kEditLeft, 58, 65, 21});
    LeftPercEdit = MakeEdit(AsymPanel, "LeftPercEdit", {kEditLeft, 28, 65, 21});

    connect(GlobPercEdit, &QLineEdit::textChanged, this, &TVeskForm::GlobPercEditChange);
    connect(LeftPercEdit, &QLineEdit::textChanged, this, &TVeskForm::LeftPercEditChange);
    connect(RigthPercEdit, &QLineEdit::textChanged, this, &TVeskForm::RigthPercEditChange);
    connect(BitBtn1, &QPushButton::clicked, this, &TVeskForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TVeskForm::BitBtn2Click);
}

void TVeskForm::ResetVeskForm() {
    Cancelled = false;
    SymPanel->hide();
    AsymPanel->hide();
    RadioButton3->setChecked(false);
    RadioButton4->setChecked(false);
    RadioButton5->setChecked(false);
}

void TVeskForm::RadioButton1Click() {
    RadioButton2->setChecked(false);
    Vicinity = 4;
    GroupBox2->show();
}

void TVeskForm::RadioButton2Click() {
    RadioButton1->setChecked(false);
    Vicinity = 8;
    GroupBox2->show();
}

void TVeskForm::RadioButton3Click() {
    SymPanel->hide();
    AsymPanel->hide();
    RadioButton4->setChecked(false);
    RadioButton5->setChecked(false);
    SaturationMode = 0;
}

void TVeskForm::RadioButton4Click() {
    SymPanel->show();
    AsymPanel->hide();
    RadioButton3->setChecked(false);
    RadioButton5->setChecked(false);
    SaturationMode = 1;
}

void TVeskForm::RadioButton5Click() {
    SymPanel->hide();
    AsymPanel->show();
    RadioButton3->setChecked(false);
    RadioButton4->setChecked(false);
    SaturationMode = 2;
}

void TVeskForm::GlobPercEditChange() { GlobPerc = ConvertedText(GlobPercEdit); }

void TVeskForm::LeftPercEditChange() { LeftPerc = ConvertedText(LeftPercEdit); }

void TVeskForm::RigthPercEditChange() { RightPerc = ConvertedText(RigthPercEdit); }

void TVeskForm::BitBtn1Click() { accept(); }

void TVeskForm::BitBtn2Click() {
    Cancelled = true;
    reject();
}

void TVeskForm::keyPressEvent(QKeyEvent* event) {
    // Esc presses Cancel, as the button of the cancel kind it stands for. Qt would reject the
    // dialog without it, which is what the close box does: that path goes through the close
    // event to reject() and leaves Cancelled false, so the treatment goes on.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        BitBtn2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TVeskForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    outer_.Apply(*this);
    CentreOnOwner();
}

void TVeskForm::CentreOnOwner() {
    // At every showing, on the main form; on the screen when there is none.
    QRect around;
    if (const QWidget* owner = parentWidget()) {
        around = owner->window()->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        around = screen->availableGeometry();
    }
    if (!around.isValid()) return;
    const QSize outer = frameGeometry().size();
    move(around.center() - QPoint(outer.width() / 2, outer.height() / 2));
}

}  // namespace vesk::ui
