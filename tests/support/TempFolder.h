#pragma once
// A scratch folder per test.

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::test {

// A fresh folder under the system's temporary folder, named after the test that made it and
// removed with everything in it, even after a test made parts of it read-only or unreadable.
// Anyone may read it and pass through it, so a child that gave up root still reaches its files.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }
    // The names in the folder, sorted.
    [[nodiscard]] std::vector<std::string> names() const;
    // A sub-folder, made on first use.
    [[nodiscard]] std::filesystem::path Folder(const std::filesystem::path& name) const;
    // Lets the user "nobody" create files here.
    void OpenToEveryone() const;

private:
    std::filesystem::path path_;
};

}  // namespace vesk::test
