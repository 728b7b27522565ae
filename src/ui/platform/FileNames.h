#pragma once
// File names cross between the windows (QString) and the core (UTF-8 std::string and
// std::filesystem::path) here, so that non-ASCII names survive both ways.

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::ui {

[[nodiscard]] inline std::string Utf8(const QString& text) { return text.toStdString(); }

[[nodiscard]] inline QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

[[nodiscard]] inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

[[nodiscard]] inline std::filesystem::path PathOf(const QString& name) {
    return PathFromUtf8(Utf8(name));
}

}  // namespace vesk::ui
