// The parts of vesk-batch that a child process cannot show well: what the planner charges each
// file, how many jobs run together under a memory budget and on a disk with little room, jobs run
// when the system gives no more threads, the order in which their answers come, the progress text
// and the JSON strings of file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/BatchJobs.h"
#include "batch/BatchOptions.h"
#include "batch/BatchPlan.h"
#include "batch/ReportText.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/GreyImageFile.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/LineFiles.h"
#include "core/formats/OutputRoom.h"
#include "core/formats/PngFile.h"
#include "core/formats/ReadingMemory.h"
#include "core/treatment/StreamedTreatment.h"
#include "core/treatment/Treatment.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

namespace vesk::batch {
namespace {

// Runs jobs that each hold their working set for a moment, and records the most memory and the
// most jobs that were running together.
struct Recorder {
    std::mutex mutex;
    std::uint64_t held = 0;
    std::uint64_t mostHeld = 0;
    unsigned running = 0;
    unsigned mostRunning = 0;
    std::vector<std::size_t> delivered;
};

void RunRecorded(Recorder& recorder, const std::vector<std::uint64_t>& sets, unsigned workers,
                 std::uint64_t memory) {
    JobSchedule schedule;
    schedule.count = sets.size();
    schedule.workers = workers;
    schedule.memoryBytes = memory;
    schedule.workingSet = [&sets](std::size_t i) { return sets[i]; };
    schedule.run = [&](std::size_t i) {
        {
            const std::lock_guard lock(recorder.mutex);
            recorder.held += sets[i];
            recorder.mostHeld = std::max(recorder.mostHeld, recorder.held);
            recorder.mostRunning = std::max(recorder.mostRunning, ++recorder.running);
        }
        // Later jobs finish first, so that the order of delivery is put to the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + (sets.size() - i) % 5));
        {
            const std::lock_guard lock(recorder.mutex);
            recorder.held -= sets[i];
            --recorder.running;
        }
        return JobResult{0, std::to_string(i), {}};
    };
    schedule.deliver = [&](std::size_t i, JobResult& result) {
        EXPECT_EQ(result.out, std::to_string(i));
        recorder.delivered.push_back(i);
    };
    RunJobs(schedule);
}

std::vector<std::size_t> Ordered(std::size_t count) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    return order;
}

TEST(RunJobs, EveryWorkerIsUsedWhenTheMemoryAllows) {
    Recorder recorder;
    RunRecorded(recorder, std::vector<std::uint64_t>(40, 10), 4, 1000);
    EXPECT_EQ(recorder.mostRunning, 4U);
    EXPECT_EQ(recorder.delivered, Ordered(40));
}

TEST(RunJobs, FewerRunTogetherWhenTheirMemoryDoesNotFit) {
    Recorder recorder;
    // Two of 40 fit in 100 at once, and never a third.
    RunRecorded(recorder, std::vector<std::uint64_t>(30, 40), 8, 100);
    EXPECT_LE(recorder.mostHeld, 100U);
    EXPECT_EQ(recorder.mostRunning, 2U);
    EXPECT_EQ(recorder.delivered, Ordered(30));
}

TEST(RunJobs, AJobLargerThanTheMemoryStillRunsAndTheOthersGoOn) {
    Recorder recorder;
    std::vector<std::uint64_t> sets(10, 30);
    sets[4] = 500;  // refused by its reader, in the real program, as soon as it runs
    RunRecorded(recorder, sets, 3, 100);
    EXPECT_EQ(recorder.delivered, Ordered(10));
}

TEST(RunJobs, OneWorkerRunsOneAtATime) {
    Recorder recorder;
    RunRecorded(recorder, std::vector<std::uint64_t>(12, 0), 1, 100);
    EXPECT_EQ(recorder.mostRunning, 1U);
    EXPECT_EQ(recorder.delivered, Ordered(12));
}

TEST(RunJobs, AJobThatThrowsFailsAlone) {
    JobSchedule schedule;
    schedule.count = 3;
    schedule.workers = 2;
    schedule.memoryBytes = 100;
    schedule.run = [](std::size_t i) {
        if (i == 1) throw std::runtime_error("broken");
        return JobResult{0, "ok", {}};
    };
    std::vector<int> statuses;
    schedule.deliver = [&](std::size_t, JobResult& result) { statuses.push_back(result.status); };
    RunJobs(schedule);
    EXPECT_EQ(statuses, (std::vector<int>{0, 1, 0}));
}

// A disk of `size` bytes shared by the jobs' outputs: each job writes its file while it runs and
// keeps it, or removes it when it fails, and no file may pass the room left.
struct FakeDisk {
    std::mutex mutex;
    std::uint64_t size = 0;
    std::uint64_t used = 0;
    bool overfilled = false;

    std::optional<DiskRoom> room() {
        const std::lock_guard lock(mutex);
        return DiskRoom{1, size - used};
    }
    bool write(std::uint64_t bytes) {
        const std::lock_guard lock(mutex);
        if (used + bytes > size) {
            overfilled = true;
            return false;
        }
        used += bytes;
        return true;
    }
};

// Jobs whose outputs of `outputs[i]` bytes go to `disk`: those that do not fit fail, as the
// writers do on a full disk. Gives the jobs written.
std::vector<std::size_t> WriteOnDisk(FakeDisk& disk, const std::vector<std::uint64_t>& outputs,
                                     unsigned workers, Recorder& recorder) {
    std::vector<std::size_t> written;
    JobSchedule schedule;
    schedule.count = outputs.size();
    schedule.workers = workers;
    schedule.memoryBytes = 1000;
    schedule.outputBytes = [&outputs](std::size_t i) { return outputs[i]; };
    schedule.diskRoom = [&disk](std::size_t) { return disk.room(); };
    schedule.run = [&](std::size_t i) {
        {
            const std::lock_guard lock(recorder.mutex);
            recorder.mostRunning = std::max(recorder.mostRunning, ++recorder.running);
        }
        // The file takes its room at once, as a reserved one does, and is whole a moment later.
        const bool fits = disk.write(outputs[i]);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        {
            const std::lock_guard lock(recorder.mutex);
            --recorder.running;
        }
        return JobResult{fits ? 0 : 1, {}, {}};
    };
    schedule.deliver = [&](std::size_t i, JobResult& result) {
        recorder.delivered.push_back(i);
        if (result.status == 0) written.push_back(i);
    };
    RunJobs(schedule);
    return written;
}

// Eight outputs of 100 on a disk of 300 (the room of 3 and a little): the three that fit are
// written whatever the jobs, the others fail one at a time, and no two outputs ever fight over
// the same room.
TEST(RunJobs, OutputsAreSetAsideAgainstTheRoomLeftOnTheirDisk) {
    for (const unsigned workers : {1U, 3U, 8U}) {
        FakeDisk disk;
        disk.size = 320;
        Recorder recorder;
        const std::vector<std::size_t> written =
            WriteOnDisk(disk, std::vector<std::uint64_t>(8, 100), workers, recorder);
        EXPECT_EQ(written, (std::vector<std::size_t>{0, 1, 2})) << workers << " workers";
        EXPECT_EQ(recorder.delivered, Ordered(8));
        EXPECT_LE(recorder.mostRunning, std::min(workers, 3U));
    }
}

TEST(RunJobs, OutputsThatFitTogetherAllRunTogether) {
    FakeDisk disk;
    disk.size = 10000;
    Recorder recorder;
    const std::vector<std::size_t> written =
        WriteOnDisk(disk, std::vector<std::uint64_t>(24, 100), 6, recorder);
    EXPECT_EQ(written, Ordered(24));
    EXPECT_EQ(recorder.mostRunning, 6U);
    EXPECT_FALSE(disk.overfilled);
}

// A file larger than all the room still runs, alone, and its writer refuses it; the smaller ones
// after it are written.
TEST(RunJobs, AnOutputLargerThanTheDiskRunsAloneAndTheOthersGoOn) {
    FakeDisk disk;
    disk.size = 1000;
    Recorder recorder;
    std::vector<std::uint64_t> outputs(6, 100);
    outputs[2] = 5000;
    const std::vector<std::size_t> written = WriteOnDisk(disk, outputs, 4, recorder);
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 1, 3, 4, 5}));
    EXPECT_EQ(recorder.delivered, Ordered(6));
}

// Jobs that wait for each other: each one holds on until `count` run together, or until a
// deadline shared by all has passed (then the scheduler kept them apart, and none waits again).
class Meeting {
public:
    explicit Meeting(std::size_t count) : count_(count) {}

    void arrive() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        met_.notify_all();
        if (!met_.wait_until(lock, deadline_, [&] { return arrived_ >= count_; })) missed_ = true;
    }
    [[nodiscard]] bool everyoneMet() {
        const std::lock_guard lock(mutex_);
        return !missed_ && arrived_ >= count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable met_;
    const std::size_t count_;
    std::size_t arrived_ = 0;
    bool missed_ = false;
    const std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
};

// Whether all of `schedule.count` jobs, as many workers, ran together.
bool AllRanTogether(JobSchedule schedule) {
    Meeting meeting(schedule.count);
    schedule.workers = static_cast<unsigned>(schedule.count);
    schedule.run = [&](std::size_t) {
        meeting.arrive();
        return JobResult{};
    };
    schedule.deliver = [](std::size_t, JobResult&) {};
    RunJobs(schedule);
    return meeting.everyoneMet();
}

// Outputs on different disks do not share their room: two disks with the room of two outputs
// each run four jobs together.
TEST(RunJobs, EachDiskHasItsOwnRoom) {
    JobSchedule schedule;
    schedule.count = 4;
    schedule.memoryBytes = 1000;
    schedule.outputBytes = [](std::size_t) { return std::uint64_t{100}; };
    schedule.diskRoom = [](std::size_t i) { return std::optional<DiskRoom>(DiskRoom{i % 2, 250}); };
    EXPECT_TRUE(AllRanTogether(schedule));
}

// An output of no size (a stream, a command that writes none) waits for no room.
TEST(RunJobs, OutputsOfNoSizeTakeNoRoom) {
    JobSchedule schedule;
    schedule.count = 3;
    schedule.memoryBytes = 1000;
    schedule.outputBytes = [](std::size_t) { return std::uint64_t{0}; };
    schedule.diskRoom = [](std::size_t) { return std::optional<DiskRoom>(DiskRoom{1, 0}); };
    EXPECT_TRUE(AllRanTogether(schedule));
}

// The system refuses threads after the first `allowed`: every job still runs, on the threads
// there are, and each result comes in its order.
TEST(RunJobs, JobsThatGetNoThreadRunOnTheThreadsThereAre) {
    for (const unsigned allowed : {0U, 1U, 3U}) {
        unsigned started = 0;
        std::mutex mutex;
        std::set<std::thread::id> threads;
        JobSchedule schedule;
        schedule.count = 20;
        schedule.workers = 8;
        schedule.memoryBytes = 1000;
        schedule.startThread = [&](std::function<void()> work) {
            if (started == allowed) {
                throw std::system_error(EAGAIN, std::generic_category(), "thread refused");
            }
            ++started;
            return std::jthread(std::move(work));
        };
        schedule.run = [&](std::size_t i) {
            {
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return JobResult{0, std::to_string(i), {}};
        };
        std::vector<std::size_t> delivered;
        schedule.deliver = [&](std::size_t i, JobResult& result) {
            EXPECT_EQ(result.out, std::to_string(i));
            EXPECT_EQ(result.status, 0);
            delivered.push_back(i);
        };
        RunJobs(schedule);
        EXPECT_EQ(delivered, Ordered(20)) << allowed << " threads allowed";
        EXPECT_LE(threads.size(), allowed + 1U);
    }
}

// ---- What the planner charges each file -------------------------------------------------------

namespace fs = std::filesystem;

const fs::path kFixtures = VESK_FIXTURES_DIR;

BatchOptions Parsed(const std::vector<std::string>& words) {
    std::vector<std::string_view> views(words.begin(), words.end());
    ParsedCommandLine parsed = ParseCommandLine(views);
    EXPECT_TRUE(parsed) << parsed.problem;
    return parsed ? *parsed.options : BatchOptions{};
}

// An image of lines x columns in `name`'s format: a raw file with its descriptor, a bitmap or a
// PGM file, of one tone.
void WriteImage(const fs::path& path, std::int32_t lines, std::int32_t columns) {
    const std::string pixels(static_cast<std::size_t>(lines) * static_cast<std::size_t>(columns),
                             '\x50');
    const std::string size = std::to_string(lines) + "\n" + std::to_string(columns) + "\n";
    const std::string extension = path.extension().string();
    if (extension == ".raw") {
        test::WriteWhole(path, pixels);
        test::WriteWhole(fs::path(path).replace_extension(".txt"), size);
    } else if (extension == ".pgm") {
        test::WriteWhole(path, "P5\n" + std::to_string(columns) + " " + std::to_string(lines) +
                                   "\n255\n" + pixels);
    } else {
        ADD_FAILURE() << "no image of " << path;
    }
}

// How a job's memory is counted: its treatment's bands, the peak of a reader with buffers of its
// own (the single-file check's figure), or so many bytes a pixel.
constexpr unsigned kBands = 0;
constexpr unsigned kReaderPeak = 1;

struct ChargeCase {
    const char* name;
    std::vector<std::string> words;  // the command, without its files
    const char* input;               // made in the folder, or a fixture's path below it
    const char* output;              // empty: no output
    unsigned bytesPerPixel;          // kBands for a treatment band by band, or kReaderPeak
    bool outputTakesRoom;
};

void PrintTo(const ChargeCase& c, std::ostream* out) { *out << c.name; }

// Puts the process's way of writing PNG files back as it was, when it goes.
class KeptPngWriting {
public:
    KeptPngWriting() = default;
    ~KeptPngWriting() { SetPngWriting(before_); }
    KeptPngWriting(const KeptPngWriting&) = delete;
    KeptPngWriting& operator=(const KeptPngWriting&) = delete;

private:
    const PngWriting before_ = CurrentPngWriting();
};

class PlannerCharge : public ::testing::TestWithParam<ChargeCase> {};

TEST_P(PlannerCharge, IsWhatTheJobsReaderAndPathTake) {
    const ChargeCase& c = GetParam();
    test::TempFolder folder;
    constexpr std::int32_t kLines = 600;
    constexpr std::int32_t kColumns = 700;
    fs::path input;
    std::int64_t lines = kLines;
    std::int64_t columns = kColumns;
    if (std::string_view(c.input).find('/') != std::string_view::npos) {
        input = kFixtures / c.input;
        lines = 23;  // every fixture is 37 x 23
        columns = 37;
    } else {
        input = folder / c.input;
        WriteImage(input, kLines, kColumns);
    }
    std::vector<std::string> words = c.words;
    words.push_back(input.string());
    if (c.output[0] != '\0')
        words.push_back(c.output[0] == '-' ? "-" : (folder / c.output).string());
    const BatchOptions options = Parsed(words);
    // As vesk-batch does before it plans: a PNG output's level decides how it is written.
    const KeptPngWriting kept;
    SetPngWriting({options.pngLevel.value_or(kPngDefaultLevel), 0});
    const Plan plan = MakePlan(options);
    ASSERT_TRUE(plan) << plan.problem;
    ASSERT_EQ(plan.jobs.size(), 1U);
    const Job& job = plan.jobs[0];
    const std::uint64_t pixels = static_cast<std::uint64_t>(lines * columns);
    if (c.bytesPerPixel == kBands) {
        EXPECT_TRUE(TreatsBandByBand(options, job));
        const StreamedBands bands =
            PlanStreamedBands(static_cast<std::int32_t>(columns), static_cast<std::int32_t>(lines),
                              {options.vicinity, options.stretch}, {UsableProcessors(), 0});
        // A PNG output's writer holds bands of its own beside the treatment's, and a PNG
        // input's decoder its rows.
        const std::uint64_t writer =
            LineWriterBytes(*OutputFormatOf(job.output), static_cast<std::int32_t>(columns),
                            static_cast<std::int32_t>(lines), UsableProcessors());
        const LineSourceResult opened = OpenInputLines(options, job.input);
        ASSERT_TRUE(opened.source);
        EXPECT_EQ(job.workingSetBytes,
                  bands.bytes + writer + opened.source->ownBytes(true) + kJobOverheadBytes);
        EXPECT_EQ(writer > 0, c.output == std::string_view("out.png"));
        // A few lines for each thread: less than the image once it has more than a few lines.
        if (lines == kLines) {
            EXPECT_LT(bands.bytes, pixels);
        }
    } else if (c.bytesPerPixel == kReaderPeak) {
        EXPECT_FALSE(TreatsBandByBand(options, job));
        const FileFormat format = input.extension() == ".tif" ? FileFormat::Tiff : FileFormat::Png;
        const std::uint64_t readerBytes = ReaderBytes(input, format);
        EXPECT_EQ(
            job.workingSetBytes,
            PeakReadBytes(lines, columns, kBatchBytesPerPixel, readerBytes) + kJobOverheadBytes);
        // The reader's own buffers pass the image and its result here.
        EXPECT_GT(pixels + readerBytes, pixels * kBatchBytesPerPixel);
    } else {
        EXPECT_FALSE(TreatsBandByBand(options, job));
        EXPECT_EQ(job.workingSetBytes, pixels * c.bytesPerPixel + kJobOverheadBytes);
    }
    if (c.outputTakesRoom) {
        EXPECT_GE(job.outputBytes, pixels);
        EXPECT_LT(job.outputBytes, pixels + pixels / 8 + (std::uint64_t{1} << 20));
    } else {
        EXPECT_EQ(job.outputBytes, 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PlannerCharge,
    ::testing::Values(
        ChargeCase{"TreatRawToRaw", {"treat"}, "in.raw", "out.raw", kBands, true},
        ChargeCase{"TreatPgmToBitmap", {"treat"}, "in.pgm", "out.bmp", kBands, true},
        ChargeCase{
            "TreatBitmapToPgm", {"treat"}, "bmp/pil-grey-37x23.bmp", "out.pgm", kBands, true},
        ChargeCase{"TreatRunLengthBitmap",
                   {"treat"},
                   "bmp/im-v5-palette-rle-37x23.bmp",
                   "out.bmp",
                   2,
                   true},
        // A PNG output below level 9 is written band by band, its writer's bands counted.
        ChargeCase{"TreatRawToPng", {"treat"}, "in.raw", "out.png", kBands, true},
        ChargeCase{"TreatPgmToPngOfLevel6",
                   {"treat", "--png-level", "6"},
                   "in.pgm",
                   "out.png",
                   kBands,
                   true},
        // Held whole: a PNG output of level 9 (libpng's writer), a stream, another command.
        ChargeCase{
            "TreatRawToPngOfLevel9", {"treat", "--png-level", "9"}, "in.raw", "out.png", 2, true},
        ChargeCase{
            "TreatRawToStandardOutput", {"treat", "--format", "raw"}, "in.raw", "-", 2, false},
        ChargeCase{"ConvertRawToBitmap", {"convert"}, "in.raw", "out.bmp", 2, true},
        ChargeCase{"TonesOfAPgmFile", {"tones"}, "in.pgm", "", 2, false},
        ChargeCase{"HistogramOfARawFile", {"histogram"}, "in.raw", "h.xls", 2, false},
        // The reader's own buffers count: the samples of every pixel while an interlaced colour
        // PNG is read, libpng's rows and inflate state, a TIFF image's strip of colour.
        ChargeCase{"TreatInterlacedRgbPng",
                   {"treat"},
                   "png/rgb-grey-interlaced.png",
                   "out.bmp",
                   kReaderPeak,
                   true},
        ChargeCase{"ReportOfAnInterlacedRgbPng",
                   {"report"},
                   "png/rgb-grey-interlaced.png",
                   "",
                   kReaderPeak,
                   false},
        ChargeCase{
            "TreatRgbTiffOfOneStrip", {"treat"}, "tiff/rgb-grey.tif", "out.raw", kReaderPeak, true},
        // A grey PNG is read band by band: the bands, and its decoder's own rows.
        ChargeCase{"TreatGreyPng", {"treat"}, "png/grey-8bit.png", "out.raw", kBands, true}),
    [](const ::testing::TestParamInfo<ChargeCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// A 16-bit image holds two bytes a pixel where an 8-bit one holds one: in the bands of its
// treatment band by band, and in its image held whole (DeepBytesPerPixel).
TEST(PlannerCharge, SixteenBitImagesCountTheirTwoBytesAPixel) {
    test::TempFolder folder;
    constexpr std::int32_t kLines = 600;
    constexpr std::int32_t kColumns = 700;
    constexpr std::uint64_t kPixels = std::uint64_t{kLines} * kColumns;
    const std::string size = std::to_string(kLines) + "\n" + std::to_string(kColumns) + "\n";
    const std::string samples(2 * kPixels, '\x50');
    test::WriteWhole(folder / "in.raw", samples);
    test::WriteWhole(folder / "in.txt", size);
    test::WriteWhole(folder / "in.pgm", "P5\n" + std::to_string(kColumns) + " " +
                                            std::to_string(kLines) + "\n65535\n" + samples);
    struct DeepCharge {
        std::vector<std::string> words;  // the command and its options
        const char* input;
        const char* output;  // empty: no output
        bool bands;
    };
    const std::vector<DeepCharge> cases{
        {{"treat", "--depth", "16"}, "in.raw", "out.raw", true},
        {{"treat", "--depth", "16", "--byte-order", "big", "--vicinity", "8"},
         "in.raw",
         "out.bmp",
         true},
        {{"treat", "--saturation", "symmetric", "--percent", "2"}, "in.pgm", "out.pgm", true},
        // The result is of 8 bits: written band by band into a PNG file below level 9.
        {{"treat", "--depth", "16"}, "in.raw", "out.png", true},
        {{"treat", "--depth", "16", "--png-level", "9"}, "in.raw", "out.png", false},
        {{"tones", "--depth", "16"}, "in.raw", "", false},
        {{"histogram"}, "in.pgm", "h.xls", false},
        {{"convert"}, "in.pgm", "out.tif", false},
    };
    for (const DeepCharge& c : cases) {
        std::vector<std::string> words = c.words;
        words.push_back((folder / c.input).string());
        if (c.output[0] != '\0') words.push_back((folder / c.output).string());
        const BatchOptions options = Parsed(words);
        const KeptPngWriting kept;
        SetPngWriting({options.pngLevel.value_or(kPngDefaultLevel), 0});
        const Plan plan = MakePlan(options);
        ASSERT_TRUE(plan) << plan.problem;
        ASSERT_EQ(plan.jobs.size(), 1U);
        const Job& job = plan.jobs[0];
        const std::string at = words.front() + " " + c.input + " " + c.output;
        EXPECT_EQ(TreatsBandByBand(options, job), c.bands) << at;
        if (c.bands) {
            const std::uint64_t bands = DeepStreamedWorkingSet(
                StreamedWork::Treat, kColumns, kLines, {options.vicinity, options.stretch},
                {UsableProcessors(), 0});
            const std::uint64_t writer =
                LineWriterBytes(*OutputFormatOf(job.output), kColumns, kLines, UsableProcessors());
            EXPECT_EQ(job.workingSetBytes, bands + writer + kJobOverheadBytes) << at;
            EXPECT_GT(bands,
                      PlanStreamedBands(kColumns, kLines, {options.vicinity, options.stretch},
                                        {UsableProcessors(), 0})
                          .bytes)
                << at;
        } else {
            EXPECT_EQ(job.workingSetBytes,
                      kPixels * DeepBytesPerPixel(kBatchBytesPerPixel) + kJobOverheadBytes)
                << at;
        }
    }
}

// Fifteen images of 40000 x 40000 treated band by band take a few megabytes each: on 15
// processors with 8 GB they all run together, where 2 bytes a pixel (3.2 GB each) let 2 run.
TEST(PlannerCharge, LargeImagesTreatedBandByBandRunTogether) {
    test::TempFolder folder;
    std::vector<std::string> words{
        "treat", "--jobs", "15", "--threads", "1", "--output-dir", folder.Folder("out").string()};
    for (int i = 0; i < 15; ++i) {
        // Raw files shorter than their size read as 0 past their end; nothing is read here.
        const fs::path input = folder / ("in" + std::to_string(i) + ".raw");
        test::WriteWhole(input, "x");
        test::WriteWhole(fs::path(input).replace_extension(".txt"), "40000\n40000\n");
        words.push_back(input.string());
    }
    const Plan plan = MakePlan(Parsed(words));
    ASSERT_TRUE(plan) << plan.problem;
    JobSchedule schedule;
    schedule.count = plan.jobs.size();
    schedule.memoryBytes = std::uint64_t{8} << 30;
    schedule.workingSet = [&plan](std::size_t i) { return plan.jobs[i].workingSetBytes; };
    EXPECT_TRUE(AllRanTogether(schedule));
}

// The CRC of a PNG chunk's type and data.
std::uint32_t ChunkCrc(std::string_view bytes) {
    std::uint32_t crc = 0xffffffffU;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

std::string Big32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The signature and header chunk of an interlaced 8-bit red, green and blue PNG image, and the
// start of its image data: all the planner reads of it, as libpng reads a header.
std::string InterlacedColourPngHead(std::uint32_t width, std::uint32_t height) {
    std::string header = "IHDR" + Big32(width) + Big32(height);
    header.append({'\x08', '\x02', '\x00', '\x00', '\x01'});
    return std::string("\x89PNG\r\n\x1a\n", 8) + Big32(13) + header + Big32(ChunkCrc(header)) +
           Big32(0) + "IDAT";
}

// Eight interlaced colour PNG images of 10000 x 10000 take 4 bytes a pixel while they are read:
// in 1.5 GiB, three run together, never the seven that 2 bytes a pixel would let start.
TEST(PlannerCharge, InterlacedColourPngsRunAsManyTogetherAsTheirReadersHoldRoomFor) {
    test::TempFolder folder;
    std::vector<std::string> words{"treat", "--jobs", "8", "--output-dir",
                                   folder.Folder("out").string()};
    for (int i = 0; i < 8; ++i) {
        const fs::path input = folder / ("scan" + std::to_string(i) + ".png");
        test::WriteWhole(input, InterlacedColourPngHead(10000, 10000));
        words.push_back(input.string());
    }
    const Plan plan = MakePlan(Parsed(words));
    ASSERT_TRUE(plan) << plan.problem;
    std::vector<std::uint64_t> sets;
    for (const Job& job : plan.jobs) sets.push_back(job.workingSetBytes);
    // The raster, the colour samples of every row (libpng's width and 8 pixels of margin), and
    // libpng's two rows of them with their margins and its inflate state.
    constexpr std::uint64_t kRow = (10000 + 8) * 3;
    constexpr std::uint64_t kReader = 10000 * 10000 + kRow * 10000 + 2 * (kRow + 64) + (64 << 10);
    EXPECT_EQ(sets, std::vector<std::uint64_t>(8, kReader + kJobOverheadBytes));
    constexpr std::uint64_t kMemory = std::uint64_t{1536} << 20;
    Recorder recorder;
    RunRecorded(recorder, sets, 8, kMemory);
    EXPECT_LE(recorder.mostHeld, kMemory);
    EXPECT_LE(recorder.mostRunning, 3U);
    EXPECT_EQ(recorder.delivered, Ordered(8));
}

struct ProgressCase {
    std::size_t done;
    std::size_t total;
    double seconds;
    const char* text;
};

TEST(ProgressText, SaysFilesDoneTheRateAndTheTimeLeft) {
    for (const ProgressCase& c : {
             ProgressCase{0, 340, 2.2, "vesk-batch: 0 of 340 files, 2 s so far"},
             ProgressCase{12, 340, 4.0,
                          "vesk-batch: 12 of 340 files, 3.0 files/s, about 1 min 49 s left"},
             ProgressCase{300, 340, 10.0,
                          "vesk-batch: 300 of 340 files, 30 files/s, about 1 s left"},
             ProgressCase{1, 1000, 20.0,
                          "vesk-batch: 1 of 1000 files, 0.05 files/s, about 5 h 33 min left"},
             ProgressCase{5, 5, 1.0, "vesk-batch: 5 of 5 files, 5.0 files/s, done"},
             ProgressCase{0, 1, 75.0, "vesk-batch: 0 of 1 file, 1 min 15 s so far"},
         }) {
        EXPECT_EQ(ProgressText(c.done, c.total, c.seconds), c.text);
    }
}

TEST(JsonString, EscapesWhatJsonCannotHoldAsItIs) {
    EXPECT_EQ(JsonString("a.bmp"), "\"a.bmp\"");
    EXPECT_EQ(JsonString("q\"b\\s"), "\"q\\\"b\\\\s\"");
    EXPECT_EQ(JsonString("l\nt\tc\x01\x7f"), "\"l\\nt\\tc\\u0001\\u007f\"");
    // Valid UTF-8 stays as it is; a byte of none becomes U+FFFD.
    EXPECT_EQ(JsonString("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
              "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"");
    EXPECT_EQ(JsonString("a\xff"
                         "b"),
              "\"a\\ufffdb\"");
    EXPECT_EQ(JsonString("\xc3"), "\"\\ufffd\"");                        // cut short
    EXPECT_EQ(JsonString("\xc0\xaf"), "\"\\ufffd\\ufffd\"");             // overlong
    EXPECT_EQ(JsonString("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // a surrogate
}

TEST(ReportTextLine, NamesTheFileOnItsOneLine) {
    const std::vector<ReportField> fields{{"smallest", 3, false}, {"largest", 7, false}};
    EXPECT_EQ(ReportTextLine(fields, ""), "smallest=3 largest=7\n");
    EXPECT_EQ(ReportTextLine(fields, "two\nlines.bmp"),
              "file=$'two\\nlines.bmp' smallest=3 largest=7\n");
    EXPECT_EQ(ReportTextLine(fields, "a b.bmp"), "file='a b.bmp' smallest=3 largest=7\n");
    EXPECT_EQ(ReportJsonLine(fields, "a.bmp"),
              "{\"file\":\"a.bmp\",\"smallest\":3,\"largest\":7}\n");
    EXPECT_EQ(ReportJsonLine(fields, "a\xff.bmp"),
              "{\"file\":\"a\\ufffd.bmp\",\"file_hex\":\"61ff2e626d70\",\"smallest\":3,"
              "\"largest\":7}\n");
}

struct ShellWordCase {
    const char* name;
    std::string text;
    std::string word;
};

void PrintTo(const ShellWordCase& c, std::ostream* out) { *out << c.name; }

class ShellWords : public testing::TestWithParam<ShellWordCase> {};

// A plain name is left as it is, so that a line split at blanks still gives it; any other name
// is one word that the shell reads back to the very bytes of the name.
TEST_P(ShellWords, AreOneWordTheShellReadsBackToTheName) {
    const ShellWordCase& c = GetParam();
    const std::string word = ShellWord(c.text);
    EXPECT_EQ(word, c.word);
    // bash reads both forms; printf %s gives back the bytes of the word it was given.
    const test::ChildResult read = test::RunProgram("/bin/bash", {"-c", "printf %s " + word});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShellWords,
    testing::Values(ShellWordCase{"Plain", "in/a-1_b.bmp", "in/a-1_b.bmp"},
                    ShellWordCase{"PlainWithUtf8AndOtherBytes", "caf\xc3\xa9\xff.bmp",
                                  "caf\xc3\xa9\xff.bmp"},
                    ShellWordCase{"Blank", "c d.bmp", "'c d.bmp'"},
                    ShellWordCase{"SingleQuote", "it's.bmp", "'it'\\''s.bmp'"},
                    ShellWordCase{"DoubleQuoteAndBackslash", "a\"b\\c.bmp", "'a\"b\\c.bmp'"},
                    ShellWordCase{"LineEnd", "two\nlines.bmp", "$'two\\nlines.bmp'"},
                    ShellWordCase{"TabQuoteAndBackslash", "t\tq'b\\.bmp", "$'t\\tq\\'b\\\\.bmp'"},
                    ShellWordCase{"OtherControlsAsHex",
                                  std::string("e\x1b[1m\x7f\x01"
                                              "9.bmp"),
                                  "$'e\\x1b[1m\\x7f\\x019.bmp'"}),
    [](const testing::TestParamInfo<ShellWordCase>& param) {
        return std::string(param.param.name);
    });

TEST(JsonFileKeys, KeepTheBytesOfANameThatIsNoUtf8InHex) {
    EXPECT_EQ(JsonFileKeys("caf\xc3\xa9.bmp"), "\"file\":\"caf\xc3\xa9.bmp\"");
    EXPECT_EQ(JsonFileKeys("\xc3(\x80"), "\"file\":\"\\ufffd(\\ufffd\",\"file_hex\":\"c32880\"");
}

struct ShareCase {
    double share;
    double seconds;
    const char* text;
};

// One large file: its share of bands read, and the time left from the time that share took.
TEST(ShareProgressText, SaysThePercentOfTheFileAndTheTimeLeft) {
    for (const ShareCase& c : {
             ShareCase{0.0, 2.2, "vesk-batch: 0% of 1 file, 2 s so far"},
             ShareCase{0.25, 10.0, "vesk-batch: 25% of 1 file, about 30 s left"},
             ShareCase{0.999, 100.0, "vesk-batch: 99% of 1 file, about 0 s left"},
             ShareCase{1.0, 40.0, "vesk-batch: 100% of 1 file, done"},
         }) {
        EXPECT_EQ(ShareProgressText(c.share, c.seconds), c.text);
    }
}

// Thresholds are pixel counts, past 2^31 on a large image; the report gives them whole, as it
// gives the counts of black and white pixels.
TEST(ReportFields, GiveThresholdsPastThe32BitRangeWhole) {
    StretchReport report;
    report.smallest = 50;
    report.largest = 1000;
    report.lowThreshold = 5798205849;
    report.highThreshold = std::numeric_limits<std::int64_t>::min();
    report.lowCut = 999;
    report.highCut = 1001;
    report.black = 4456513536;
    const std::vector<ReportField> fields =
        ReportFields(report, SaturationMode::Asymmetric, {65536, 70000});
    EXPECT_EQ(ReportTextLine(fields, ""),
              "smallest=50 largest=1000 low_threshold=5798205849 "
              "high_threshold=-9223372036854775808 low_cut=999 high_cut=1001 black=4456513536 "
              "white=0 lines=65536 columns=70000 pixels=4587520000\n");
}

}  // namespace
}  // namespace vesk::batch
