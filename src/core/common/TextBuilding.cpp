#include "core/common/TextBuilding.h"

namespace vesk {

std::string FileProblem(std::string_view what, const std::filesystem::path& path,
                        std::string_view why) {
    const std::string& name = path.native();
    // Built in one block: readers refuse hostile files with it, which should cost next to
    // nothing.
    std::string text;
    text.reserve(what.size() + name.size() + why.size() + 3);
    if (!what.empty()) text.append(what).push_back(' ');
    text.append(name).append(": ").append(why);
    return text;
}

std::string NamingFile(std::string_view file, std::string reason) {
    if (reason.find(file) != std::string::npos) return reason;
    return FileProblem({}, file, reason);
}

}  // namespace vesk
