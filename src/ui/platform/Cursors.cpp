#include "ui/platform/Cursors.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <optional>

namespace vesk::ui {
namespace {

constexpr int kCursorSize = 32;
constexpr int kHotX = 13;
constexpr int kHotY = 12;

AppCursor g_current = AppCursor::Arrow;

enum class Ink { None, White, Black };

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax;
    const double vy = by - ay;
    double t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// Our magnifier: a round lens centred on the hot spot with a small diagonal cross in it, and a
// handle running down to the right. Black strokes with a white rim, so that it shows on dark and
// light images alike; the lens itself is clear.
Ink MagnifierInk(int x, int y) {
    const double px = x + 0.5;
    const double py = y + 0.5;
    const double cx = kHotX + 0.5;
    const double cy = kHotY + 0.5;
    const double d = std::hypot(px - cx, py - cy);
    const double handle = SegmentDistance(px, py, cx + 7.5, cy + 7.5, 29.5, 29.5);

    // The cross: both diagonals through the centre, three pixels each way.
    const int dx = x - kHotX;
    const int dy = y - kHotY;
    const bool onCross = (dx == dy || dx == -dy) && std::abs(dx) <= 3;
    const bool nearCross = !onCross && std::abs(dx) <= 4 && std::abs(dy) <= 4 &&
                           (std::abs(dx - dy) == 1 || std::abs(dx + dy) == 1);

    if ((d >= 7.6 && d <= 9.6) || handle <= 1.6 || onCross) return Ink::Black;
    if ((d >= 6.6 && d <= 10.6) || handle <= 2.6 || nearCross) return Ink::White;
    return Ink::None;
}

const QCursor& Magnifier() {
    static std::optional<QCursor> cursor;
    if (!cursor) {
        // Drawn in a mono image first: QBitmap's own painting would go through a paint engine per
        // pixel for no gain.
        QImage bits(kCursorSize, kCursorSize, QImage::Format_MonoLSB);
        QImage mask(kCursorSize, kCursorSize, QImage::Format_MonoLSB);
        // Index 1 is black: a set bit of the bitmap is black ink, of the mask an opaque pixel.
        const QList<QRgb> monochrome{qRgb(255, 255, 255), qRgb(0, 0, 0)};
        bits.setColorTable(monochrome);
        mask.setColorTable(monochrome);
        bits.fill(0);
        mask.fill(0);
        for (int y = 0; y < kCursorSize; ++y) {
            for (int x = 0; x < kCursorSize; ++x) {
                const Ink ink = MagnifierInk(x, y);
                if (ink == Ink::None) continue;
                mask.setPixel(x, y, 1);
                if (ink == Ink::Black) bits.setPixel(x, y, 1);
            }
        }
        cursor.emplace(QBitmap::fromImage(bits), QBitmap::fromImage(mask), kHotX, kHotY);
    }
    return *cursor;
}

QCursor CursorFor(AppCursor cursor) {
    switch (cursor) {
    case AppCursor::Hourglass:
        return QCursor(Qt::WaitCursor);
    case AppCursor::Magnifier:
        return Magnifier();
    case AppCursor::Arrow:
        break;
    }
    return QCursor(Qt::ArrowCursor);
}

}  // namespace

void InitialiseCursors() {
    (void)Magnifier();
    SetAppCursor(AppCursor::Arrow);
}

void SetAppCursor(AppCursor cursor) {
    const QCursor shape = CursorFor(cursor);
    if (QGuiApplication::overrideCursor() == nullptr) QGuiApplication::setOverrideCursor(shape);
    else QGuiApplication::changeOverrideCursor(shape);
    g_current = cursor;
}

AppCursor CurrentAppCursor() { return g_current; }

QCursor RegisteredCursor(int number) {
    if (number == kMagnifierCursorNumber) return Magnifier();
    return QCursor(Qt::ArrowCursor);
}

}  // namespace vesk::ui
