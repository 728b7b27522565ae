/*
 * Builds captions, status-bar panels and messages by appending fixed pieces and numbers to a
 * string that is returned by value. The functions share no state, so they can be called in any
 * order.
 */
#include "core/common/Texts.h"

#include "core/common/TextBuilding.h"

namespace vesk::texts {

std::string SizeText(std::int64_t lines, std::int64_t columns) {
    std::string text;
    AppendNumber(text, lines);
    // Only exactly 1 takes the singular: 0 gives "0 lines", and each dimension is decided on its
    // own, as in "1 line x 640 columns".
    text.append(lines == 1 ? " line x " : " lines x ");
    AppendNumber(text, columns);
    text.append(columns == 1 ? " column" : " columns");
    return text;
}

std::string OriginalCaption(std::string_view imagePath) {
    std::string text(kOriginalCaptionPrefix);
    text.append(imagePath);
    return text;
}

std::string ZoomCaption(std::string_view base, std::int32_t zoomStep) {
    std::string text(base);
    // Steps -1, 0 and 1 all mean actual size. Beyond them the sign picks the side of the ratio: -3
    // gives "(1:3)" and 3 gives "(3:1)".
    if (zoomStep > -2 && zoomStep < 2) {
        text.append(" (1:1)");
    } else if (zoomStep < 0) {
        // Negated in 64 bits: -z of the smallest 32-bit value would overflow.
        text.append(" (1:");
        AppendNumber(text, -static_cast<std::int64_t>(zoomStep));
        text.append(") ");
    } else {
        text.append(" (");
        AppendNumber(text, zoomStep);
        text.append(":1) ");
    }
    return text;
}

std::string PositionPanel(std::int32_t line, std::int32_t column) {
    std::string text = "Line: ";
    // Padding keeps the panel's length steady as the pointer moves: 42 becomes three blanks and
    // "42". A number wider than 5 characters is not cut; it lengthens the text.
    AppendNumber(text, line, 5);
    text.append("  Column: ");
    AppendNumber(text, column, 5);
    text.push_back(' ');
    return text;
}

std::string GreyTonePanel(std::int32_t grey) {
    std::string text = "Gray Tone : ";
    AppendNumber(text, grey, 4);
    text.push_back(' ');
    return text;
}

std::string ColourPanel(std::int32_t red, std::int32_t green, std::int32_t blue) {
    std::string text = "R:";
    AppendNumber(text, red, 4);
    text.append(" G:");
    AppendNumber(text, green, 4);
    text.append(" B:");
    AppendNumber(text, blue, 4);
    text.append("  ");
    return text;
}

std::string ImageSizePanel(std::int32_t lines, std::int32_t columns) {
    std::string text = "Image Size: ";
    AppendNumber(text, lines);
    text.append(" lines x ");
    AppendNumber(text, columns);
    text.append(" columns  ");
    return text;
}

std::string GreyToneCountMessage(std::int32_t count, bool originalImage) {
    std::string text = " ";
    AppendNumber(text, count);
    text.append(originalImage ? " gray tones in the Original Image "
                              : " gray tones in the Stretched Image ");
    return text;
}

}  // namespace vesk::texts
