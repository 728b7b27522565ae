#pragma once
// TMainForm, the frame: a multiple-document window holding the two image windows, with the menu
// bar, the tool bar and the status bar. It owns ImageState; its handlers only start commands.

#include <QMainWindow>
#include <array>
#include <memory>

#include "core/images/ImageState.h"
#include "ui/platform/PictureFileDialog.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;

namespace vesk::ui {

class TAuthorForm;
class TCopyrigthForm;
class TEnglishInfoForm;
class TFrenchInfoForm;
class THistoGrisForm;
class TImageForm;
class TImageSizeForm;
class TResultImageForm;
class TSelectImageForm;
class TSpanishInfoForm;
class TVeskForm;

// The windows that the frame's commands use, all created once at start.
struct FrameWindows {
    TResultImageForm& ResultImageForm;
    TImageForm& ImageForm;
    THistoGrisForm& HistoGrisForm;
    TImageSizeForm& ImageSizeForm;
    TAuthorForm& AuthorForm;
    TEnglishInfoForm& EnglishInfoForm;
    TFrenchInfoForm& FrenchInfoForm;
    TCopyrigthForm& CopyrigthForm;
    TSpanishInfoForm& SpanishInfoForm;
    TVeskForm& VeskForm;
    TSelectImageForm& SelectImageForm;
};

class TMainForm final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 817;
    static constexpr int kDesignHeight = 652;
    static constexpr int kToolBarHeight = 34;
    static constexpr int kButtonSide = 32;
    static constexpr int kSeparatorWidth = 8;
    static constexpr int kPanelWidth = 250;
    static constexpr int kStatusBarHeight = 19;

    TMainForm();
    ~TMainForm() override;

    // Hands the frame the windows its commands use, and connects the image windows to the zoom
    // button and the status bar. Called once, after every window was created.
    void Bind(const FrameWindows& windows);

    [[nodiscard]] QMdiArea& MdiArea() { return *mdiArea_; }
    [[nodiscard]] PictureFileDialog& OpenPictureDialog() { return *openPictureDialog_; }
    [[nodiscard]] PictureFileDialog& SavePictureDialog1() { return *savePictureDialog_; }

    vesk::ImageState State;

    // Tool bar and its speed buttons, left to right.
    QToolBar* ToolBar1 = nullptr;
    QAction* OpenSpeedButton = nullptr;
    QAction* SaveBinarSpeedButton = nullptr;
    QAction* ZoomSpeedButton = nullptr;
    QAction* TreatmentSpeedButton = nullptr;
    QAction* HistoSpeedButton = nullptr;
    QAction* ExitSpeedButton = nullptr;

    // Menus and their items.
    QMenu* Files = nullptr;
    QMenu* Tools = nullptr;
    QMenu* Window = nullptr;
    QMenu* About = nullptr;
    QMenu* Infos = nullptr;
    QAction* Open = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit = nullptr;
    QAction* Histo = nullptr;
    QAction* GTNumber = nullptr;
    QAction* N2 = nullptr;
    QAction* Treatment = nullptr;
    QAction* Cascade1 = nullptr;
    QAction* Tile1 = nullptr;
    QAction* Previous1 = nullptr;
    QAction* Next1 = nullptr;
    QAction* Author = nullptr;
    QAction* Copyrigth = nullptr;
    QAction* English = nullptr;
    QAction* French = nullptr;
    QAction* Spanish = nullptr;

    // The three readout panels of the status bar.
    std::array<QLabel*, 3> StatusPanels{};

    // Handlers.
    void OpenClick();
    void SaveBinarSpeedButtonClick();
    void ZoomSpeedButtonClick();
    void TreatmentClick();
    void HistoClick();
    void GTNumberClick();
    void ExitClick();
    void Cascade1Click();
    void Tile1Click();
    void Previous1Click();
    void Next1Click();
    void AuthorClick();
    void CopyrigthClick();
    void EnglishClick();
    void FrenchClick();
    void SpanishClick();

    // The frame offers no menu of its own: the toolkit's would let a right-click hide the tool
    // bar, and with it Save and Zoom, which have no menu item.
    QMenu* createPopupMenu() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Makes the whole window, frame included, fill the screen's work area. False while the
    // frame's size is not known yet (the window manager has not framed the window): it is tried
    // again once it has.
    [[nodiscard]] bool FitFrameToWorkArea();
    // Connects an item to its handler; what the command throws is shown, and the program goes on.
    void Bind(QAction* action, void (TMainForm::*handler)());
    void BuildToolBar();
    void BuildMenus();
    void BuildStatusBar();
    void PlaceOnScreen();

    QMdiArea* mdiArea_ = nullptr;
    std::unique_ptr<PictureFileDialog> openPictureDialog_;
    std::unique_ptr<PictureFileDialog> savePictureDialog_;
    std::unique_ptr<FrameWindows> windows_;
    bool placed_ = false;
    bool fitPending_ = false;  // shown before the window manager had framed it
};

}  // namespace vesk::ui
