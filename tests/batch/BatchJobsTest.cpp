// The parts of vesk-batch that a child process cannot show well: how many jobs run together
// under a memory budget, the order in which their answers come, the progress text and the JSON
// strings of file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch/BatchJobs.h"
#include "batch/ReportText.h"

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
              "file=two?lines.bmp smallest=3 largest=7\n");
    EXPECT_EQ(ReportJsonLine(fields, "a.bmp"),
              "{\"file\":\"a.bmp\",\"smallest\":3,\"largest\":7}\n");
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
    const std::vector<ReportField> fields = ReportFields(report, SaturationMode::Asymmetric);
    EXPECT_EQ(ReportTextLine(fields, ""),
              "smallest=50 largest=1000 low_threshold=5798205849 "
              "high_threshold=-9223372036854775808 low_cut=999 high_cut=1001 black=4456513536 "
              "white=0\n");
}

}  // namespace
}  // namespace vesk::batch
