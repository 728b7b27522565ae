#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace vesk::test {

namespace fs = std::filesystem;

namespace {

// The current test's name, fit for a file name and short enough for one ("" outside a test).
std::string TestName() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return {};
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    constexpr std::size_t kLongest = 80;
    if (name.size() > kLongest) name.resize(kLongest);
    return name;
}

// Gives the owner back every right on `folder` and on each folder under it. A folder is made
// passable before it is listed, so one that a test shut completely still opens.
void Unlock(const fs::path& folder) {
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code kind;
        if (!it->is_symlink(kind) && it->is_directory(kind)) Unlock(it->path());
    }
}

}  // namespace

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const std::string test = TestName();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "vesk-test-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter++) + "-" + std::to_string(random() % 1000000U);
        if (!test.empty()) name += "-" + test;
        const fs::path candidate = fs::temp_directory_path() / name;
        std::error_code error;
        // Made here, never taken over: a folder of that name belongs to someone else.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder under " +
                             fs::temp_directory_path().string());
}

TempFolder::~TempFolder() {
    Unlock(path_);
    std::error_code error;
    fs::remove_all(path_, error);
}

std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(path_))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

fs::path TempFolder::Folder(const fs::path& name) const {
    const fs::path folder = path_ / name;
    fs::create_directories(folder);
    return folder;
}

void TempFolder::OpenToEveryone() const { fs::permissions(path_, fs::perms::all); }

}  // namespace vesk::test
