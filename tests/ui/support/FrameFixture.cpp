/*
 * Supplies the window tests with image files of predictable pixels, a main window holding the two
 * image windows, and ways to deal with modal windows. The file writers and PatternImage draw on
 * PatternPixel, except the one-colour bitmap, so a test can compute the tone it expects at a
 * position. A command that shows a dialog blocks in that dialog's event loop, so whatever answers
 * it must be set up before the command runs and work from a timer inside that loop.
 */
#include "FrameFixture.h"

#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "core/formats/bmp/Bmp.h"
#include "support/BitmapHead.h"

namespace vesk::test {

// fromStdString reads the bytes as UTF-8, so a path outside ASCII survives only where its narrow
// form is UTF-8.
QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::uint8_t PatternPixel(std::int32_t column, std::int32_t line) {
    return static_cast<std::uint8_t>((column * 7 + line * 13 + 3) % 251);
}

std::string RawPattern(std::int32_t lines, std::int32_t columns) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(lines) * static_cast<std::size_t>(columns));
    for (std::int32_t l = 0; l < lines; ++l)
        for (std::int32_t c = 0; c < columns; ++c)
            bytes.push_back(static_cast<char>(PatternPixel(c, l)));
    return bytes;
}

void WriteRawImage(const std::filesystem::path& raw, std::int32_t lines, std::int32_t columns,
                   const std::string& descriptor) {
    WriteWhole(raw, RawPattern(lines, columns));
    if (!descriptor.empty()) {
        auto txt = raw;
        // Replaces the extension instead of adding one: scan.raw gets scan.txt, and raw files that
        // differ only in extension share a descriptor.
        txt.replace_extension(".txt");
        WriteWhole(txt, descriptor);
    }
}

void WriteGreyBitmap(const std::filesystem::path& path, std::int32_t columns, std::int32_t lines) {
    // Rounds up to a multiple of four, as bitmap rows require: 37 columns take 40 bytes, the last
    // three left zero.
    const auto rowLength = static_cast<std::uint32_t>((columns + 3) / 4 * 4);
    std::string b = BitmapHead(columns, lines, 8, rowLength);
    for (std::int32_t l = lines - 1; l >= 0; --l) {
        std::string row(rowLength, '\0');
        for (std::int32_t c = 0; c < columns; ++c)
            row[static_cast<std::size_t>(c)] = static_cast<char>(PatternPixel(c, l));
        b += row;
    }
    WriteWhole(path, b);
}

void WriteColourBitmap(const std::filesystem::path& path, std::int32_t columns,
                       std::int32_t lines) {
    // Three bytes a pixel before rounding: 37 columns make 111 bytes, padded to 112.
    const auto rowLength = static_cast<std::uint32_t>((columns * 3 + 3) / 4 * 4);
    std::string b = BitmapHead(columns, lines, 24, rowLength);
    for (std::int32_t l = 0; l < lines; ++l) {
        std::string row(rowLength, '\0');
        for (std::int32_t c = 0; c < columns; ++c) {
            // Bitmap pixels are stored blue, green, red, so this colour is red 12, green 34, blue
            // 56.
            row[static_cast<std::size_t>(3 * c)] = 56;
            row[static_cast<std::size_t>(3 * c + 1)] = 34;
            row[static_cast<std::size_t>(3 * c + 2)] = 12;
        }
        b += row;
    }
    WriteWhole(path, b);
}

vesk::IMAGE PatternImage(std::int32_t columns, std::int32_t lines, vesk::ImageState& state) {
    vesk::IMAGE image(columns, lines, state);
    for (std::int32_t l = 0; l < lines; ++l)
        for (std::int32_t c = 0; c < columns; ++c) image.SetPixel(c, l, PatternPixel(c, l));
    return image;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any events.
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

WindowHost::WindowHost(QSize size) {
    frame.resize(size);
    area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    // Taken by reference so the array keeps the labels; it must be filled before ConnectFrame
    // receives it.
    for (auto& panel : panels) {
        panel = new QLabel(frame.statusBar());
        frame.statusBar()->addWidget(panel);
    }
    zoom.setCheckable(true);
    result = std::make_unique<vesk::ui::TResultImageForm>(state, area);
    image = std::make_unique<vesk::ui::TImageForm>(state, area);
    result->ConnectFrame(&zoom, panels);
    image->ConnectFrame(&zoom, panels);
    sizeForm = std::make_unique<vesk::ui::TImageSizeForm>(state, &frame);
    openDialog = std::make_unique<vesk::ui::PictureFileDialog>(
        &frame, QStringLiteral("OPEN IMAGE"), vesk::ui::OpenFilterText(),
        vesk::ui::PictureFileDialog::Mode::Open);
    frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
}

// Members go in reverse order of declaration, so the dialogs and image windows are destroyed
// before the frame they were given as parent, and the frame does not delete them a second time.
WindowHost::~WindowHost() = default;

vesk::ui::OpenImageContext WindowHost::OpenContext() {
    return {state, *openDialog, *sizeForm, *image};
}

void WindowHost::Open(std::vector<std::function<void(QWidget*)>> answers) {
    // Counted before the move below empties the list.
    const auto expected = static_cast<int>(answers.size());
    ModalSequence sequence(std::move(answers));
    auto context = OpenContext();
    vesk::ui::OpenImage(context);
    // Catches too few windows only. One beyond the answers leaves the count unchanged; the
    // sequence closes it by force at its deadline and reports a failure.
    EXPECT_EQ(sequence.answered(), expected) << "not every expected window came up";
}

void WindowHost::OpenFile(const std::filesystem::path& path, int entry) {
    Open({ChooseFile(Q(path), entry)});
}

struct ModalRecorder::State {
    std::function<void(QWidget*)> answer;
    std::vector<SeenModal> seen;
    int deadlineMs = 0;
    ShowingWatches watches;
    QTimer timer;
};

ModalRecorder::ModalRecorder(std::function<void(QWidget*)> answer, int deadlineMs)
    : state_(std::make_shared<State>()) {
    state_->answer = std::move(answer);
    state_->deadlineMs = deadlineMs;
    state_->timer.setInterval(10);
    // The state owns the timer, so a strong pointer in the timer's callback would keep both alive
    // for good. The lock taken on each tick holds the state while an answer runs, even if the
    // recorder goes meanwhile.
    std::weak_ptr<State> weak = state_;
    QObject::connect(&state_->timer, &QTimer::timeout, [weak] {
        auto state = weak.lock();
        if (!state) return;
        // Drops showings that have ended and answers again those still open, before the active
        // window is looked at.
        state->watches.Check();
        QWidget* modal = QApplication::activeModalWidget();
        // Each showing is recorded once and answered until it has closed: the same dialog shown
        // again (a command may show it twice in a row, with no moment in between to see it
        // hidden) is a new showing.
        if (!modal || !modal->isVisible() || state->watches.Watches(modal)) return;
        SeenModal seen{modal->metaObject()->className(), modal->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) seen.text = box->text();
        state->seen.push_back(seen);
        // A copy, since the stored answer is needed again for the next window.
        std::function<void(QWidget*)> action = state->answer;
        if (!action) {
            action = [](QWidget* window) {
                if (qobject_cast<QMessageBox*>(window) != nullptr) {
                    AcceptDialog(window);
                } else {
                    RejectDialog(window);
                }
            };
        }
        state->watches.Add(modal, std::move(action), state->deadlineMs);
    });
    state_->timer.start();
}

ModalRecorder::~ModalRecorder() = default;

const std::vector<SeenModal>& ModalRecorder::seen() const { return state_->seen; }

std::function<void(QWidget*)> NoteMessage(std::vector<SeenModal>& seen) {
    // The list is held by reference and must outlive the action. A window that stays open is
    // answered again by its watch, and is then noted once more.
    return [&seen](QWidget* modal) {
        SeenModal note{modal->metaObject()->className(), modal->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) note.text = box->text();
        seen.push_back(note);
        AcceptDialog(modal);
    };
}

QImage Grab(QWidget& widget) { return widget.grab().toImage(); }

}  // namespace vesk::test
