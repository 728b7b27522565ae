#include "core/common/PathNames.h"

#include <algorithm>

namespace vesk {

namespace {

constexpr bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Position of the last separator, or npos.
std::size_t LastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) return i - 1;
    }
    return std::string_view::npos;
}

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string FolderPart(std::string_view path) {
    std::size_t end = LastSeparator(path);
    if (end == std::string_view::npos) return {};
    // "/a//b" names b in /a: the whole run of separators before the name belongs to neither.
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    if (end == 0) return std::string(path.substr(0, 1));  // the root keeps its separator
#ifdef _WIN32
    // "C:\b" lies in the root of drive C:, which keeps its separator as "/" does.
    if (end == 2 && path[1] == ':') return std::string(path.substr(0, 3));
#endif
    return std::string(path.substr(0, end));
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
    const std::size_t separator = LastSeparator(path);
    const std::size_t nameBegin = separator == std::string_view::npos ? 0 : separator + 1;
    const std::size_t dot = path.rfind('.');
    const std::size_t stemEnd =
        dot != std::string_view::npos && dot >= nameBegin ? dot : path.size();
    std::string result;
    result.reserve(stemEnd + extension.size());
    result.append(path.substr(0, stemEnd)).append(extension);
    return result;
}

bool EndsWithIgnoringCase(std::string_view path, std::string_view extension) {
    if (extension.size() > path.size()) return false;
    const std::string_view tail = path.substr(path.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(),
                      [](char a, char b) { return Lower(a) == Lower(b); });
}

}  // namespace vesk
