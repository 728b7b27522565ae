// The open command on an 8192 x 8192 raw image that the page cache holds, against merely reading
// the same file into a buffer. The command is the program's own: the frame's Open, its file dialog
// answered; the time runs from the moment the dialog is accepted to the command's return, so it
// holds the descriptor, the read, the zero result raster, the display raster and the window's
// bitmap. The stages are also timed alone, to see where the time goes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ImageLoading.h"
#include "core/images/Image.h"
#include "ui/frame/ProgramWindows.h"
#include "ui/platform/PictureFileDialog.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

constexpr std::int32_t kSide = 8192;

struct Setting {
    TempFolder folder;
    std::filesystem::path raw = folder.path() / "photo.raw";
    ui::ProgramWindows windows;
    GreyRaster buffer = Touched(kSide, kSide);  // the baseline's destination, already in memory
};

Setting* setting = nullptr;

// Reads the whole file into `into` with plain calls: the least an open can do.
void ReadInto(const std::filesystem::path& path, std::uint8_t* into, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open " + path.string());
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, into + done, size - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (done != size) Fail("short read of " + path.string());
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

void ReadFile(benchmark::State& state) {
    for (auto _ : state) {
        ReadInto(setting->raw, setting->buffer.data(), setting->buffer.cellCount());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// The same into memory that has never been touched, as every open has it.
void ReadFileFresh(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<GreyRaster> fresh = AllocGreyRaster(kSide, kSide);
        if (!fresh) Fail("not enough memory");
        ReadInto(setting->raw, fresh->data(), fresh->cellCount());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void OpenCommand(benchmark::State& state) {
    ui::TMainForm& frame = setting->windows.MainForm;
    Clock::time_point accepted;
    EveryModalAnswer answers([&](QWidget* modal) {
        AnswerFileDialog(modal, QString::fromStdString(setting->raw.string()), ui::kRawFilterEntry);
        accepted = Clock::now();
    });
    for (auto _ : state) {
        const int before = answers.answered();
        frame.OpenClick();
        const double seconds = SecondsSince(accepted);
        if (answers.answered() != before + 1 || !frame.State.OriginalImage ||
            frame.State.OriginalImage->columns() != kSide) {
            state.SkipWithError("the open dialog was not answered as planned");
            break;
        }
        state.SetIterationTime(seconds);
        // The repaints that the new image asks for belong to the repaint figure, not here.
        QCoreApplication::processEvents();
    }
    SetBytes(state);
}

// The stages of the command alone.
void StageRead(benchmark::State& state) {
    for (auto _ : state) {
        LoadedImage loaded = LoadRawImage(setting->raw, kSide, kSide, kProgramBytesPerPixel);
        if (!loaded) Fail(loaded.reason);
        benchmark::DoNotOptimize(loaded.image->data());
    }
    SetBytes(state);
}

void StageDisplayRaster(benchmark::State& state) {
    ImageState scratch;
    for (auto _ : state) {
        IMAGE image(kSide, kSide, scratch);
        image.CopyPixelsFrom(setting->buffer);
        benchmark::DoNotOptimize(image.rows().data());
    }
    SetBytes(state);
}

void StageBitmap(benchmark::State& state) {
    ImageState scratch;
    IMAGE image(kSide, kSide, scratch);
    image.CopyPixelsFrom(setting->buffer);
    for (auto _ : state) {
        std::optional<QImage> bitmap = ui::ToBitmap(image);
        benchmark::DoNotOptimize(bitmap->constBits());
    }
    SetBytes(state);
}

}  // namespace

BENCHMARK(ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCommand)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFileFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(StageRead)->Unit(benchmark::kMillisecond);
BENCHMARK(StageDisplayRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(StageBitmap)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VESK"));
    Setting made;
    setting = &made;
    WriteRawImage(made.raw, PhotoLike(kSide, kSide));
    // Once through, so that the page cache holds the file for every measured read.
    ReadInto(made.raw, made.buffer.data(), made.buffer.cellCount());
    made.windows.MainForm.show();
    QCoreApplication::processEvents();

    const int status = RunFigures(
        argc, argv, "Open command over reading the file into a buffer (8192 x 8192, page cache):",
        {{"open 8192 x 8192 raw", "OpenCommand/manual_time", "ReadFile", 3.0}});
    setting = nullptr;
    return status;
}
