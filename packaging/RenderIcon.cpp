// Renders the program's SVG icon to a square PNG of a given side, for the icon theme's fixed-size
// folders. Built and run at build time, so the PNGs always match the drawing in resources/ and no
// converter beyond Qt has to be on the machine.
//
//   vesk_render_icon INPUT.svg OUTPUT.png SIDE

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <QSvgRenderer>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

constexpr int kLargestSide = 1024;

int Fail(const QString& message) {
    std::fprintf(stderr, "vesk_render_icon: %s\n", message.toLocal8Bit().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail(QStringLiteral("usage: vesk_render_icon INPUT.svg OUTPUT.png SIDE"));
    const std::string_view sideText(argv[3]);
    int side = 0;
    const auto [end, error] =
        std::from_chars(sideText.data(), sideText.data() + sideText.size(), side);
    if (error != std::errc{} || end != sideText.data() + sideText.size() || side < 1 ||
        side > kLargestSide) {
        return Fail(QStringLiteral("SIDE must be a whole number from 1 to %1, not \"%2\"")
                        .arg(kLargestSide)
                        .arg(QString::fromLocal8Bit(argv[3])));
    }

    // A build machine has no screen; the drawing needs fonts only if the picture has text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    QSvgRenderer renderer(input);
    if (!renderer.isValid())
        return Fail(QStringLiteral("%1 is not an SVG picture that can be drawn").arg(input));

    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
    }

    // Written whole or not at all: a half-written icon must not survive a failed build.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        return Fail(QStringLiteral("cannot create %1: %2").arg(output, file.errorString()));
    }
    if (!image.save(&file, "PNG") || !file.commit()) {
        return Fail(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    }
    return 0;
}
