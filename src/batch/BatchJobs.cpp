#include "batch/BatchJobs.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <stop_token>
#include <system_error>

#include <unistd.h>

#include "core/common/TextBuilding.h"
#include "core/files/MemoryBudget.h"

namespace vesk::batch {

namespace {

using Clock = std::chrono::steady_clock;

// How often the progress line is drawn again.
constexpr auto kProgressTick = std::chrono::milliseconds(250);

// Hands out the jobs in their order, each when its memory and its output's room fit beside the
// running ones.
class Dispatcher {
public:
    explicit Dispatcher(const JobSchedule& schedule) : schedule_(schedule) {}

    // The next job and the memory it holds; none when every job was handed out.
    std::optional<std::pair<std::size_t, std::uint64_t>> next() {
        std::unique_lock lock(mutex_);
        std::uint64_t need = 0;
        changed_.wait(lock, [&] {
            if (next_ >= schedule_.count) return true;
            need = memoryOf(next_);
            if (running_ == 0) return true;
            return used_ + need <= schedule_.memoryBytes && roomFor(next_);
        });
        if (next_ >= schedule_.count) return std::nullopt;
        used_ += need;
        ++running_;
        const std::size_t job = next_++;
        if (const std::uint64_t bytes = outputOf(job); bytes != 0) {
            if (const std::optional<DiskRoom> room = roomOf(job))
                writing_[job] = {room->disk, bytes};
        }
        return std::pair{job, need};
    }

    void finished(std::size_t job, std::uint64_t held) {
        {
            const std::lock_guard lock(mutex_);
            used_ -= held;
            --running_;
            writing_.erase(job);
        }
        changed_.notify_all();
    }

private:
    // The memory a job holds while it runs. A job larger than all the memory holds none: it is
    // refused as soon as it is read.
    std::uint64_t memoryOf(std::size_t job) const {
        const std::uint64_t bytes = schedule_.workingSet ? schedule_.workingSet(job) : 0;
        // Against 100 bytes in all, a job of 150 counts as 0 and one of 100 as 100.
        return bytes > schedule_.memoryBytes ? 0 : bytes;
    }

    std::uint64_t outputOf(std::size_t job) const {
        return schedule_.outputBytes ? schedule_.outputBytes(job) : 0;
    }

    std::optional<DiskRoom> roomOf(std::size_t job) const {
        return schedule_.diskRoom ? schedule_.diskRoom(job) : std::nullopt;
    }

    // Whether the job's output fits in the room its disk has left beside the outputs of the
    // running jobs there. The room is asked for again each time: the running jobs' files take
    // theirs as they are written, and a job that failed gives its back. Counting a running job's
    // output both in its set-aside room and in the disk's room it already took errs on the side of
    // waiting; once no job runs, the next one starts whatever the room.
    bool roomFor(std::size_t job) const {
        const std::uint64_t bytes = outputOf(job);
        if (bytes == 0) return true;
        const std::optional<DiskRoom> room = roomOf(job);
        if (!room) return true;
        std::uint64_t taken = bytes;
        for (const auto& [other, output] : writing_) {
            if (output.disk != room->disk) continue;
            if (output.bytes > room->freeBytes - std::min(taken, room->freeBytes)) return false;
            taken += output.bytes;
        }
        return taken <= room->freeBytes;
    }

    struct Output {
        std::uint64_t disk = 0;
        std::uint64_t bytes = 0;
    };

    const JobSchedule& schedule_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::uint64_t used_ = 0;
    std::map<std::size_t, Output> writing_;  // the outputs of the running jobs, by job
};

// Keeps the results that finished early until those before them are delivered.
class InOrder {
public:
    explicit InOrder(const JobSchedule& schedule)
        : schedule_(schedule), results_(schedule.count), ready_(schedule.count, false) {}

    void add(std::size_t job, JobResult result) {
        const std::lock_guard lock(mutex_);
        results_[job] = std::move(result);
        ready_[job] = true;
        // If jobs 1 and 2 finish first, they stay here; adding job 0 then delivers 0, 1 and 2 from
        // that one thread. The mutex is held throughout, so deliveries never overlap.
        while (next_ < ready_.size() && ready_[next_]) {
            schedule_.deliver(next_, results_[next_]);
            results_[next_] = {};
            ++next_;
        }
    }

private:
    const JobSchedule& schedule_;
    std::mutex mutex_;
    std::vector<JobResult> results_;
    std::vector<bool> ready_;
    std::size_t next_ = 0;
};

void AppendDuration(std::string& text, double seconds) {
    // Rounded before the unit is chosen, so 59.6 reads "1 min 0 s" and not "60 s".
    const auto whole = static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds)));
    if (whole >= 3600) {
        AppendNumber(text, whole / 3600);
        text.append(" h ");
        AppendNumber(text, whole % 3600 / 60);
        text.append(" min");
    } else if (whole >= 60) {
        AppendNumber(text, whole / 60);
        text.append(" min ");
        AppendNumber(text, whole % 60);
        text.append(" s");
    } else {
        AppendNumber(text, whole);
        text.append(" s");
    }
}

// "12", "3.4", "0.05": two or three significant digits, no locale.
void AppendRate(std::string& text, double rate) {
    if (rate >= 10) {
        AppendNumber(text, static_cast<std::uint64_t>(std::llround(rate)));
    } else if (rate >= 1) {
        const auto tenths = static_cast<std::uint64_t>(std::llround(rate * 10));
        AppendNumber(text, tenths / 10);
        text.push_back('.');
        AppendNumber(text, tenths % 10);
    } else {
        const auto hundredths = static_cast<std::uint64_t>(std::llround(rate * 100));
        AppendNumber(text, hundredths / 100);
        text.push_back('.');
        // Without this zero, 5 hundredths would read "0.5" instead of "0.05".
        if (hundredths % 100 < 10) text.push_back('0');
        AppendNumber(text, hundredths % 100);
    }
}

}  // namespace

std::uint64_t MemoryForJobs() {
    const std::uint64_t usable = MemoryTheProcessMayUse().bytes;
    // The second number of statm: the pages resident now.
    std::uint64_t residentPages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        unsigned long long size = 0;
        unsigned long long resident = 0;
        if (std::fscanf(statm, "%llu %llu", &size, &resident) == 2) residentPages = resident;
        std::fclose(statm);
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t held = residentPages * static_cast<std::uint64_t>(std::max(pageSize, 1L));
    return usable > held ? usable - held : 0;
}

void RunJobs(const JobSchedule& schedule) {
    Dispatcher dispatcher(schedule);
    InOrder results(schedule);
    const auto work = [&] {
        while (const auto next = dispatcher.next()) {
            // A job reports its own failures; whatever escapes it still ends only that job.
            JobResult result;
            try {
                result = schedule.run(next->first);
            } catch (const std::exception& error) {
                result = {1, {}, std::string("vesk-batch: ") + error.what() + "\n"};
            } catch (...) {
                result = {1, {}, "vesk-batch: the job failed\n"};
            }
            dispatcher.finished(next->first, next->second);
            results.add(next->first, std::move(result));
        }
    };
    const unsigned workers = static_cast<unsigned>(
        std::min<std::size_t>(std::max(1U, schedule.workers), schedule.count));
    std::vector<std::jthread> threads;
    threads.reserve(workers > 0 ? workers - 1 : 0);
    for (unsigned i = 1; i < workers; ++i) {
        try {
            threads.push_back(schedule.startThread ? schedule.startThread(work)
                                                   : std::jthread(work));
        } catch (const std::system_error&) {
            // The system has no more threads for us: the ones running (and this one) take every
            // job, as the treatment's do with its bands.
            break;
        }
    }
    work();
}

std::string ProgressText(std::size_t done, std::size_t total, double seconds) {
    std::string text = "vesk-batch: ";
    AppendNumber(text, done);
    text.append(" of ");
    AppendNumber(text, total);
    text.append(total == 1 ? " file, " : " files, ");
    if (done == 0 || seconds <= 0) {
        AppendDuration(text, seconds);
        text.append(" so far");
        return text;
    }
    const double rate = static_cast<double>(done) / seconds;
    AppendRate(text, rate);
    text.append(" files/s, ");
    if (done >= total) {
        text.append("done");
        return text;
    }
    text.append("about ");
    // 10 of 40 files in 5 s give a rate of 2, and 30 / 2 leaves 15 s.
    AppendDuration(text, static_cast<double>(total - done) / rate);
    text.append(" left");
    return text;
}

std::string ShareProgressText(double share, double seconds) {
    share = std::clamp(share, 0.0, 1.0);
    std::string text = "vesk-batch: ";
    AppendNumber(text, static_cast<int>(share * 100));
    text.append("% of 1 file, ");
    if (share <= 0 || seconds <= 0) {
        AppendDuration(text, seconds);
        text.append(" so far");
        return text;
    }
    if (share >= 1) {
        text.append("done");
        return text;
    }
    text.append("about ");
    AppendDuration(text, seconds * (1 - share) / share);
    text.append(" left");
    return text;
}

ProgressLine::ProgressLine(std::FILE* err, std::size_t total, bool enabled)
    : err_(err), total_(total), enabled_(enabled) {
    if (!enabled_) return;
    try {
        ticker_ = std::jthread([this](const std::stop_token& stop) {
            std::unique_lock lock(mutex_);
            while (!stop.stop_requested()) {
                draw();
                wake_.wait_for(lock, stop, kProgressTick, [] { return false; });
            }
        });
    } catch (const std::system_error&) {
        // No thread for the clock: the line is drawn as each file is done instead.
    }
}

ProgressLine::~ProgressLine() {
    if (!enabled_) return;
    if (ticker_.joinable()) {
        ticker_.request_stop();
        ticker_.join();
    }
    const std::lock_guard lock(mutex_);
    clear();
}

void ProgressLine::fileDone() {
    const std::lock_guard lock(mutex_);
    ++done_;
    if (!ticker_.joinable()) draw();
}

void ProgressLine::bandsDone(std::uint64_t done, std::uint64_t total) {
    if (!enabled_) return;
    const std::lock_guard lock(mutex_);
    // The threads of a run may tell their bands out of order: the line never goes back.
    if (total != bandsTotal_) bandsDone_ = 0;
    bandsDone_ = std::max(bandsDone_, done);
    bandsTotal_ = total;
    if (!ticker_.joinable()) draw();
}

void ProgressLine::print(const std::string& text) {
    const std::lock_guard lock(mutex_);
    // The line is erased first and redrawn below the text; the text should end in a newline, or
    // the redraw starts over its last line.
    clear();
    std::fputs(text.c_str(), err_);
    std::fflush(err_);
    if (enabled_) draw();
}

void ProgressLine::draw() {
    if (!enabled_) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // "\r" and "erase to the end of the line": the line is drawn over itself.
    std::string line = "\r";
    // One file alone: the share of its bands read (none yet while it is opened, or when it is
    // held whole).
    if (total_ == 1 && done_ == 0) {
        const double share =
            bandsTotal_ == 0 ? 0.0
                             : static_cast<double>(bandsDone_) / static_cast<double>(bandsTotal_);
        line.append(ShareProgressText(share, seconds));
    } else {
        line.append(ProgressText(done_, total_, seconds));
    }
    line.append("\x1b[K");
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    shown_ = true;
}

void ProgressLine::clear() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", err_);
    std::fflush(err_);
    shown_ = false;
}

}  // namespace vesk::batch
