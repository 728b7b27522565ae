#pragma once
// Many files at once: each file is one job, run on one of a few worker threads, at most as many
// together as fit in the memory the process may use and on the disks their outputs go to; and the
// progress line that tells a user at a terminal how far the work is.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/OutputRoom.h"

namespace vesk::batch {

// What one job gives: its exit status and what it has to say on each stream, told once it is
// done, in the order of the inputs.
struct JobResult {
    int status = 0;
    std::string out;
    std::string err;
};

struct JobSchedule {
    std::size_t count = 0;
    unsigned workers = 1;  // jobs at once, at most
    // The memory the jobs running together share, and what each one takes (0: not known, taken
    // as nothing). A job that needs more than all of it starts without waiting: its reader then
    // refuses it with the reason, while the others go on.
    std::uint64_t memoryBytes = 0;
    std::function<std::uint64_t(std::size_t)> workingSet;
    // The room each job's output takes on its disk (0, or no function: none, as for a stream or
    // a command that writes no file), and its disk with the room left there now (none: not
    // known, taken as enough). Set aside as memory is: a job starts once its output fits in what
    // is left beside the outputs of the jobs running on the same disk, or once no job runs, when
    // its writer finds out whether the file fits at all.
    std::function<std::uint64_t(std::size_t)> outputBytes;
    std::function<std::optional<DiskRoom>(std::size_t)> diskRoom;
    // Starts a worker thread; throws (std::system_error) when the system gives none. The jobs
    // then run on the threads there are, the calling one at least.
    std::function<std::jthread(std::function<void()>)> startThread;
    std::function<JobResult(std::size_t)> run;
    // Called with each result in the order of the jobs, one call at a time.
    std::function<void(std::size_t, JobResult&)> deliver;
};

// The memory the jobs running together may share: what the process may use (MemoryBudget.h),
// less what it holds already.
[[nodiscard]] std::uint64_t MemoryForJobs();

// Runs every job and returns once all are delivered. Jobs start in their order: a job that waits
// for memory or room keeps the ones after it waiting too, so that a large file is not passed over
// for ever by small ones.
void RunJobs(const JobSchedule& schedule);

// The progress line: "vesk-batch: 12 of 340 files, 3.4 files/s, about 1 min 35 s left".
[[nodiscard]] std::string ProgressText(std::size_t done, std::size_t total, double seconds);

// The progress line of a run on one file that tells how far its treatment is, from the share of
// its bands read: "vesk-batch: 42% of 1 file, about 1 min 35 s left".
[[nodiscard]] std::string ShareProgressText(double share, double seconds);

// Draws the progress line on `err` (a terminal) and keeps it up to date, in place, from a thread
// of its own; every other line for `err` goes through Print so that it is not written over.
// Disabled, it only prints.
class ProgressLine {
public:
    ProgressLine(std::FILE* err, std::size_t total, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void fileDone();
    // How far the one file of a run is: `done` of its `total` bands read. Several threads may
    // call at once.
    void bandsDone(std::uint64_t done, std::uint64_t total);
    void print(const std::string& text);

private:
    void draw();  // with the mutex held
    void clear();

    std::FILE* err_;
    std::size_t total_;
    bool enabled_;
    std::size_t done_ = 0;
    std::uint64_t bandsDone_ = 0;
    std::uint64_t bandsTotal_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread ticker_;
};

}  // namespace vesk::batch
