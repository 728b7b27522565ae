#include "ui/frame/MainWindow.h"

#include <qdrawutil.h>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "core/common/Texts.h"
#include "core/common/Tiling.h"
#include "ui/about/Author.h"
#include "ui/about/Copyrigth.h"
#include "ui/about/EnglishInfo.h"
#include "ui/about/FrenchInfo.h"
#include "ui/about/SpanishInfo.h"
#include "ui/commands/OpenCommand.h"
#include "ui/commands/SaveCommand.h"
#include "ui/commands/StatisticsCommands.h"
#include "ui/commands/TreatmentCommand.h"
#include "ui/dialogs/ImageSize.h"
#include "ui/dialogs/SelectImage.h"
#include "ui/dialogs/Vesk.h"
#include "ui/frame/Application.h"
#include "ui/platform/Cursors.h"
#include "ui/platform/FileNames.h"
#include "ui/views/HistoGris.h"
#include "ui/views/ImageWindow.h"
#include "ui/views/ResultImage.h"

// Resources compiled into a static library are registered by name, from the global namespace.
static void RegisterPictures() { Q_INIT_RESOURCE(vesk); }

namespace vesk::ui {
namespace {

// The tool bar's buttons sit edge to edge with 8-pixel separators between them, whatever the
// style's own spacing.
class ToolBarMetrics final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
        case PM_ToolBarItemSpacing:
        case PM_ToolBarItemMargin:
        case PM_ToolBarFrameWidth:
            return 0;
        case PM_ToolBarSeparatorExtent:
            return TMainForm::kSeparatorWidth;
        default:
            // Metrics not named above keep the values of the underlying style, so only the spacing
            // changes.
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// The readout panels look sunken, but the bar draws their frames around them: a frame of the
// panel's own would take two of the bar's few pixels from the text and cut its descenders.
class SunkenStatusPanels final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameStatusBarItem) {
            // Draws a sunken line one pixel wide and returns, so the base style adds no frame of
            // its own.
            qDrawShadePanel(painter, option->rect, option->palette, true, 1);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// Our own drawings, rendered at the size they are shown (and twice that for dense screens).
QIcon Picture(const QString& name) {
    // The drawing is found only if the resources have been registered, which the constructor does
    // before its first call here.
    QSvgRenderer renderer(QStringLiteral(":/vesk/") + name + QStringLiteral(".svg"));
    QIcon icon;
    for (int side : {TMainForm::kButtonSide, 2 * TMainForm::kButtonSide}) {
        QPixmap pixmap(side, side);
        // A new pixmap has undefined contents; clearing it keeps the parts the drawing leaves
        // uncovered transparent.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // Painting is finished before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString Text(std::string_view text) { return FromUtf8(text); }

}  // namespace

TMainForm::TMainForm() {
    RegisterPictures();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Text(vesk::texts::kFrameCaption));
    setToolTip(Text(vesk::texts::kFrameHint));
    // The program's icon, which the image windows show in their title bars too.
    QApplication::setWindowIcon(Picture(QStringLiteral("program")));

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("ClientArea"));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);

    BuildToolBar();
    BuildMenus();
    BuildStatusBar();

    openPictureDialog_ = std::make_unique<PictureFileDialog>(
        this, QStringLiteral("OPEN IMAGE"), OpenFilterText(), PictureFileDialog::Mode::Open);
    openPictureDialog_->SetInitialFolder(InitialImageFolder());
    savePictureDialog_ = std::make_unique<PictureFileDialog>(
        this, QStringLiteral("SAVE RESULT"), SaveFilterText(), PictureFileDialog::Mode::Save);

    InitialiseCursors();
    PlaceOnScreen();
}

TMainForm::~TMainForm() = default;

// Gives the window its first geometry, before it has a frame. setGeometry counts the client area
// only, so at this point the client area alone fills the work area; FitFrameToWorkArea takes the
// frame off at the first showing. Without a screen the designed size stays.
void TMainForm::PlaceOnScreen() {
    resize(kDesignWidth, kDesignHeight);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // Designed centred, but set to fill the work area: a normal window as large as the desktop
    // without its task bar.
    const QRect work = screen->availableGeometry();
    move(work.center() - rect().center());
    setGeometry(work);
}

// QMainWindow would answer a right click with a menu that shows or hides tool bars; returning null
// means no such menu opens.
QMenu* TMainForm::createPopupMenu() { return nullptr; }

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!placed_) {
        placed_ = true;
        // A window manager frames the window after it is shown: the frame's size is unknown
        // until then, and the window shows again (an expose) once it is framed.
        if (!FitFrameToWorkArea() && windowHandle() != nullptr) {
            fitPending_ = true;
            windowHandle()->installEventFilter(this);
        }
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    QWindow* handle = windowHandle();
    if (fitPending_ && watched == handle &&
        (event->type() == QEvent::Expose || event->type() == QEvent::Move ||
         event->type() == QEvent::Resize) &&
        !handle->frameMargins().isNull()) {
        fitPending_ = false;
        handle->removeEventFilter(this);
        // Once the window manager is done with this event, not in the middle of it.
        QMetaObject::invokeMethod(
            this, [this] { static_cast<void>(FitFrameToWorkArea()); }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

// The window's frame is known only once it is on the screen: the whole window, frame included,
// is what fills the work area.
bool TMainForm::FitFrameToWorkArea() {
    QScreen* screen = this->screen();
    const QWindow* handle = windowHandle();
    if (screen == nullptr || handle == nullptr || isMaximized() || isFullScreen()) return true;
    const QMargins frame = handle->frameMargins();
    if (frame.isNull()) return false;
    setGeometry(screen->availableGeometry().marginsRemoved(frame));
    return true;
}

// Sets up the bar, adds one action for each row of a table, then fixes the widths of the
// separators. Binding comes last, because the action members it uses are filled in by the loop
// over the table.
void TMainForm::BuildToolBar() {
    ToolBar1 = new QToolBar(QStringLiteral("ToolBar1"), this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto* metrics = new ToolBarMetrics;
    // setStyle does not take ownership of the style; as a child of the bar it is deleted with it.
    metrics->setParent(ToolBar1);
    ToolBar1->setStyle(metrics);
    // Docked at the top for good: no handle to drag, no floating, and nothing that hides it.
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setAllowedAreas(Qt::TopToolBarArea);
    ToolBar1->toggleViewAction()->setEnabled(false);
    ToolBar1->toggleViewAction()->setVisible(false);
    ToolBar1->setIconSize(QSize(kButtonSide, kButtonSide));
    ToolBar1->setFixedHeight(kToolBarHeight);
    // Unlike NoContextMenu, this policy does not pass the request on to the parent window.
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (ToolBar1->layout() != nullptr) ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    // `action` is the address of the member that receives the new action, `name` becomes the
    // object name of both the action and its button, and `picture` is the drawing's file name
    // without its extension.
    struct Button {
        QAction** action;
        const char* name;
        const char* hint;
        const char* picture;
    };
    const Button buttons[] = {
        {&OpenSpeedButton, "OpenSpeedButton", "Open Gray Tone File", "open"},
        {&SaveBinarSpeedButton, "SaveBinarSpeedButton", "Save Binarized Image", "save"},
        {&ZoomSpeedButton, "ZoomSpeedButton", "Zoom", "zoom"},
        {&TreatmentSpeedButton, "TreatmentSpeedButton", "Treatment", "treatment"},
        {&HistoSpeedButton, "HistoSpeedButton", "Histo", "histo"},
        {&ExitSpeedButton, "ExitSpeedButton", "Exit", "exit"},
    };
    bool first = true;
    for (const Button& b : buttons) {
        // A separator goes before each button except the first: six buttons, five separators.
        if (!first) ToolBar1->addSeparator();
        first = false;
        auto* action = new QAction(Picture(QString::fromLatin1(b.picture)), QString(), this);
        action->setObjectName(QString::fromLatin1(b.name));
        action->setToolTip(QString::fromLatin1(b.hint));
        action->setIconText(QString::fromLatin1(b.hint));
        ToolBar1->addAction(action);
        // The bar creates the button when the action is added, so it can be looked up and sized
        // only after addAction.
        if (QWidget* widget = ToolBar1->widgetForAction(action)) {
            widget->setFixedSize(kButtonSide, kButtonSide);
            widget->setObjectName(QString::fromLatin1(b.name));
        }
        *b.action = action;
    }
    // addSeparator's widgets are sized in a second pass, found again among the bar's actions.
    for (QAction* action : ToolBar1->actions()) {
        if (!action->isSeparator()) continue;
        if (QWidget* widget = ToolBar1->widgetForAction(action))
            widget->setFixedWidth(kSeparatorWidth);
    }
    // The checked state of this action is the zoom mode itself. It has to be checkable first, as
    // setChecked has no effect on an action that is not.
    ZoomSpeedButton->setCheckable(true);
    ZoomSpeedButton->setChecked(false);

    // Open, Treatment, Histogram and Exit also have menu items. Those are separate actions that
    // share only the handler, so disabling one would not disable the other.
    Bind(OpenSpeedButton, &TMainForm::OpenClick);
    Bind(SaveBinarSpeedButton, &TMainForm::SaveBinarSpeedButtonClick);
    Bind(ZoomSpeedButton, &TMainForm::ZoomSpeedButtonClick);
    Bind(TreatmentSpeedButton, &TMainForm::TreatmentClick);
    Bind(HistoSpeedButton, &TMainForm::HistoClick);
    Bind(ExitSpeedButton, &TMainForm::ExitClick);
}

void TMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));

    // A null parentMenu puts the menu on the menu bar, any other makes it a submenu. addMenu does
    // not take ownership, so the main window is made the parent.
    const auto menu = [this](QMenu* parentMenu, const char* name, const char* text) {
        auto* m = new QMenu(QString::fromLatin1(text), this);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        if (parentMenu != nullptr) parentMenu->addMenu(m);
        else menuBar()->addMenu(m);
        return m;
    };
    // Items are connected through Bind, so what a menu command throws is shown in the same way as
    // for a tool button.
    const auto item = [this](QMenu* m, const char* name, const char* text,
                             void (TMainForm::*handler)()) {
        QAction* action = m->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(name));
        Bind(action, handler);
        return action;
    };
    const auto separator = [](QMenu* m, const char* name) {
        QAction* action = m->addSeparator();
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };

    // The order of these calls is the order of the menus and items on the screen.
    Files = menu(nullptr, "Files", "Files");
    Open = item(Files, "Open", "Open Gray Tone  Image", &TMainForm::OpenClick);
    N1 = separator(Files, "N1");
    Exit = item(Files, "Exit", "Exit", &TMainForm::ExitClick);

    Tools = menu(nullptr, "Tools", "Tools");
    Histo = item(Tools, "Histo", "Histogram", &TMainForm::HistoClick);
    GTNumber = item(Tools, "GTNumber", "Gray Tones Number", &TMainForm::GTNumberClick);
    N2 = separator(Tools, "N2");
    Treatment = item(Tools, "Treatment", "Treatment", &TMainForm::TreatmentClick);

    Window = menu(nullptr, "Window", "Window");
    Cascade1 = item(Window, "Cascade1", "Cascade", &TMainForm::Cascade1Click);
    Tile1 = item(Window, "Tile1", "Tile", &TMainForm::Tile1Click);
    Previous1 = item(Window, "Previous1", "Previous", &TMainForm::Previous1Click);
    Next1 = item(Window, "Next1", "Next", &TMainForm::Next1Click);

    About = menu(nullptr, "About", "About");
    Author = item(About, "Author", "Author", &TMainForm::AuthorClick);
    Copyrigth = item(About, "Copyrigth", "Copyrigth", &TMainForm::CopyrigthClick);
    // Infos hangs under About, so About must exist already; with a null parent it would land on
    // the bar.
    Infos = menu(About, "Infos", "Infos");
    English = item(Infos, "English", "English", &TMainForm::EnglishClick);
    French = item(Infos, "French", "French", &TMainForm::FrenchClick);
    Spanish = item(Infos, "Spanish", "Spanish", &TMainForm::SpanishClick);
}

void TMainForm::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    auto* frames = new SunkenStatusPanels;
    // As with the tool bar, the style is parented to the widget that uses it, because setStyle
    // leaves ownership with the caller.
    frames->setParent(bar);
    bar->setStyle(frames);
    for (std::size_t i = 0; i < StatusPanels.size(); ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFixedWidth(kPanelWidth);
        // Readouts are shown literally, never interpreted as rich text.
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::NoFrame);
        // Never shorter than the font's letters, descenders included.
        panel->setMinimumHeight(panel->fontMetrics().height());
        // Added without a stretch factor, so the panels keep their fixed width and line up from
        // the left.
        bar->addWidget(panel);
        StatusPanels[i] = panel;
    }
    // The designed height, or more where the platform's font needs it.
    bar->setFixedHeight(std::max(kStatusBarHeight, bar->sizeHint().height()));
}

// The triggered signal carries a checked flag, which the lambda drops since handlers take no
// argument. Having `this` as the context object ends the connection when the window is destroyed.
void TMainForm::Bind(QAction* action, void (TMainForm::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
}

// The second step of set-up. The forms are QObjects and cannot be copied, so the stored copy
// refers to the caller's own forms, which must live as long as commands can run.
void TMainForm::Bind(const FrameWindows& windows) {
    windows_ = std::make_unique<FrameWindows>(windows);
    // Both image windows get the same action and panels, hence one zoom mode and one set of
    // readouts between them.
    windows_->ImageForm.ConnectFrame(ZoomSpeedButton, StatusPanels);
    windows_->ResultImageForm.ConnectFrame(ZoomSpeedButton, StatusPanels);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TMainForm::OpenClick() {
    if (!windows_) return;
    OpenImageContext context{State, *openPictureDialog_, windows_->ImageSizeForm,
                             windows_->ImageForm};
    OpenImage(context);
}

// Needs no check of windows_: the state and the dialog belong to the frame and exist once it is
// constructed.
void TMainForm::SaveBinarSpeedButtonClick() { SaveResult(State, *savePictureDialog_); }

void TMainForm::ZoomSpeedButtonClick() {
    // A checkable action flips its state before it emits triggered, so isChecked already gives the
    // new mode.
    SetAppCursor(ZoomSpeedButton->isChecked() ? AppCursor::Magnifier : AppCursor::Arrow);
}

void TMainForm::TreatmentClick() {
    if (!windows_) return;
    RunTreatmentCommand(State, windows_->VeskForm, windows_->ResultImageForm);
}

void TMainForm::HistoClick() {
    if (!windows_) return;
    ShowHistogram(windows_->SelectImageForm, windows_->HistoGrisForm);
}

void TMainForm::GTNumberClick() {
    if (!windows_) return;
    CountGreyTones(State, windows_->SelectImageForm);
}

// close() sends a close event, so this takes the same way out as the window's close box.
void TMainForm::ExitClick() { close(); }

void TMainForm::Cascade1Click() {
    // From the client area's top left, back to front, each child one title bar further right and
    // down than the one behind it: no child covers the title bar of one behind it, so every title
    // bar shows and can be clicked. The active child comes last, in front. Minimised children
    // keep their place.
    QMdiSubWindow* active = mdiArea_->currentSubWindow();
    QList<QMdiSubWindow*> children;
    for (QMdiSubWindow* child : mdiArea_->subWindowList(QMdiArea::StackingOrder)) {
        if (child->isVisible() && !child->isMinimized() && child != active) children.append(child);
    }
    if (active != nullptr && active->isVisible() && !active->isMinimized()) children.append(active);
    if (children.isEmpty()) return;

    for (QMdiSubWindow* child : children) {
        if (child->isMaximized()) child->showNormal();
    }
    // The step is the tallest title bar, frame included: the part of a child above its contents.
    int step = 1;
    for (QMdiSubWindow* child : children) {
        if (child->widget() != nullptr) step = std::max(step, child->widget()->y());
    }
    const QRect client = mdiArea_->viewport()->rect();
    int offset = 0;
    for (QMdiSubWindow* child : children) {
        // Each keeps its size as far as the client area holds it from its place.
        const QSize size = child->size()
                               .boundedTo(QSize(client.width() - offset, client.height() - offset))
                               .expandedTo(child->minimumSize());
        child->setGeometry(QRect(client.topLeft() + QPoint(offset, offset), size));
        child->raise();
        offset += step;
    }
    if (active != nullptr && active == children.back()) mdiArea_->setActiveSubWindow(active);
}

void TMainForm::Tile1Click() {
    // One above the other, each as wide as the client area; minimised children keep their place.
    QList<QMdiSubWindow*> children;
    // StackingOrder lists the windows from the bottom up; reading it backwards gives the topmost
    // window the first place.
    const QList<QMdiSubWindow*> stacking = mdiArea_->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        // Hidden and minimised children are left out before the count is taken, so no strip is
        // reserved for them.
        if ((*it)->isVisible() && !(*it)->isMinimized()) children.append(*it);
    }
    const QRect client = mdiArea_->viewport()->rect();
    // QRect::right() is left + width - 1, while vesk::Rect is used with an exclusive right edge,
    // as the width taken below shows. A client area 800 pixels wide at 0 has right() 799 and is
    // passed as 800; the bottom edge is treated likewise.
    const std::vector<vesk::Rect> places = vesk::TileOneAboveAnother(
        {client.left(), client.top(), client.right() + 1, client.bottom() + 1},
        static_cast<std::int32_t>(children.size()));
    for (std::size_t i = 0; i < places.size(); ++i) {
        QMdiSubWindow* child = children[static_cast<qsizetype>(i)];
        // A maximised child is restored first, so that the geometry applies to it as a normal
        // window.
        if (child->isMaximized()) child->showNormal();
        const vesk::Rect& place = places[i];
        child->setGeometry(place.left, place.top, place.right - place.left,
                           place.bottom - place.top);
    }
}

// Moves through the area's activation order, which in Qt is the order of creation unless it is set
// otherwise.
void TMainForm::Previous1Click() { mdiArea_->activatePreviousSubWindow(); }

void TMainForm::Next1Click() { mdiArea_->activateNextSubWindow(); }

// As with the other information windows below, exec() returns only when the dialog is closed, and
// the same form is shown again next time.
void TMainForm::AuthorClick() {
    if (windows_) windows_->AuthorForm.exec();
}

void TMainForm::CopyrigthClick() {
    if (windows_) windows_->CopyrigthForm.exec();
}

void TMainForm::EnglishClick() {
    if (windows_) windows_->EnglishInfoForm.exec();
}

void TMainForm::FrenchClick() {
    if (windows_) windows_->FrenchInfoForm.exec();
}

void TMainForm::SpanishClick() {
    if (windows_) windows_->SpanishInfoForm.exec();
}

}  // namespace vesk::ui
