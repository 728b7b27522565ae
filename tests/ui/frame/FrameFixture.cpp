/*
 * Supplies GUI tests with scratch folders, image files with predictable pixels, a small host for
 * the image windows, and watchers for modal windows. The raw and grey bitmap writers and
 * PatternImage take their pixels from one formula, so a test can compute what a given place should
 * hold. WindowHost shares one state object among its forms and opens images through a scripted
 * list of answers. ModalRecorder instead polls from a timer, so it has to exist before the call
 * that blocks in a modal window.
 */
#include "FrameFixture.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <random>
#include <sstream>

#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "imaging/Bmp.h"

namespace vesk::test {

TempFolder::TempFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        // create_directory returns false when the name already exists, so the loop draws another
        // number; other failures throw. The folder is therefore new to this object, which matters
        // because the destructor deletes it whole.
        path_ = base / ("vesk-frame-" + std::to_string(random() % 100000000000ULL));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempFolder::~TempFolder() {
    // The filesystem calls below take an error code, because an exception leaving a destructor
    // would end the test program.
    std::error_code ignored;
    // Folders made read-only by a test must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The rights are added while the iterator stands on the folder, before increment steps
        // into it.
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Folder(const std::string& name) const {
    const auto folder = path_ / name;
    std::filesystem::create_directories(folder);
    return folder;
}

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::uint8_t PatternPixel(std::int32_t column, std::int32_t line) {
    return static_cast<std::uint8_t>((column * 7 + line * 13 + 3) % 251);
}

std::string RawPattern(std::int32_t lines, std::int32_t columns) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(lines) * static_cast<std::size_t>(columns));
    for (std::int32_t l = 0; l < lines; ++l)
        for (std::int32_t c = 0; c < columns; ++c) bytes.push_back(static_cast<char>(PatternPixel(c, l)));
    return bytes;
}

void WriteRawImage(const std::filesystem::path& raw, std::int32_t lines, std::int32_t columns,
                   const std::string& descriptor) {
    WriteWholeFile(raw, RawPattern(lines, columns));
    if (!descriptor.empty()) {
        auto txt = raw;
        txt.replace_extension(".txt");
        WriteWholeFile(txt, descriptor);
    }
}

namespace {

void Put16(std::string& b, std::size_t at, std::uint32_t v) {
    // Low byte first, whatever the machine's own byte order: 1078 is 0x0436, stored as 0x36 then
    // 0x04. The string must already reach past at + 1.
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string BitmapHead(std::int32_t columns, std::int32_t lines, int bits, std::uint32_t rowLength) {
    // The fixed part takes 54 bytes; 8-bit files add 256 palette entries of 4 bytes, 54 + 1024 =
    // 1078. Pixel rows are appended right after this.
    const std::uint32_t offset = bits == 8 ? 1078 : 54;
    std::string b(offset, '\0');
    Put16(b, 0, 19778);
    Put32(b, 2, offset + rowLength * static_cast<std::uint32_t>(lines));
    Put32(b, 10, offset);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<std::uint32_t>(columns));
    Put32(b, 22, static_cast<std::uint32_t>(lines));
    Put16(b, 26, 1);
    Put16(b, 28, static_cast<std::uint32_t>(bits));
    Put32(b, 34, rowLength * static_cast<std::uint32_t>(lines));
    if (bits == 8) {
        // Entry i gets i in its three colour bytes and keeps 0 in the fourth, so a pixel's value
        // is its grey tone.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (std::uint32_t k = 0; k < 3; ++k) b[54 + 4 * i + k] = static_cast<char>(i);
    }
    return b;
}

}  // namespace

void WriteGreyBitmap(const std::filesystem::path& path, std::int32_t columns, std::int32_t lines) {
    // Rows are padded to a multiple of four bytes: 5 columns give 8 / 4 * 4 = 8, and 8 columns
    // give 11 / 4 * 4 = 8.
    const auto rowLength = static_cast<std::uint32_t>((columns + 3) / 4 * 4);
    std::string b = BitmapHead(columns, lines, 8, rowLength);
    for (std::int32_t l = lines - 1; l >= 0; --l) {
        std::string row(rowLength, '\0');
        for (std::int32_t c = 0; c < columns; ++c) row[static_cast<std::size_t>(c)] = static_cast<char>(PatternPixel(c, l));
        b += row;
    }
    WriteWholeFile(path, b);
}

void WriteColourBitmap(const std::filesystem::path& path, std::int32_t columns, std::int32_t lines) {
    const auto rowLength = static_cast<std::uint32_t>((columns * 3 + 3) / 4 * 4);
    std::string b = BitmapHead(columns, lines, 24, rowLength);
    for (std::int32_t l = 0; l < lines; ++l) {
        std::string row(rowLength, '\0');
        for (std::int32_t c = 0; c < columns; ++c) {
            // Bytes go blue, green, red, so each pixel is red 12, green 34, blue 56. All lines
            // being equal, their order in the file makes no difference.
            row[static_cast<std::size_t>(3 * c)] = 56;
            row[static_cast<std::size_t>(3 * c + 1)] = 34;
            row[static_cast<std::size_t>(3 * c + 2)] = 12;
        }
        b += row;
    }
    WriteWholeFile(path, b);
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
    // The condition is tested before the clock, so a result that arrives during the last round of
    // events still counts, even past the limit.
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
        &frame, QStringLiteral("OPEN IMAGE"),
        QStringLiteral("Raw Image [*.raw]|*.raw|Bitmap [*.bmp]|*.bmp"),
        vesk::ui::PictureFileDialog::Mode::Open);
    frame.show();
    // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failure here is
    // recorded and the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
}

WindowHost::~WindowHost() = default;

vesk::ui::OpenImageContext WindowHost::OpenContext() {
    return {state, *openDialog, *sizeForm, *image};
}

void WindowHost::Open(std::vector<std::function<void(QWidget*)>> answers) {
    const auto expected = static_cast<int>(answers.size());
    ModalSequence sequence(std::move(answers));
    auto context = OpenContext();
    vesk::ui::OpenImage(context);
    EXPECT_EQ(sequence.answered(), expected) << "not every expected window came up";
}

void WindowHost::OpenFile(const std::filesystem::path& path, int entry) {
    Open({ChooseFile(Q(path), entry)});
}

// Owned through a shared pointer so that the timer's handler can hold a weak one. A strong one
// would form a cycle, as the state owns the timer and the timer's connection owns the handler.
struct ModalRecorder::State {
    std::function<void(QWidget*)> answer;
    std::vector<SeenModal> seen;
    QPointer<QWidget> last;
    QTimer timer;
};

ModalRecorder::ModalRecorder(std::function<void(QWidget*)> answer)
    : state_(std::make_shared<State>()) {
    state_->answer = std::move(answer);
    state_->timer.setInterval(10);
    std::weak_ptr<State> weak = state_;
    QObject::connect(&state_->timer, &QTimer::timeout, [weak] {
        auto state = weak.lock();
        if (!state) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            // With nothing modal on screen the last window is forgotten, so the same dialog is
            // recorded again when it returns.
            state->last = nullptr;
            return;
        }
        // Without this, a window left open by its answer would be noted and answered again at each
        // tick.
        if (modal == state->last) return;
        state->last = modal;
        SeenModal seen{modal->metaObject()->className(), modal->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) seen.text = box->text();
        state->seen.push_back(seen);
        // The answer may delete the window; the guarded pointer then turns null instead of
        // dangling.
        QPointer<QWidget> answered = modal;
        if (state->answer) {
            state->answer(modal);
        } else if (qobject_cast<QMessageBox*>(modal) != nullptr) {
            AcceptDialog(modal);
        } else {
            RejectDialog(modal);
        }
        // Closed by the answer: if it is visible at the next look, it was shown again (a command
        // may show the same dialog twice in a row, with no moment in between to see it hidden).
        if (!answered || !answered->isVisible()) state->last = nullptr;
    });
    state_->timer.start();
}

ModalRecorder::~ModalRecorder() = default;

const std::vector<SeenModal>& ModalRecorder::seen() const { return state_->seen; }

std::function<void(QWidget*)> NoteMessage(std::vector<SeenModal>& seen) {
    // Holds a reference to the list, so the list must outlive the returned function.
    return [&seen](QWidget* modal) {
        SeenModal note{modal->metaObject()->className(), modal->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) note.text = box->text();
        seen.push_back(note);
        AcceptDialog(modal);
    };
}

QImage Grab(QWidget& widget) { return widget.grab().toImage(); }

}  // namespace vesk::test
