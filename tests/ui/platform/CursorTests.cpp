// The application-wide cursor: one override level, three shapes, the magnifier our own drawing.
#include <QBitmap>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "ui/platform/Cursors.h"

namespace vesk::test {
namespace {

using vesk::ui::AppCursor;

int OverrideDepth() {
    // Count the override levels by taking them off, then put them back.
    std::vector<QCursor> levels;
    while (const QCursor* cursor = QGuiApplication::overrideCursor()) {
        levels.push_back(*cursor);
        QGuiApplication::restoreOverrideCursor();
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        QGuiApplication::setOverrideCursor(*it);
    return static_cast<int>(levels.size());
}

TEST(Cursors, OneLevelWhateverTheSequence) {
    struct Step {
        AppCursor cursor;
        Qt::CursorShape shape;
    };
    const Step steps[] = {
        {AppCursor::Magnifier, Qt::BitmapCursor}, {AppCursor::Hourglass, Qt::WaitCursor},
        {AppCursor::Hourglass, Qt::WaitCursor},   {AppCursor::Arrow, Qt::ArrowCursor},
        {AppCursor::Magnifier, Qt::BitmapCursor}, {AppCursor::Arrow, Qt::ArrowCursor}};
    for (const Step& step : steps) {
        vesk::ui::SetAppCursor(step.cursor);
        EXPECT_EQ(vesk::ui::CurrentAppCursor(), step.cursor);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), step.shape);
        EXPECT_EQ(OverrideDepth(), 1);
    }
}

TEST(Cursors, MagnifierIsCursorThirty) {
    const QCursor magnifier = vesk::ui::RegisteredCursor(30);
    ASSERT_EQ(magnifier.shape(), Qt::BitmapCursor);
    EXPECT_EQ(magnifier.hotSpot(), QPoint(13, 12));
    const QImage bits = magnifier.bitmap().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage mask = magnifier.mask().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(bits.size(), QSize(32, 32));
    ASSERT_EQ(mask.size(), QSize(32, 32));
    const auto opaque = [&](int x, int y) { return mask.pixel(x, y) == qRgb(0, 0, 0); };
    const auto black = [&](int x, int y) {
        return opaque(x, y) && bits.pixel(x, y) == qRgb(0, 0, 0);
    };
    // The cross's centre is the hot spot; its arms run along both diagonals.
    EXPECT_TRUE(black(13, 12));
    for (int d : {-2, -1, 1, 2}) {
        EXPECT_TRUE(black(13 + d, 12 + d)) << d;
        EXPECT_TRUE(black(13 + d, 12 - d)) << d;
    }
    // The lens is clear between the cross and its rim, and the rim is drawn.
    EXPECT_FALSE(opaque(13 + 5, 12));
    EXPECT_FALSE(opaque(13, 12 - 5));
    EXPECT_TRUE(black(13 + 8, 12));
    EXPECT_TRUE(black(13, 12 - 8));
    // The handle reaches the bottom right corner; the opposite corner is clear.
    EXPECT_TRUE(black(28, 28));
    EXPECT_FALSE(opaque(0, 31));
    EXPECT_FALSE(opaque(31, 0));
    EXPECT_EQ(vesk::ui::RegisteredCursor(7).shape(), Qt::ArrowCursor) << "any other number";
}

}  // namespace
}  // namespace vesk::test
