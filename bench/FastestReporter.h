#pragma once
// A console reporter of Google Benchmark that keeps the fastest repetition of every case (its
// name without "/real_time"), so that a benchmark program can print its ratios once all have run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vesk::bench {

class FastestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.run_name.str();
            if (const auto suffix = name.find("/real_time"); suffix != std::string::npos) {
                name.erase(suffix);
            }
            const auto [it, added] = fastest_.try_emplace(name, run.GetAdjustedRealTime());
            if (!added) it->second = std::min(it->second, run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    [[nodiscard]] const std::map<std::string, double>& times() const { return fastest_; }

private:
    std::map<std::string, double> fastest_;
};

}  // namespace vesk::bench
