// Rasterises an outlined SVG picture for one device pixel ratio, and writes its size table row.
//   rasterise IN.svg RATIO OUT.pixels OUT.row
// A window must look the same whether a picture comes from its image or its SVG. An SVG's own
// transparent rendering does not do that: where an edge leaves partial alpha, composing it later
// rounds differently from blending each shape onto the background in turn. So partly covered
// pixels are chosen to reproduce the straight rendering, checked over every value a background
// channel can take (channels and pixels blend independently), and at several places, since a
// gradient depends on where it is drawn. Where no image is exact OUT.pixels is left empty and the
// row says so: the program renders that SVG. OUT.pixels holds the premultiplied ARGB32 pixels
// as they are, rows without padding, in this machine's byte order: the program only inflates them
// (Qt's PNG reader first loads every image format plugin, which costs more than parsing the SVG).
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

namespace {

constexpr int kLevels = 256;

// What a widget painted over background grey `level` shows where the picture was drawn.
QImage Over(int level, const QSize &pixels, int ratio, const std::function<void(QPainter &)> &draw)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(level, level, level));
    QPainter painter(&image);
    draw(painter);
    return image;
}

// Places, in logical pixels, where a picture must render as at the origin for its image to stand
// for it: every small offset, and some far ones.
const int kOffsets[] = {0, 1, 2, 3, 4, 5, 6, 7, 61, 130, 257};

bool SameEverywhere(const QSize &pixels, int ratio, const std::function<void(QPainter &)> &draw)
{
    for (int level : {0, 255}) {
        const QImage origin = Over(level, pixels, ratio, draw);
        const int far = kOffsets[std::size(kOffsets) - 1];
        QImage placed(pixels + QSize(far, far) * ratio, QImage::Format_ARGB32_Premultiplied);
        placed.setDevicePixelRatio(ratio);
        for (int dx : kOffsets)
            for (int dy : kOffsets) {
                placed.fill(QColor(level, level, level));
                QPainter painter(&placed);
                painter.translate(dx, dy);
                draw(painter);
                painter.end();
                if (placed.copy(QRect(QPoint(dx, dy) * ratio, pixels)) != origin)
                    return false;
            }
    }
    return true;
}

// Qt's source-over of premultiplied `source` (alpha `alpha`) onto an opaque channel value.
int SourceOver(int source, int alpha, int background)
{
    const unsigned t = background * unsigned(255 - alpha);
    return source + int((t + (t >> 8) + 0x80) >> 8);
}

int Channel(QRgb pixel, int c)
{
    return c == 0 ? qRed(pixel) : c == 1 ? qGreen(pixel) : qBlue(pixel);
}

// The pixel whose source-over onto background level v gives straight[v] at (x, y), for every v;
// nullopt if there is none. Its alpha is sought outwards from the transparent rendering's.
std::optional<QRgb> ExactPixel(const std::vector<QImage> &straight, int x, int y, int nearAlpha)
{
    for (int step = 0; step <= 2 * 255; ++step) {
        const int alpha = nearAlpha + (step % 2 ? (step + 1) / 2 : -step / 2);
        if (alpha < 0 || alpha > 255)
            continue;
        std::array<int, 3> source{};
        bool exact = true;
        for (int c = 0; c < 3 && exact; ++c) {
            source[c] = Channel(straight[0].pixel(x, y), c); // over black: the source alone
            for (int level = 0; level < kLevels && exact; ++level)
                exact =
                    SourceOver(source[c], alpha, level) == Channel(straight[level].pixel(x, y), c);
        }
        if (exact)
            return qRgba(source[0], source[1], source[2], alpha);
    }
    return std::nullopt;
}

// The image for the picture `render` draws, or a null one and `why` not.
QImage ExactImage(const QSize &pixels, int ratio, const std::function<void(QPainter &)> &render,
                  QString &why)
{
    if (!SameEverywhere(pixels, ratio, render)) {
        why = QStringLiteral("renders differently at another place");
        return {};
    }
    std::vector<QImage> straight;
    for (int level = 0; level < kLevels; ++level)
        straight.push_back(Over(level, pixels, ratio, render));

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        render(painter);
    }
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const std::optional<QRgb> pixel = ExactPixel(straight, x, y, qAlpha(image.pixel(x, y)));
            if (!pixel) {
                why = QStringLiteral("no image gives pixel %1,%2 exactly").arg(x).arg(y);
                return {};
            }
            image.setPixel(x, y, *pixel);
        }

    // The check that counts: Qt itself drawing the image, as a widget will.
    for (int level = 0; level < kLevels; ++level) {
        const QImage drawn = Over(level, pixels, ratio, [&](QPainter &painter) {
            painter.drawImage(QPointF(0, 0), image);
        });
        if (drawn != straight[level]) {
            why = QStringLiteral("the drawn image differs over level %1").arg(level);
            return {};
        }
    }
    return image;
}

// Writes the picture's table row and, if exact, its pixels; an empty file otherwise.
bool Write(const char *pixels, const char *row, const char *svg, const QSize &size, int ratio,
           const QImage &image)
{
    QFile rowFile(QString::fromLocal8Bit(row));
    QFile pixelFile(QString::fromLocal8Bit(pixels));
    if (!rowFile.open(QIODevice::WriteOnly) || !pixelFile.open(QIODevice::WriteOnly))
        return false;
    const QString name = QFileInfo(QString::fromLocal8Bit(svg)).fileName();
    rowFile.write(QStringLiteral("{\":/pictures/%1\", {%2, %3}, %4, %5},\n")
                      .arg(name)
                      .arg(size.width())
                      .arg(size.height())
                      .arg(ratio)
                      .arg(image.isNull() ? "false" : "true")
                      .toUtf8());
    const auto bytes = qsizetype(image.sizeInBytes());
    return image.isNull() ||
           pixelFile.write(reinterpret_cast<const char *>(image.constBits()), bytes) == bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: rasterise IN.svg RATIO OUT.pixels OUT.row\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    const int ratio = std::atoi(argv[2]);
    if (!svg.isValid() || ratio < 1) {
        std::fprintf(stderr, "rasterise: cannot read %s\n", argv[1]);
        return 1;
    }
    const QRectF logical(QPointF(0, 0), svg.defaultSize());
    QString why;
    const QImage image = ExactImage(
        svg.defaultSize() * ratio, ratio, [&](QPainter &painter) { svg.render(&painter, logical); },
        why);
    if (image.isNull())
        std::printf("rasterise: %s at %dx: %s; the program renders the SVG\n", argv[1], ratio,
                    qPrintable(why));
    if (!Write(argv[3], argv[4], argv[1], svg.defaultSize(), ratio, image)) {
        std::fprintf(stderr, "rasterise: cannot write %s or %s\n", argv[3], argv[4]);
        return 1;
    }
    return 0;
}
