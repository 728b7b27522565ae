// The frame with every window of the program, made as the program makes them.
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <ostream>

#include "FrameFixture.h"
#include "core/common/Texts.h"
#include "ui/commands/OpenCommand.h"
#include "ui/frame/ProgramWindows.h"
#include "ui/platform/Cursors.h"

namespace vesk::test {
namespace {

using vesk::ui::AppCursor;
using vesk::ui::TMainForm;

// Starts the program's complete set of windows and checks the frame from outside: real mouse
// clicks, triggered actions and sent events go in, and geometry, texts, cursor and active window
// are read back. The fixture builds a fresh ProgramWindows for a test and shows the frame before
// the test body runs. The right-click, cascade and command tests derive from it and take their
// cases from tables, whose entries find their widgets in the frame of the running test. Commands
// that open modal windows run under a ModalRecorder, whose record is compared afterwards. The
// start-order test does without the fixture, because its event filter must be in place before the
// first window is made.
class Frame : public ::testing::Test {
protected:
    // Some tests end with the frame hidden by its Exit command. By default Qt takes the closing of
    // the last window as a request to quit, which could end the event loops that later tests in
    // the same process wait in.
    static void SetUpTestSuite() { QApplication::setQuitOnLastWindowClosed(false); }
    void SetUp() override {
        windows = std::make_unique<vesk::ui::ProgramWindows>();
        main().show();
        // The tests measure places and click on widgets, so the frame must really be on the screen
        // first. A fatal failure here makes gtest leave out the test body, while TearDown still
        // runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main()));
    }
    void TearDown() override {
        // The windows go first, then the cursor is put back. The cursor belongs to the whole
        // application and outlives the windows, so a magnifier left by a zoom test would otherwise
        // reach the next test.
        windows.reset();
        vesk::ui::SetAppCursor(AppCursor::Arrow);
    }
    TMainForm& main() { return windows->MainForm; }
    // widgetForAction gives null for an action that is not on the tool bar, and the result is
    // dereferenced at once, so pass tool bar actions here and not menu items.
    QWidget& Button(QAction* action) { return *main().ToolBar1->widgetForAction(action); }
    void Click(QAction* action) { QTest::mouseClick(&Button(action), Qt::LeftButton); }
    // The hint a tooltip request at `pos` of `widget` brings up, empty when none shows.
    QString HintAt(QWidget& widget, QPoint pos) {
        // A tip of our own first: hiding one takes a while, so an old tip could pass for a new one.
        const QString none = QStringLiteral("no hint shown");
        QToolTip::showText(widget.mapToGlobal(pos), none, &widget);
        QHelpEvent help(QEvent::ToolTip, pos, widget.mapToGlobal(pos));
        // sendEvent returns after the request has been handled, so the tip can be read on the next
        // line. If nothing answers, the placeholder is still showing and the result is empty; if
        // the request hides the tip, the result is empty as well; any other text is the widget's
        // hint.
        QApplication::sendEvent(&widget, &help);
        const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return shown == none ? QString() : shown;
    }
    std::unique_ptr<vesk::ui::ProgramWindows> windows;
};

TEST_F(Frame, CaptionPlaceAndHint) {
    EXPECT_EQ(main().windowTitle(), QStringLiteral(" Vesk_V2"));
    EXPECT_EQ(main().toolTip(), QStringLiteral("Local Filing"));
    EXPECT_EQ(main().frameGeometry(), main().screen()->availableGeometry())
        << "fills the work area";
    EXPECT_FALSE(main().isMaximized()) << "as a normal window";
    // overrideCursor gives null when no override is set, so this line also relies on the arrow
    // being set as an override and not merely being the default shape.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
}

TEST_F(Frame, OpenDialogStartsInTheImagesFolder) {
    const QFileDialog& open = main().OpenPictureDialog().Dialog();
    EXPECT_EQ(open.windowTitle(), QStringLiteral("OPEN IMAGE"));
    // Both sides pass through QDir::absolutePath, so a relative path or a trailing slash in one of
    // them makes no difference.
    EXPECT_EQ(open.directory().absolutePath(), QDir(vesk::ui::InitialImageFolder()).absolutePath());
    EXPECT_EQ(main().OpenPictureDialog().FilterNames(),
              (QStringList{"Raw Image [*.raw]", "Bitmap [*.bmp]",
                           "Images [*.pgm *.png *.tif *.tiff *.fits *.fit *.fts]"}));
    // The third entry shows every file of the formats it reads.
    EXPECT_EQ(open.nameFilters().at(2),
              QStringLiteral("Images [*.pgm *.png *.tif *.tiff *.fits *.fit *.fts] (*.pgm *.png "
                             "*.tif *.tiff *.fits *.fit *.fts)"));
    EXPECT_EQ(main().SavePictureDialog1().Dialog().windowTitle(), QStringLiteral("SAVE RESULT"));
    EXPECT_EQ(main().SavePictureDialog1().FilterNames(),
              (QStringList{"Raster Images [*.raw]", "Bitmaps [*.bmp]", "PGM Images [*.pgm]",
                           "PNG Images [*.png]", "TIFF Images [*.tif]"}));
}

TEST_F(Frame, ToolBarButtonsSitAtTheirPlaces) {
    struct Expected {
        QAction* action;
        const char* hint;
        // Left edge in the tool bar's own coordinates, since the button is the tool bar's child.
        int x;
        bool checkable;
    };
    // The buttons are 32 pixels wide with 8 free pixels after them, which gives the steps of 40:
    // 0, 40, 80 and so on to 200. The hint is asked for at (16, 16), the middle of a button.
    const Expected buttons[] = {
        {main().OpenSpeedButton, "Open Gray Tone File", 0, false},
        {main().SaveBinarSpeedButton, "Save Binarized Image", 40, false},
        {main().ZoomSpeedButton, "Zoom", 80, true},
        {main().TreatmentSpeedButton, "Treatment", 120, false},
        {main().HistoSpeedButton, "Histo", 160, false},
        {main().ExitSpeedButton, "Exit", 200, false},
    };
    EXPECT_EQ(main().ToolBar1->height(), 34);
    EXPECT_EQ(main().ToolBar1->iconSize(), QSize(32, 32));
    for (const Expected& b : buttons) {
        QWidget& button = Button(b.action);
        EXPECT_EQ(button.geometry().x(), b.x) << b.hint;
        EXPECT_EQ(button.size(), QSize(32, 32)) << b.hint;
        EXPECT_EQ(b.action->toolTip(), QString::fromLatin1(b.hint));
        EXPECT_EQ(b.action->isCheckable(), b.checkable) << b.hint;
        EXPECT_TRUE(b.action->isEnabled());
        EXPECT_FALSE(b.action->icon().isNull()) << b.hint;
        EXPECT_EQ(HintAt(button, QPoint(16, 16)), QString::fromLatin1(b.hint));
    }
    EXPECT_FALSE(main().ZoomSpeedButton->isChecked()) << "the zoom starts up";
}

// The menus, item by item: "-" is a separator, ">" opens a submenu.
TEST_F(Frame, MenusHoldExactlyTheirItems) {
    // Texts are compared character for character, spaces included. Infos has an entry of its own
    // after the four menus of the bar, because the About entry shows only that the submenu is
    // there, not what it holds.
    const std::vector<std::pair<QString, QStringList>> expected = {
        {"Files", {"Open Gray Tone  Image", "-", "Exit"}},
        {"Tools", {"Histogram", "Gray Tones Number", "-", "Treatment"}},
        {"Window", {"Cascade", "Tile", "Previous", "Next"}},
        {"About", {"Author", "Copyrigth", ">Infos"}},
        {"Infos", {"English", "French", "Spanish"}},
    };
    // The loop below pairs this list with the expected one by index, so both must keep the same
    // order: menus[4] is Infos, and so is expected[4].
    std::vector<QMenu*> menus{main().Files, main().Tools, main().Window, main().About,
                              main().Infos};
    QStringList topLevel;
    for (QAction* action : main().menuBar()->actions()) topLevel << action->text();
    EXPECT_EQ(topLevel, (QStringList{"Files", "Tools", "Window", "About"}));
    for (std::size_t i = 0; i < menus.size(); ++i) {
        EXPECT_EQ(menus[i]->title(), expected[i].first);
        QStringList items;
        for (QAction* action : menus[i]->actions()) {
            // Separators are told apart first, and then entries that carry a menu. A submenu's
            // action has a text like a plain item, so without the second branch Infos could not be
            // distinguished from a command.
            if (action->isSeparator()) items << "-";
            else if (action->menu() != nullptr) items << ">" + action->text();
            else items << action->text();
            EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        }
        EXPECT_EQ(items, expected[i].second) << expected[i].first.toStdString();
    }
}

TEST_F(Frame, StatusBarHasThreePanelsOf250Pixels) {
    EXPECT_EQ(main().statusBar()->height(), 19);
    for (QLabel* panel : main().StatusPanels) {
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->width(), 250);
        EXPECT_TRUE(panel->text().isEmpty());
        EXPECT_TRUE(panel->isVisible());
    }
}

// The rows of `image` within `columns` that hold a dark pixel of text: the first and the last.
std::pair<int, int> InkRows(const QImage& image, int left, int right) {
    // Both stay -1 when no row holds ink, which lets the caller tell a blank strip from text that
    // starts in row 0.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        // The columns are clamped to the image, so a panel that reaches past the grabbed picture
        // does not cause reads outside it.
        for (int x = std::max(left, 0); x <= std::min(right, image.width() - 1); ++x) {
            // Grey runs from 0 for black to 255 for white: 95 counts as ink and 96 does not, so
            // the pale edges of smoothed letters are left out. One dark pixel settles a row. The
            // last row moves on with each inked row, so blank rows in between do not end the
            // range.
            if (qGray(image.pixel(x, y)) < 96) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// The readouts are drawn whole: the letters that go below the line ("y" of "Gray", "g" of
// "Image") are not cut by the panel, and each panel keeps its width.
TEST_F(Frame, StatusPanelsDrawTheirTextWhole) {
    const std::array<std::string, 3> texts = {
        vesk::texts::GreyTonePanel(255), vesk::texts::ImageSizePanel(512, 640), "Gray Tone : 128 "};
    QStatusBar& bar = *main().statusBar();
    for (std::size_t i = 0; i < texts.size(); ++i)
        main().StatusPanels[i]->setText(QString::fromStdString(texts[i]));
    QApplication::processEvents();
    const QImage shown = bar.grab().toImage();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        QLabel& panel = *main().StatusPanels[i];
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(panel.width(), 250);
        EXPECT_TRUE(bar.rect().contains(panel.geometry()));
        // Where the label puts its text: centred in its contents, as tall as the font.
        const QFontMetrics metrics(panel.font());
        const QRect contents = panel.contentsRect();
        // With contents starting at row 1 and 17 high, a font of height 15 starts at 1 + 2 / 2 = 2
        // and ends before row 17, within the limit of 18. Both checks are needed because the
        // division rounds toward zero: a font of 18 gives 1 + (-1) / 2 = 1, which passes the first
        // check, but 1 + 18 = 19 fails the second. The + 1 is there because QRect::bottom is the
        // last row inside.
        const int top = contents.top() + (contents.height() - metrics.height()) / 2;
        EXPECT_GE(top, contents.top());
        EXPECT_LE(top + metrics.ascent() + metrics.descent(), contents.bottom() + 1)
            << "the font's descent falls below the panel";

        // The same text drawn with room to spare, against what the bar shows.
        QImage free(metrics.horizontalAdvance(panel.text()) + 8, 3 * metrics.height(),
                    QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it is filled before drawing; otherwise stray
        // dark values could be counted as ink.
        free.fill(Qt::white);
        {
            // The block ends the painter before InkRows reads the image.
            QPainter painter(&free);
            painter.setFont(panel.font());
            painter.setPen(Qt::black);
            // drawText takes the baseline, not the top. With a height of 15 and an ascent of 12
            // the baseline is row 27 of 45, so the text fills rows 15 to 29 and has a whole line
            // of room above and below.
            painter.drawText(4, metrics.height() + metrics.ascent(), panel.text());
        }
        const auto [freeTop, freeBottom] = InkRows(free, 0, free.width() - 1);
        ASSERT_GE(freeTop, 0);
        // The picture was taken of the whole bar, so the panel's contents are moved from panel
        // coordinates into bar coordinates before their columns are searched.
        const QRect place = contents.translated(panel.pos());
        const auto [shownTop, shownBottom] = InkRows(shown, place.left(), place.right());
        ASSERT_GE(shownTop, 0) << "no text drawn";
        // The two drawings sit at different heights, so their extents are compared and not their
        // rows. Free text in rows 17 to 29 gives 12, and so does shown text in rows 3 to 15; with
        // its tails cut off at row 13 the shown text would give only 10.
        EXPECT_EQ(shownBottom - shownTop, freeBottom - freeTop) << "the letters are cut";
    }
}

TEST_F(Frame, TwoImageWindowsFromTheStartResultFirst) {
    // Creation order does not change when a window is activated or raised, unlike stacking order,
    // so it shows which window was made first.
    const QList<QMdiSubWindow*> children = main().MdiArea().subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0], &windows->ResultImageForm);
    EXPECT_EQ(children[1], &windows->ImageForm);
    for (QMdiSubWindow* child : children) {
        EXPECT_TRUE(child->isVisible());
        EXPECT_EQ(child->windowTitle(), QStringLiteral("Image (1:1)"));
    }
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("VESK"));
}

// Notes, in order, every widget that is given a parent while it watches.
class ParentingRecorder final : public QObject {
public:
    // A filter on the application object sees events before their receivers do, whatever object
    // they are for. The recorder must therefore exist before the windows it is to note.
    ParentingRecorder() { QApplication::instance()->installEventFilter(this); }
    ~ParentingRecorder() override { QApplication::instance()->removeEventFilter(this); }
    ParentingRecorder(const ParentingRecorder&) = delete;
    ParentingRecorder& operator=(const ParentingRecorder&) = delete;
    // Where `widget` was first given a parent, or -1.
    [[nodiscard]] int PlaceOf(const QObject* widget) const {
        const qsizetype at = children_.indexOf(widget);
        return static_cast<int>(at);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            // The event can arrive while the child is still being constructed, so only its address
            // is kept and nothing is called on it. A child already in the list keeps its first
            // place when it is given another parent later.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (!children_.contains(child)) children_.append(child);
        }
        // The base class returns false, which lets the event go on to its receiver; the recorder
        // only watches.
        return QObject::eventFilter(watched, event);
    }

private:
    // Addresses in the order of first parenting. They are not owned and are only compared, so an
    // entry may outlast its object.
    QList<const QObject*> children_;
};

// Every window the program has is made once at start, in its fixed order: the frame first (all
// the others go into it), then the result window, the image window and the nine dialogs.
TEST(StartOrder, TwelveWindowsInTheirOrder) {
    ParentingRecorder recorder;
    vesk::ui::ProgramWindows w;
    // The frame is not in this list; it is checked as the ancestor that the other eleven must
    // have.
    const std::vector<std::pair<const char*, const QWidget*>> order = {
        {"ResultImageForm", &w.ResultImageForm}, {"ImageForm", &w.ImageForm},
        {"HistoGrisForm", &w.HistoGrisForm},     {"ImageSizeForm", &w.ImageSizeForm},
        {"AuthorForm", &w.AuthorForm},           {"EnglishInfoForm", &w.EnglishInfoForm},
        {"FrenchInfoForm", &w.FrenchInfoForm},   {"CopyrigthForm", &w.CopyrigthForm},
        {"SpanishInfoForm", &w.SpanishInfoForm}, {"VeskForm", &w.VeskForm},
        {"SelectImageForm", &w.SelectImageForm},
    };
    // PlaceOf gives -1 for a window that was never noted, and -1 is not greater than -1, so even a
    // missing first window fails the comparison.
    int previous = -1;
    for (const auto& [name, window] : order) {
        bool inFrame = false;
        // The whole chain of parents is climbed, because a window in the MDI area has an inner
        // widget of that area as its parent and not the frame itself.
        for (const QObject* up = window->parent(); up != nullptr && !inFrame; up = up->parent())
            inFrame = up == &w.MainForm;
        EXPECT_TRUE(inFrame) << name << " belongs to the frame";
        // Other child objects are noted too, so the places are not consecutive: 12 followed by 57
        // is in order.
        const int place = recorder.PlaceOf(window);
        EXPECT_GT(place, previous) << name << " comes after the window before it";
        previous = place;
    }
}

TEST_F(Frame, FrameHintShowsOnlyOverTheFramesOwnParts) {
    // The exit button starts at 200 and is 32 wide, so its right edge is 231 and the point asked
    // about is 291, on the free part of the tool bar.
    const QRect last = Button(main().ExitSpeedButton).geometry();
    EXPECT_EQ(HintAt(*main().ToolBar1, QPoint(last.right() + 60, 10)),
              QStringLiteral("Local Filing"));
    EXPECT_EQ(HintAt(*main().statusBar(), QPoint(5, 5)), QStringLiteral("Local Filing"));
    // Qt passes an unanswered tooltip request up through the parents, so one made over an image
    // window can travel towards the frame. The empty result means the frame's hint does not show
    // there.
    EXPECT_EQ(HintAt(windows->ImageForm.PaintBox(), QPoint(10, 10)), QString());
    EXPECT_EQ(HintAt(windows->ResultImageForm, QPoint(10, 5)), QString());
}

// A right-click anywhere on the frame brings up no menu: the toolkit's own one offers to hide the
// tool bar, and with it the only way to Save and to Zoom.
struct RightClickPlace {
    // Becomes part of the gtest test name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // The widget clicked and the point in it.
    std::function<std::pair<QWidget*, QPoint>(TMainForm&)> where;
    // Sent to that widget itself rather than to its child under the point.
    bool straight = false;
};
// gtest prints a failing case through this; without it the message would show the raw bytes of the
// struct.
void PrintTo(const RightClickPlace& c, std::ostream* out) { *out << c.name; }

// In the widget's own coordinates: a bar of 1000 x 34 gives (996, 17).
QPoint NearRightEnd(const QWidget& widget) { return {widget.width() - 4, widget.height() / 2}; }

class FrameRightClick : public Frame, public ::testing::WithParamInterface<RightClickPlace> {};

TEST_P(FrameRightClick, ShowsNoMenuAndTheToolBarStays) {
    // The place is a function because the table is made before any frame exists. It is called
    // here, with the frame shown and laid out, so the widget and its geometry are those of this
    // test.
    auto [widget, pos] = GetParam().where(main());
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->rect().contains(pos));
    // The widget a real click at that point reaches, so that the event travels up as Qt sends it.
    QWidget* target = widget;
    if (!GetParam().straight && widget->childAt(pos) != nullptr) target = widget->childAt(pos);
    const QPoint local = target->mapFrom(widget, pos);
    // The context menu can be asked for with the mouse or with the keyboard, and neither may bring
    // one up. A popup that does appear is closed, so that it cannot be taken for the result of the
    // next pass.
    for (auto reason : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
        QContextMenuEvent event(reason, local, target->mapToGlobal(local));
        QApplication::sendEvent(target, &event);
        QApplication::processEvents();
        QWidget* popup = QApplication::activePopupWidget();
        EXPECT_EQ(popup, nullptr) << "a " << (popup ? popup->metaObject()->className() : "")
                                  << " came up";
        if (popup != nullptr) popup->close();
    }
    // This search also finds a visible menu that is not the active popup, which the check in the
    // loop would miss.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QMenu*>(top) != nullptr && top->isVisible())
            << "a menu is on the screen";
    }
    EXPECT_TRUE(main().ToolBar1->isVisible());
    // QMainWindow asks this method for the menu to show on a right-click, so null means there is
    // nothing to show.
    EXPECT_EQ(main().createPopupMenu(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPlace, FrameRightClick,
    ::testing::Values(
        RightClickPlace{
            "MenuBarFreePart",
            [](TMainForm& m) {
                return std::pair<QWidget*, QPoint>{m.menuBar(), NearRightEnd(*m.menuBar())};
            }},
        RightClickPlace{"MenuBarItem",
                        [](TMainForm& m) {
                            return std::pair<QWidget*, QPoint>{
                                m.menuBar(),
                                m.menuBar()->actionGeometry(m.Files->menuAction()).center()};
                        }},
        RightClickPlace{
            "ToolBarFreePart",
            [](TMainForm& m) {
                return std::pair<QWidget*, QPoint>{m.ToolBar1, NearRightEnd(*m.ToolBar1)};
            }},
        RightClickPlace{"ToolButton",
                        [](TMainForm& m) {
                            return std::pair<QWidget*, QPoint>{
                                m.ToolBar1->widgetForAction(m.SaveBinarSpeedButton),
                                QPoint(16, 16)};
                        }},
        RightClickPlace{
            "StatusBarFreePart",
            [](TMainForm& m) {
                return std::pair<QWidget*, QPoint>{m.statusBar(), NearRightEnd(*m.statusBar())};
            }},
        RightClickPlace{"StatusPanel",
                        [](TMainForm& m) {
                            return std::pair<QWidget*, QPoint>{m.StatusPanels[1], QPoint(10, 5)};
                        }},
        // Straight to the frame itself, at the tool bar's and the menu bar's free parts.
        RightClickPlace{"FrameAtTheToolBar",
                        [](TMainForm& m) {
                            // The tool bar's point is translated into frame coordinates, since the
                            // event goes to the frame itself and skips the tool bar lying over
                            // that point.
                            return std::pair<QWidget*, QPoint>{
                                &m, m.ToolBar1->mapTo(&m, NearRightEnd(*m.ToolBar1))};
                        },
                        true},
        RightClickPlace{"FrameAtTheMenuBar",
                        [](TMainForm& m) {
                            return std::pair<QWidget*, QPoint>{
                                &m, m.menuBar()->mapTo(&m, NearRightEnd(*m.menuBar()))};
                        },
                        true}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The tool bar stays where it is, docked at the top, and nothing offers to hide it.
TEST_F(Frame, ToolBarCannotBeMovedFloatedOrClosed) {
    QToolBar& bar = *main().ToolBar1;
    EXPECT_FALSE(bar.isMovable());
    EXPECT_FALSE(bar.isFloatable());
    EXPECT_FALSE(bar.isFloating());
    EXPECT_EQ(bar.allowedAreas(), Qt::TopToolBarArea);
    EXPECT_EQ(main().toolBarArea(&bar), Qt::TopToolBarArea);
    // This is the action Qt provides for hiding and showing a tool bar. Triggering a disabled
    // action does nothing, so the bar must still be visible after the attempt.
    QAction* toggle = bar.toggleViewAction();
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isEnabled());
    toggle->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(bar.isVisible());
}

TEST_F(Frame, NextAndPreviousSwapTheActiveWindow) {
    QMdiArea& area = main().MdiArea();
    // The starting window is set explicitly, so the expected sequence does not depend on which one
    // start-up left active. With two windows a step in either direction leads to the other one.
    area.setActiveSubWindow(&windows->ImageForm);
    main().Next1->trigger();
    EXPECT_EQ(area.activeSubWindow(), &windows->ResultImageForm);
    main().Next1->trigger();
    EXPECT_EQ(area.activeSubWindow(), &windows->ImageForm);
    main().Previous1->trigger();
    EXPECT_EQ(area.activeSubWindow(), &windows->ResultImageForm);
    main().Previous1->trigger();
    EXPECT_EQ(area.activeSubWindow(), &windows->ImageForm);
}

TEST_F(Frame, TilePutsOneAboveTheOtherAcrossTheFullWidth) {
    QMdiArea& area = main().MdiArea();
    area.setActiveSubWindow(&windows->ImageForm);
    main().Tile1->trigger();
    const QRect client = area.viewport()->rect();
    const QRect top = windows->ImageForm.geometry();  // the active one first
    const QRect bottom = windows->ResultImageForm.geometry();
    EXPECT_EQ(top.left(), 0);
    EXPECT_EQ(bottom.left(), 0);
    EXPECT_EQ(top.width(), client.width());
    EXPECT_EQ(bottom.width(), client.width());
    EXPECT_EQ(top.top(), 0);
    // QRect::bottom is the last row inside, so + 1 means the windows meet without a gap or an
    // overlap. An area 701 high can only be split into 350 and 351, hence the tolerance of one row
    // below.
    EXPECT_EQ(bottom.top(), top.bottom() + 1);
    EXPECT_EQ(bottom.bottom(), client.bottom());
    EXPECT_LE(std::abs(top.height() - bottom.height()), 1);
}

TEST_F(Frame, ArrangingLeavesAMinimisedWindowMinimised) {
    windows->ResultImageForm.showMinimized();
    main().Tile1->trigger();
    EXPECT_TRUE(windows->ResultImageForm.isMinimized());
    // Tiling shares the area among the windows that are not minimised, so the one that is left
    // takes all of it.
    EXPECT_EQ(windows->ImageForm.geometry(), main().MdiArea().viewport()->rect());
    main().Cascade1->trigger();
    EXPECT_TRUE(windows->ResultImageForm.isMinimized());
}

TEST_F(Frame, CascadeOverlapsTheWindowsFromTheTopLeft) {
    // Both windows are first moved away from the corner, so the places found afterwards are the
    // work of the command.
    windows->ImageForm.move(300, 200);
    windows->ResultImageForm.move(250, 150);
    main().Cascade1->trigger();
    const QRect a = windows->ResultImageForm.geometry();
    const QRect b = windows->ImageForm.geometry();
    // This test accepts either window as the first of the cascade; the higher one is taken as
    // first, and the second must lie further right and further down.
    const QRect first = a.top() <= b.top() ? a : b;
    const QRect second = a.top() <= b.top() ? b : a;
    EXPECT_EQ(first.topLeft(), QPoint(0, 0));
    EXPECT_GT(second.left(), first.left());
    EXPECT_GT(second.top(), first.top());
    EXPECT_TRUE(first.intersects(second));
}

// The part of a child above its contents: its title bar, frame included, in the client area.
QRect TitleBar(const QMdiSubWindow& child) {
    // The contents start below the title bar, so their y inside the child is the height wanted: a
    // child at (0, 0), 400 wide, with contents at y 26 gives rows 0 to 25. The child must have a
    // contents widget and be laid out already.
    return {child.geometry().topLeft(), QSize(child.width(), child.widget()->y())};
}

struct CascadeCase {
    const char* name;
    bool resultActive;
};
void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.name; }

class CascadeWith : public Frame, public ::testing::WithParamInterface<CascadeCase> {};

TEST_P(CascadeWith, EveryTitleBarShowsAndTheActiveWindowIsInFront) {
    QMdiArea& area = main().MdiArea();
    // Both arms are cast to the base class because the conditional operator needs one common type
    // to bind the reference to.
    QMdiSubWindow& active = GetParam().resultActive
                                ? static_cast<QMdiSubWindow&>(windows->ResultImageForm)
                                : static_cast<QMdiSubWindow&>(windows->ImageForm);
    windows->ImageForm.move(300, 200);
    windows->ResultImageForm.move(250, 150);
    area.setActiveSubWindow(&active);
    main().Cascade1->trigger();
    QApplication::processEvents();

    EXPECT_EQ(area.activeSubWindow(), &active) << "the active window stays active";
    // Stacking order runs from the rearmost window to the front one, so back() is the window on
    // top.
    const QList<QMdiSubWindow*> stacking = area.subWindowList(QMdiArea::StackingOrder);
    ASSERT_EQ(stacking.size(), 2);
    EXPECT_EQ(stacking.back(), &active) << "in front";
    const QRect client = area.viewport()->rect();
    EXPECT_EQ(stacking.front()->geometry().topLeft(), client.topLeft()) << "from the top left";
    // A window's title bar is checked against the windows in front of it, the only ones that can
    // cover it. With two windows that is a single pair; the front one has none to compare with,
    // but its title bar must still lie inside the area.
    for (qsizetype behind = 0; behind < stacking.size(); ++behind) {
        const QRect title = TitleBar(*stacking[behind]);
        ASSERT_GT(title.height(), 0);
        EXPECT_TRUE(client.contains(title)) << stacking[behind]->objectName().toStdString();
        for (qsizetype front = behind + 1; front < stacking.size(); ++front) {
            EXPECT_FALSE(stacking[front]->geometry().intersects(title))
                << stacking[front]->objectName().toStdString() << " covers the title bar of "
                << stacking[behind]->objectName().toStdString();
        }
    }
    EXPECT_TRUE(stacking.front()->geometry().intersects(stacking.back()->geometry()))
        << "overlapping";
}

INSTANTIATE_TEST_SUITE_P(Active, CascadeWith,
                         ::testing::Values(CascadeCase{"ImageWindow", false},
                                           CascadeCase{"ResultWindow", true}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(Frame, ClosingAnImageWindowMinimisesIt) {
    QMdiSubWindow& window = windows->ImageForm;
    // A plain sub window goes away when closed. This one has to turn the close into minimising and
    // stay in the area, so the count below remains 2.
    window.close();
    QApplication::processEvents();
    EXPECT_TRUE(window.isMinimized());
    EXPECT_EQ(main().MdiArea().subWindowList().size(), 2);
}

TEST_F(Frame, ZoomButtonSwitchesTheCursor) {
    Click(main().ZoomSpeedButton);
    EXPECT_TRUE(main().ZoomSpeedButton->isChecked());
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), AppCursor::Magnifier);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    // The hot spot is the pixel of the cursor picture that counts as the pointer's position: 13
    // columns right and 12 rows down from its top left corner.
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(13, 12));
    Click(main().ZoomSpeedButton);
    EXPECT_FALSE(main().ZoomSpeedButton->isChecked());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
}

TEST_F(Frame, ExitEndsWithoutAQuestion) {
    // Set up before the command runs, so that a confirmation window would be noted; the empty
    // record shows that none came up.
    ModalRecorder recorder;
    main().Exit->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(main().isVisible());
    EXPECT_TRUE(recorder.seen().empty());
}

// Every menu item and tool button runs its command: what it brings up, or what it changes.
struct Binding {
    const char* name;
    // Chooses the route: a click on the tool button, or a walk through the menus.
    bool toolButton;
    // A pointer to a member and not an action, because the table is built before the frame exists.
    // The test applies it to its own frame.
    QAction* TMainForm::*action;
    // The whole sequence is compared, so an extra, missing or misplaced window fails, and an empty
    // list means that none may come up.
    std::vector<std::string> modals;  // the class of each modal window it brings up, in order
    std::function<bool(vesk::ui::ProgramWindows&)> effect;  // what is true afterwards
};
void PrintTo(const Binding& c, std::ostream* os) { *os << c.name; }

// The program's own dialogs by their class; file dialogs and message boxes by their title too.
std::string ModalClass(const SeenModal& seen) {
    // An open dialog becomes "QFileDialog:OPEN IMAGE", while a message box without a title stays
    // "QMessageBox", which is what the gray tones count expects.
    std::string text = seen.className;
    const bool titled = text == "QFileDialog" || text == "QMessageBox";
    if (titled && !seen.title.isEmpty()) text.append(1, ':').append(seen.title.toStdString());
    return text;
}

class Bindings : public Frame, public ::testing::WithParamInterface<Binding> {
protected:
    // The frame's menu that holds `action`, or null.
    QMenu* MenuHolding(QAction* action) {
        for (QMenu* menu : {main().Files, main().Tools, main().Window, main().About, main().Infos})
            if (menu->actions().contains(action)) return menu;
        return nullptr;
    }
    // A menu item is chosen with the mouse, through the menu bar and any submenu.
    void ChooseFromMenu(QAction* item) {
        // Built from the item outwards and inserted at the front, so the outermost menu comes
        // first. For English, Infos holds the item and About holds the action of Infos; no menu
        // holds the action of About, so the climb ends with About, Infos.
        std::vector<QMenu*> path;
        for (QMenu* menu = MenuHolding(item); menu != nullptr;
             menu = MenuHolding(menu->menuAction()))
            path.insert(path.begin(), menu);
        ASSERT_FALSE(path.empty()) << "the item is in no menu";
        QMenuBar* bar = main().menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(path.front()->menuAction()).center());
        // Opens the submenus one after another, waiting for a menu to show before clicking in it.
        // A path of one menu skips this loop; About, Infos takes one pass, which clicks the Infos
        // entry.
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            ASSERT_TRUE(WaitFor([&] { return path[i]->isVisible(); }));
            QTest::mouseClick(path[i], Qt::LeftButton, {},
                              path[i]->actionGeometry(path[i + 1]->menuAction()).center());
        }
        ASSERT_TRUE(WaitFor([&] { return path.back()->isVisible(); }));
        QTest::mouseClick(path.back(), Qt::LeftButton, {},
                          path.back()->actionGeometry(item).center());
    }
};

TEST_P(Bindings, RunsItsCommand) {
    const Binding& b = GetParam();
    QAction* action = main().*(b.action);
    ASSERT_NE(action, nullptr);
    // Next and Previous are expected to end on the result window, so the image window must be the
    // active one beforehand.
    main().MdiArea().setActiveSubWindow(&windows->ImageForm);
    // Neither window may start in the corner, or the effect expected of Cascade could hold before
    // the command has run.
    windows->ImageForm.move(200, 100);
    windows->ResultImageForm.move(150, 50);
    ModalRecorder recorder;
    if (b.toolButton) Click(action);
    else ChooseFromMenu(action);
    QApplication::processEvents();
    std::vector<std::string> seen;
    for (const SeenModal& m : recorder.seen()) seen.push_back(ModalClass(m));
    // The classes are compared after the command has finished and the pending events are handled,
    // so windows that open one after another are all in the record.
    EXPECT_EQ(seen, b.modals);
    if (b.effect) {
        EXPECT_TRUE(b.effect(*windows)) << "the command's effect";
    }
}

// Serves both Next and Previous: from the image window, either step ends on the result window.
bool ResultActive(vesk::ui::ProgramWindows& w) {
    return w.MainForm.MdiArea().activeSubWindow() == &w.ResultImageForm;
}

// Written in the form ModalClass builds, class, colon and title, so a changed dialog title fails
// the binding tests too.
const std::string kOpenDialog = "QFileDialog:OPEN IMAGE";
const std::string kSaveDialog = "QFileDialog:SAVE RESULT";
const std::string kVesk = "vesk::ui::TVeskForm";
const std::string kSelect = "vesk::ui::TSelectImageForm";
const std::string kHisto = "vesk::ui::THistoGrisForm";

// One row for each menu item or tool button. Where an item and a button share a command, both rows
// expect the same windows. Order and repeats count: Treatment must show TVeskForm twice and then
// the CAUTION box.
std::vector<Binding> AllBindings() {
    return {
        {"OpenItem", false, &TMainForm::Open, {kOpenDialog}, {}},
        {"OpenButton", true, &TMainForm::OpenSpeedButton, {kOpenDialog}, {}},
        {"SaveButton", true, &TMainForm::SaveBinarSpeedButton, {kSaveDialog}, {}},
        {"ZoomButton",
         true,
         &TMainForm::ZoomSpeedButton,
         {},
         [](vesk::ui::ProgramWindows& w) {
             return w.MainForm.ZoomSpeedButton->isChecked() &&
                    vesk::ui::CurrentAppCursor() == AppCursor::Magnifier;
         }},
        {"TreatmentItem", false, &TMainForm::Treatment, {kVesk, kVesk, "QMessageBox:CAUTION"}, {}},
        {"TreatmentButton",
         true,
         &TMainForm::TreatmentSpeedButton,
         {kVesk, kVesk, "QMessageBox:CAUTION"},
         {}},
        {"HistogramItem", false, &TMainForm::Histo, {kSelect, kHisto}, {}},
        {"HistoButton", true, &TMainForm::HistoSpeedButton, {kSelect, kHisto}, {}},
        {"GrayTonesNumberItem", false, &TMainForm::GTNumber, {kSelect, "QMessageBox"}, {}},
        {"CascadeItem",
         false,
         &TMainForm::Cascade1,
         {},
         [](vesk::ui::ProgramWindows& w) {
             // The comparison of the two tests is an exclusive or: (0, 0) and (24, 24) pass, while
             // both windows in the corner, or neither, fail.
             const QPoint a = w.ImageForm.pos();
             const QPoint b = w.ResultImageForm.pos();
             return (a == QPoint(0, 0)) != (b == QPoint(0, 0));
         }},
        {"TileItem",
         false,
         &TMainForm::Tile1,
         {},
         [](vesk::ui::ProgramWindows& w) {
             const int width = w.MainForm.MdiArea().viewport()->width();
             return w.ImageForm.width() == width && w.ResultImageForm.width() == width;
         }},
        {"PreviousItem", false, &TMainForm::Previous1, {}, ResultActive},
        {"NextItem", false, &TMainForm::Next1, {}, ResultActive},
        {"AuthorItem", false, &TMainForm::Author, {"vesk::ui::TAuthorForm"}, {}},
        {"CopyrigthItem", false, &TMainForm::Copyrigth, {"vesk::ui::TCopyrigthForm"}, {}},
        {"EnglishItem", false, &TMainForm::English, {"vesk::ui::TEnglishInfoForm"}, {}},
        {"FrenchItem", false, &TMainForm::French, {"vesk::ui::TFrenchInfoForm"}, {}},
        {"SpanishItem", false, &TMainForm::Spanish, {"vesk::ui::TSpanishInfoForm"}, {}},
        {"ExitItem",
         false,
         &TMainForm::Exit,
         {},
         [](vesk::ui::ProgramWindows& w) { return !w.MainForm.isVisible(); }},
        {"ExitButton",
         true,
         &TMainForm::ExitSpeedButton,
         {},
         [](vesk::ui::ProgramWindows& w) { return !w.MainForm.isVisible(); }},
    };
}

INSTANTIATE_TEST_SUITE_P(EveryItem, Bindings, ::testing::ValuesIn(AllBindings()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace vesk::test
