/*
 * Checks that a command left the image alone: a test takes a picture of the state and both windows
 * before the command and another after it, then has the two compared. Strings, counts, pixels and
 * bitmaps are held as copies, and each raster's address is kept as well, so that a raster replaced
 * by one with equal pixels can still be told apart.
 */
#include "ImagePicture.h"

#include <gtest/gtest.h>

namespace vesk::test {

namespace {

// An absent raster gives the default picture: null address, zero counts, no bytes. The address is
// only compared later, never read through, so the picture may outlive the raster.
RasterPicture PictureOf(const std::optional<vesk::GreyRaster>& raster) {
    RasterPicture picture;
    if (!raster) return picture;
    picture.present = true;
    picture.cells = raster->data();
    picture.columns = raster->columns();
    picture.lines = raster->lines();
    picture.bytes.assign(reinterpret_cast<const char*>(raster->data()), raster->cellCount());
    return picture;
}

void ExpectSameRaster(const RasterPicture& before, const RasterPicture& after, const char* which) {
    EXPECT_EQ(after.present, before.present) << which;
    EXPECT_EQ(after.cells, before.cells) << which << ": the raster was replaced";
    EXPECT_EQ(after.columns, before.columns) << which;
    EXPECT_EQ(after.lines, before.lines) << which;
    // Compared inside EXPECT_TRUE so that a mismatch prints the message and not every pixel byte.
    EXPECT_TRUE(after.bytes == before.bytes) << which << ": its pixels changed";
}

// QImage shares its data until one side is written to, so the copy keeps its pixels if the window
// later paints into its own image.
std::optional<QImage> BitmapOf(const vesk::ui::ImageWindowBase& window) {
    if (const QImage* bitmap = window.ImageBitmap()) return *bitmap;
    return std::nullopt;
}

}  // namespace

ImagePicture TakeImagePicture(const vesk::ImageState& state,
                              const vesk::ui::TImageForm& imageWindow,
                              const vesk::ui::ImageWindowBase& resultWindow) {
    const vesk::ImageState& s = state;
    ImagePicture p;
    p.descriptorFileName = s.DescriptorFileName;
    p.originalCaption = s.OriginalCaption;
    p.imageDirectory = s.ImageDirectory;
    p.imagePath = s.ImagePath;
    p.resultCaption = s.ResultCaption;
    p.lineCount = s.LineCount;
    p.columnCount = s.ColumnCount;
    p.original = PictureOf(s.OriginalImage);
    p.stretched = PictureOf(s.StretchedImage);
    p.work = PictureOf(s.WorkImage);
    p.captionText = imageWindow.CaptionText;
    p.imageTitle = imageWindow.windowTitle();
    p.resultTitle = resultWindow.windowTitle();
    p.imageBitmap = BitmapOf(imageWindow);
    p.resultBitmap = BitmapOf(resultWindow);
    return p;
}

void ExpectSameImage(const ImagePicture& before, const ImagePicture& after) {
    EXPECT_EQ(after.descriptorFileName, before.descriptorFileName);
    EXPECT_EQ(after.originalCaption, before.originalCaption);
    EXPECT_EQ(after.imageDirectory, before.imageDirectory);
    EXPECT_EQ(after.imagePath, before.imagePath);
    EXPECT_EQ(after.resultCaption, before.resultCaption);
    EXPECT_EQ(after.lineCount, before.lineCount);
    EXPECT_EQ(after.columnCount, before.columnCount);
    ExpectSameRaster(before.original, after.original, "OriginalImage");
    ExpectSameRaster(before.stretched, after.stretched, "StretchedImage");
    ExpectSameRaster(before.work, after.work, "WorkImage");
    EXPECT_EQ(after.captionText, before.captionText);
    EXPECT_EQ(after.imageTitle, before.imageTitle) << "the image window's caption";
    EXPECT_EQ(after.resultTitle, before.resultTitle) << "the result window's caption";
    EXPECT_EQ(after.imageBitmap.has_value(), before.imageBitmap.has_value());
    EXPECT_EQ(after.resultBitmap.has_value(), before.resultBitmap.has_value());
    // Two missing bitmaps pass and a one-sided one has already failed above, so contents are
    // compared just when both exist. QImage equality goes by content, so a bitmap redrawn with the
    // same pixels passes, unlike a replaced raster.
    if (after.imageBitmap && before.imageBitmap) {
        EXPECT_TRUE(*after.imageBitmap == *before.imageBitmap) << "the image window's bitmap";
    }
    if (after.resultBitmap && before.resultBitmap) {
        EXPECT_TRUE(*after.resultBitmap == *before.resultBitmap) << "the result window's bitmap";
    }
}

}  // namespace vesk::test
