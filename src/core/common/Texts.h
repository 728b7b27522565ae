#pragma once
// The program's own texts: caption bases, caption and status-bar formats, and messages. Kept in
// one place so that the windows and the command-line program say the same things.

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::texts {

inline constexpr std::string_view kApplicationTitle = "VESK";
inline constexpr std::string_view kFrameCaption = " Vesk_V2";
inline constexpr std::string_view kFrameHint = "Local Filing";
inline constexpr std::string_view kInitialImageCaption = "Image (1:1)";
inline constexpr std::string_view kOriginalCaptionPrefix = " 1.- ";
inline constexpr std::string_view kResultCaption = " VESK STRETCHING ";
inline constexpr std::string_view kCautionTitle = "CAUTION";
inline constexpr std::string_view kRgbBitmapRefusal =
    "This program does not take into account RBV Bitmap";

// " 1.- " followed by the path.
[[nodiscard]] std::string OriginalCaption(std::string_view imagePath);

// "%s (%d:1) " for 2..20, "%s (1:1)" for -1..1, "%s (1:%d) " with -z for -20..-2.
[[nodiscard]] std::string ZoomCaption(std::string_view base, std::int32_t zoomStep);

// Status-bar panels of the pointer readout.
[[nodiscard]] std::string PositionPanel(std::int32_t line,
                                        std::int32_t column);  // "Line: %5d  Column: %5d "
[[nodiscard]] std::string GreyTonePanel(std::int32_t grey);    // "Gray Tone : %4d "
[[nodiscard]] std::string ColourPanel(std::int32_t red, std::int32_t green,
                                      std::int32_t blue);  // "R:%4d G:%4d B:%4d  "
[[nodiscard]] std::string ImageSizePanel(
    std::int32_t lines, std::int32_t columns);  // "Image Size: %d lines x %d columns  "

// "512 lines x 640 columns" ("1 line x 1 column"): how messages name an image size.
[[nodiscard]] std::string SizeText(std::int64_t lines, std::int64_t columns);

// " %d gray tones in the Original Image " or " %d gray tones in the Stretched Image ".
[[nodiscard]] std::string GreyToneCountMessage(std::int32_t count, bool originalImage);

}  // namespace vesk::texts
