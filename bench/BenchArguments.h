#pragma once
// The command line of a benchmark program with its own defaults for the flags the user did not
// give ("--benchmark_repetitions=5" unless some --benchmark_repetitions is on the line), so that a
// plain run measures as the figures were measured and any flag can still be given.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::bench {

class BenchArguments {
public:
    BenchArguments(int argc, char** argv, std::initializer_list<std::string_view> defaults)
        : given_(argv, argv + argc) {
        for (const std::string_view flag : defaults) {
            const std::string_view name = flag.substr(0, flag.find('='));
            if (!Given(name)) added_.emplace_back(flag);
        }
        for (std::string& flag : added_) given_.push_back(flag.data());
        count_ = static_cast<int>(given_.size());
    }
    BenchArguments(const BenchArguments&) = delete;
    BenchArguments& operator=(const BenchArguments&) = delete;

    // For benchmark::Initialize, which may take some of them out.
    [[nodiscard]] int* count() { return &count_; }
    [[nodiscard]] char** words() { return given_.data(); }

private:
    [[nodiscard]] bool Given(std::string_view name) const {
        for (std::size_t k = 1; k < given_.size(); ++k) {
            if (std::string_view(given_[k]).starts_with(name)) return true;
        }
        return false;
    }

    std::vector<char*> given_;
    std::vector<std::string> added_;
    int count_ = 0;
};

}  // namespace vesk::bench
