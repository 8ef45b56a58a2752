// Rasterises an outlined SVG picture for one device pixel ratio, and writes its size table row;
// or the window icon at the sides title and task bars ask for.
//   rasterise IN.svg RATIO OUT.pixels OUT.row [X Y W H]
// X Y W H: the one rectangle, in logical pixels of its window, where the picture is drawn: its
// corner and the part of it the window shows (its control's clip). Given for a picture whose
// gradients depend on where they are drawn; its images then stand for it there, and hold only
// what shows.
//   rasterise --icon IN.svg OUT.pixels OUT.row SIDE...
// A window must look the same whether a picture comes from images or from its SVG. One image of
// the SVG's transparent rendering does not do that: where edges of several shapes meet in a pixel,
// composing the result later rounds differently from blending each shape onto the background in
// turn. So the picture is taken apart: each shape's fill and stroke rendered alone gives, per
// pixel, the blend it makes (a thin stroke may make a few where its segments meet); a pixel is the
// chain of blends after the last opaque one, and the k-th images hold the k-th blends. Drawn in
// order, the images blend each pixel as the SVG does. That is checked over every value a background
// channel can take (channels and pixels blend independently), and at several places, since a
// gradient depends on where it is drawn. A picture that cannot be taken apart (Qt strokes a line
// thinner than a pixel in short runs, which blend a pixel many times over) may still be one image
// of its rendering, where that is opaque wherever the blends' rounding would show. Where the checks
// fail OUT.pixels is left empty and the row says so: the program renders that SVG. OUT.pixels holds
// the layers' pieces one after another, each its rectangle and then its premultiplied ARGB32
// pixels, rows without padding, in this machine's byte order, stored uncompressed: the program
// draws them where they lie in its own file, read only as far as a window shows them (Qt's PNG
// reader would first load every image format plugin, which costs more than parsing the SVG).
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

namespace {

constexpr int kLevels = 256;
// Logical pixels around the picture where a shape may still reach (a stroke's outer half); the
// layers cover what the picture draws there too, as the SVG would.
constexpr int kMargin = 8;

using Draw = std::function<void(QPainter &)>;

// A canvas: the picture's rectangle and its margin, at one ratio, the picture's corner at `at`:
// beyond the margin, for a picture whose images stand for it only where its window draws it, at
// that very place.
struct Canvas
{
    QSize size; // logical pixels of the picture
    int ratio = 1;
    QPoint at = QPoint(kMargin, kMargin);
    QSize shown; // placed: the part of the picture its window shows; empty: anywhere
    bool placed() const { return !shown.isEmpty(); }
    QSize pixels() const
    {
        return (size + QSize(at.x(), at.y()) + QSize(kMargin, kMargin)) * ratio;
    }
};

// Renders `svg` at its size as a window does: the windows' pictures are drawn with a clip set,
// and Qt strokes thin lines differently with one (where they start, by a rounding) than without,
// and with another one where it cuts them.
void Render(QSvgRenderer &svg, QPainter &painter, const Canvas &canvas)
{
    painter.setClipRect(
        canvas.placed() ? QRect(QPoint(0, 0), canvas.shown)
                        : QRect(QPoint(-kMargin, -kMargin), canvas.size + QSize(2, 2) * kMargin));
    svg.render(&painter, QRectF(QPointF(0, 0), canvas.size));
}

QColor Grey(int level)
{
    return QColor(level, level, level);
}

// What a widget painted over `background` shows around where the picture was drawn; over
// transparent, the picture alone.
QImage Over(const QColor &background, const Canvas &canvas, const Draw &draw)
{
    QImage image(canvas.pixels(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(canvas.ratio);
    image.fill(background);
    QPainter painter(&image);
    painter.translate(canvas.at);
    draw(painter);
    return image;
}

// Places, in logical pixels, where a picture must render as at the origin for its images to stand
// for it: every small offset, and some far ones.
const int kOffsets[] = {0, 1, 2, 3, 4, 5, 6, 7, 61, 130, 202, 257};

bool SameEverywhere(const Canvas &canvas, const Draw &draw)
{
    for (int level : {0, 255}) {
        const QImage origin = Over(Grey(level), canvas, draw);
        const int far = kOffsets[std::size(kOffsets) - 1];
        Canvas wide = canvas;
        wide.size += QSize(far, far);
        QImage placed(wide.pixels(), QImage::Format_ARGB32_Premultiplied);
        placed.setDevicePixelRatio(canvas.ratio);
        for (int dx : kOffsets)
            for (int dy : kOffsets) {
                placed.fill(Grey(level));
                QPainter painter(&placed);
                painter.translate(canvas.at + QPoint(dx, dy));
                draw(painter);
                painter.end();
                if (placed.copy(QRect(QPoint(dx, dy) * canvas.ratio, canvas.pixels())) != origin)
                    return false;
            }
    }
    return true;
}

// Whether the picture draws nothing at the canvas's border: all it draws is on the canvas.
bool StaysOnCanvas(const Canvas &canvas, const Draw &draw)
{
    for (int level : {0, 255}) {
        const QImage drawn = Over(Grey(level), canvas, draw);
        const QRgb blank = qRgb(level, level, level);
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, 0) != blank || drawn.pixel(x, drawn.height() - 1) != blank)
                return false;
        for (int y = 0; y < drawn.height(); ++y)
            if (drawn.pixel(0, y) != blank || drawn.pixel(drawn.width() - 1, y) != blank)
                return false;
    }
    return true;
}

// One fill or stroke of a shape: the SVG with it alone, and its plain colour (transparent for a
// gradient, a colour with opacity, or none).
struct Part
{
    QByteArray svg;
    QRgb colour;
};

// A shape's own or inherited paint for `property` ("fill", "stroke") as a premultiplied pixel.
QRgb PlainColour(const QDomElement &shape, const QString &property)
{
    for (QDomNode n = shape; n.isElement(); n = n.parentNode()) {
        const QDomElement e = n.toElement();
        for (const char *opacity : {"opacity", "fill-opacity", "stroke-opacity"})
            if (e.hasAttribute(QString::fromLatin1(opacity)))
                return 0;
        if (e.hasAttribute(property)) {
            const QColor colour = QColor::fromString(e.attribute(property));
            return colour.isValid() ? qPremultiply(colour.rgba()) : 0;
        }
    }
    return property == QLatin1String("fill") ? qRgb(0, 0, 0) : 0;
}

// The SVG once for every fill and every stroke of its shapes, each alone and in paint order; empty
// if the picture holds anything but plain shapes.
std::vector<Part> ShapeParts(const QByteArray &svg)
{
    QDomDocument document;
    if (!document.setContent(svg))
        return {};
    const QStringList shapes = {"rect", "circle", "ellipse", "line", "polyline", "polygon", "path"};
    const QStringList containers = {"svg", "g", "defs", "linearGradient", "radialGradient", "stop"};
    std::vector<QDomElement> drawn;
    std::function<bool(const QDomElement &, bool)> walk = [&](const QDomElement &e, bool inDefs) {
        if (shapes.contains(e.tagName())) {
            if (!inDefs)
                drawn.push_back(e);
        } else if (!containers.contains(e.tagName())) {
            return false; // text, images, uses: no shape of ours to take apart
        }
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (!walk(c, inDefs || e.tagName() == QLatin1String("defs")))
                return false;
        return true;
    };
    if (!walk(document.documentElement(), false))
        return {};

    std::vector<Part> parts;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        for (const char *keep : {"fill", "stroke"}) {
            for (std::size_t j = 0; j < drawn.size(); ++j)
                drawn[j].setAttribute(QStringLiteral("display"),
                                      i == j ? QStringLiteral("inline") : QStringLiteral("none"));
            const QString other = QString::fromLatin1(qstrcmp(keep, "fill") ? "fill" : "stroke");
            const QString saved = drawn[i].attribute(other);
            const bool had = drawn[i].hasAttribute(other);
            drawn[i].setAttribute(other, QStringLiteral("none"));
            parts.push_back(
                {document.toByteArray(-1), PlainColour(drawn[i], QString::fromLatin1(keep))});
            if (had)
                drawn[i].setAttribute(other, saved);
            else
                drawn[i].removeAttribute(other);
        }
    return parts;
}

// Qt's blending, as its raster engine does it for a solid colour: a premultiplied channel scaled
// by a coverage, and source-over of a premultiplied pixel onto another.
int Scale(int channel, int coverage)
{
    const unsigned t = unsigned(channel) * unsigned(coverage);
    return int((t + (t >> 8) + 0x80) >> 8);
}

QRgb Scale(QRgb pixel, int coverage)
{
    return qRgba(Scale(qRed(pixel), coverage), Scale(qGreen(pixel), coverage),
                 Scale(qBlue(pixel), coverage), Scale(qAlpha(pixel), coverage));
}

QRgb SourceOver(QRgb source, QRgb background)
{
    const QRgb under = Scale(background, 255 - qAlpha(source));
    return qRgba(qRed(source) + qRed(under), qGreen(source) + qGreen(under),
                 qBlue(source) + qBlue(under), qAlpha(source) + qAlpha(under));
}

// One part's blends at one pixel, from `alone`, its rendering onto transparent, and `over`, onto
// every background grey: one blend, or, where a thin stroke's segments meet and it draws the pixel
// again, two or three of its colour scaled by a coverage each. Empty if no such chain gives the
// part's pixels exactly.
std::vector<QRgb> PartBlends(QRgb alone, const std::vector<QRgb> &over, QRgb colour)
{
    auto gives = [&](const std::vector<QRgb> &chain) {
        for (int level = 0; level < kLevels; ++level) {
            QRgb pixel = qRgb(level, level, level);
            for (QRgb blend : chain)
                pixel = SourceOver(blend, pixel);
            if (pixel != over[std::size_t(level)])
                return false;
        }
        return true;
    };
    // Over black a blend leaves its own colour; its alpha is sought outwards from what white shows.
    const QRgb black = over[0];
    const int alphaGuess = 255 - (qGreen(over[255]) - qGreen(black) + qRed(over[255]) -
                                  qRed(black) + qBlue(over[255]) - qBlue(black)) /
                                     3;
    for (int step = 0; step <= 2 * 255; ++step) {
        const int alpha = alphaGuess + (step % 2 ? (step + 1) / 2 : -step / 2);
        if (alpha < 1 || alpha > 255)
            continue;
        const QRgb blend = qRgba(qRed(black), qGreen(black), qBlue(black), alpha);
        if (qRed(blend) <= alpha && qGreen(blend) <= alpha && qBlue(blend) <= alpha &&
            gives({blend}))
            return {blend};
    }
    if (qAlpha(colour) == 0)
        return {};
    // Two to four (where more segments meet): what they leave on a transparent pixel must be the
    // part's rendering alone; the last coverage follows from the alpha that leaves.
    std::vector<QRgb> chain;
    std::function<bool(int, QRgb)> extend = [&](int left, QRgb below) {
        if (left == 1) {
            // alpha + below's alpha scaled by what it leaves grows with the coverage.
            int low = 1, high = 255;
            while (low < high) {
                const int mid = (low + high) / 2;
                const int alpha = Scale(qAlpha(colour), mid);
                if (alpha + Scale(qAlpha(below), 255 - alpha) < qAlpha(alone))
                    low = mid + 1;
                else
                    high = mid;
            }
            for (int last = low; last < 256; ++last) {
                const QRgb top = Scale(colour, last);
                if (qAlpha(SourceOver(top, below)) != qAlpha(alone))
                    break;
                chain.push_back(top);
                if (SourceOver(top, below) == alone && gives(chain))
                    return true;
                chain.pop_back();
            }
            return false;
        }
        for (int coverage = 1; coverage < 256; ++coverage) {
            const QRgb blend = Scale(colour, coverage);
            if (qAlpha(SourceOver(blend, below)) > qAlpha(alone))
                break; // more coverage only leaves more
            chain.push_back(blend);
            if (extend(left - 1, SourceOver(blend, below)))
                return true;
            chain.pop_back();
        }
        return false;
    };
    for (int blends = 2; blends <= 4; ++blends)
        if (extend(blends, 0))
            return chain;
    return {};
}

// The layers whose drawing in order blends each pixel as the SVG does, on the whole canvas; empty
// if the picture cannot be taken apart.
std::vector<QImage> Layers(const QByteArray &svg, const Canvas &canvas)
{
    const QSize pixels = canvas.pixels();
    const std::size_t count = std::size_t(pixels.width()) * pixels.height();
    // Each pixel's blends after its last opaque one.
    std::vector<std::vector<QRgb>> chains(count);
    std::size_t depth = 0;
    for (const Part &part : ShapeParts(svg)) {
        QSvgRenderer renderer(part.svg);
        if (!renderer.isValid())
            return {};
        const Draw draw = [&](QPainter &painter) { Render(renderer, painter, canvas); };
        const QImage alone = Over(Qt::transparent, canvas, draw);
        std::vector<QImage> over;
        for (int level = 0; level < kLevels; ++level)
            over.push_back(Over(Grey(level), canvas, draw));
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                const QRgb pixel = alone.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                std::vector<QRgb> overPixel;
                for (const QImage &image : over)
                    overPixel.push_back(image.pixel(x, y));
                const std::vector<QRgb> blends = PartBlends(pixel, overPixel, part.colour);
                if (blends.empty())
                    return {};
                auto &chain = chains[std::size_t(y) * pixels.width() + x];
                for (QRgb blend : blends) {
                    if (qAlpha(blend) == 255)
                        chain.clear();
                    chain.push_back(blend);
                }
                depth = std::max(depth, chain.size());
            }
    }
    std::vector<QImage> layers;
    for (std::size_t k = 0; k < depth; ++k) {
        QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(canvas.ratio);
        layer.fill(Qt::transparent);
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                const auto &chain = chains[std::size_t(y) * pixels.width() + x];
                if (k < chain.size())
                    layer.setPixel(x, y, chain[k]);
            }
        layers.push_back(layer);
    }
    return layers;
}

// Each layer cut into the pieces it draws on, in the layers' order, each with its place in canvas
// pixels as its offset. A thin upper layer (a curve's second blends) is cut in bands of rows, each
// band as wide as what its rows draw: fewer bytes to keep and to read, for one more image to draw
// per band (counted as kPieceCost bytes).
std::vector<QImage> Pieces(const std::vector<QImage> &layers)
{
    constexpr qint64 kPieceCost = 1024;
    std::vector<QImage> pieces;
    for (const QImage &layer : layers) {
        const int height = layer.height();
        std::vector<int> left(height, -1), right(height, -1); // drawn columns of each row
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < layer.width(); ++x)
                if (qAlpha(layer.pixel(x, y)) != 0) {
                    if (left[y] < 0)
                        left[y] = x;
                    right[y] = x;
                }
        // cost[i]: the least bytes for rows before i; band[i]: the band ending there, if any.
        constexpr qint64 kNone = std::numeric_limits<qint64>::max();
        std::vector<qint64> cost(height + 1, kNone);
        std::vector<QRect> band(height + 1);
        cost[0] = 0;
        for (int i = 1; i <= height; ++i) {
            if (left[i - 1] < 0) {
                cost[i] = cost[i - 1]; // an empty row needs no band
                continue;
            }
            int lo = left[i - 1], hi = right[i - 1];
            for (int j = i - 1; j >= 0; --j) {
                if (left[j] >= 0) {
                    lo = std::min(lo, left[j]);
                    hi = std::max(hi, right[j]);
                }
                if (left[j] < 0 || cost[j] == kNone)
                    continue; // bands start on a drawn row
                const qint64 bytes = cost[j] + qint64(hi - lo + 1) * (i - j) * 4 + kPieceCost;
                if (bytes < cost[i]) {
                    cost[i] = bytes;
                    band[i] = QRect(lo, j, hi - lo + 1, i - j);
                }
            }
        }
        std::vector<QImage> bands;
        for (int i = height; i > 0;) {
            if (band[i].isNull()) {
                --i;
                continue;
            }
            QImage piece = layer.copy(band[i]);
            piece.setOffset(band[i].topLeft());
            bands.push_back(piece);
            i = band[i].top();
        }
        pieces.insert(pieces.end(), bands.rbegin(), bands.rend());
    }
    return pieces;
}

// Whether Qt itself drawing `pieces` in order, as a widget will, gives the straight rendering.
bool DrawsAsTheSvg(const std::vector<QImage> &pieces, const Canvas &canvas, const Draw &render)
{
    for (int level = 0; level < kLevels; ++level) {
        const QImage drawn = Over(Grey(level), canvas, [&](QPainter &painter) {
            for (const QImage &piece : pieces)
                painter.drawImage(QPointF(piece.offset()) / canvas.ratio - QPointF(canvas.at),
                                  piece);
        });
        if (drawn != Over(Grey(level), canvas, render))
            return false;
    }
    return true;
}

// Writes the picture's table row and, if exact, its pieces: each four 32-bit integers (x, y,
// width, height: device pixels from the picture's corner), then its pixels. Sizes stay multiples of
// four, so the pixels stay aligned for the program to use them in place.
bool Write(const char *pixels, const char *row, const char *svg, const Canvas &canvas,
           const std::vector<QImage> &pieces)
{
    QFile rowFile(QString::fromLocal8Bit(row));
    QFile pixelFile(QString::fromLocal8Bit(pixels));
    if (!rowFile.open(QIODevice::WriteOnly) || !pixelFile.open(QIODevice::WriteOnly))
        return false;
    const QString name = QFileInfo(QString::fromLocal8Bit(svg)).fileName();
    // A picture drawn from its images anywhere has no place: an empty rectangle.
    const QRect place = canvas.placed() ? QRect(canvas.at, canvas.shown) : QRect();
    rowFile.write(QStringLiteral("{\":/pictures/%1\", {%2, %3}, %4, %5, {%6, %7, %8, %9}},\n")
                      .arg(name)
                      .arg(canvas.size.width())
                      .arg(canvas.size.height())
                      .arg(canvas.ratio)
                      .arg(pieces.size())
                      .arg(place.x())
                      .arg(place.y())
                      .arg(place.width())
                      .arg(place.height())
                      .toUtf8());
    for (const QImage &piece : pieces) {
        const QPoint corner = piece.offset() - canvas.at * canvas.ratio;
        const qint32 header[4] = {corner.x(), corner.y(), piece.width(), piece.height()};
        const auto bytes = qsizetype(piece.sizeInBytes());
        if (pixelFile.write(reinterpret_cast<const char *>(header), sizeof header) !=
                qint64(sizeof header) ||
            pixelFile.write(reinterpret_cast<const char *>(piece.constBits()), bytes) != bytes)
            return false;
    }
    return true;
}

} // namespace

// The window icon's pixels at each side, drawn as the program draws them into a transparent
// pixmap: the same drawing, so the same pixels. Writes them one after another, and the row of
// the icon table.
int Icon(const char *svgPath, const char *pixels, const char *row, const QList<int> &sides)
{
    QSvgRenderer svg(QString::fromLocal8Bit(svgPath));
    QFile pixelFile(QString::fromLocal8Bit(pixels));
    QFile rowFile(QString::fromLocal8Bit(row));
    if (!svg.isValid() || sides.isEmpty() || !pixelFile.open(QIODevice::WriteOnly) ||
        !rowFile.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "rasterise: cannot make the icon of %s\n", svgPath);
        return 1;
    }
    QStringList written;
    for (int side : sides) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        const auto bytes = qsizetype(image.sizeInBytes());
        if (pixelFile.write(reinterpret_cast<const char *>(image.constBits()), bytes) != bytes)
            return 1;
        written << QString::number(side);
    }
    const QString name = QFileInfo(QString::fromLocal8Bit(svgPath)).fileName();
    rowFile.write(
        QStringLiteral("{\":/pictures/%1\", {%2}},\n").arg(name, written.join(u", ")).toUtf8());
    return 0;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc >= 6 && qstrcmp(argv[1], "--icon") == 0) {
        QList<int> sides;
        for (int i = 5; i < argc; ++i)
            sides << std::atoi(argv[i]);
        return Icon(argv[2], argv[3], argv[4], sides);
    }
    if (argc != 5 && argc != 9) {
        std::fprintf(stderr, "usage: rasterise IN.svg RATIO OUT.pixels OUT.row [X Y W H]\n"
                             "       rasterise --icon IN.svg OUT.pixels OUT.row SIDE...\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    const QByteArray source = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QSvgRenderer svg(source);
    const int ratio = std::atoi(argv[2]);
    if (!svg.isValid() || ratio < 1) {
        std::fprintf(stderr, "rasterise: cannot read %s\n", argv[1]);
        return 1;
    }
    Canvas canvas;
    canvas.size = svg.defaultSize();
    canvas.ratio = ratio;
    if (argc == 9) {
        canvas.at = QPoint(std::atoi(argv[5]), std::atoi(argv[6]));
        canvas.shown = QSize(std::atoi(argv[7]), std::atoi(argv[8])).boundedTo(canvas.size);
        if (canvas.at.x() < kMargin || canvas.at.y() < kMargin || !canvas.placed()) {
            std::fprintf(stderr,
                         "rasterise: %s: a place nearer the corner than %d, or nothing shown\n",
                         argv[1], kMargin);
            return 1;
        }
    }
    const Draw render = [&](QPainter &painter) { Render(svg, painter, canvas); };
    const char *why = nullptr;
    std::vector<QImage> pieces;
    if (!StaysOnCanvas(canvas, render))
        why = "draws far outside its rectangle";
    else if (!canvas.placed() && !SameEverywhere(canvas, render))
        why = "renders differently at another place";
    else if ((pieces = Pieces(Layers(source, canvas))).empty() ||
             !DrawsAsTheSvg(pieces, canvas, render)) {
        // Taken apart or not, one image of its rendering may do where it draws opaque pixels.
        pieces = Pieces({Over(Qt::transparent, canvas, render)});
        if (!DrawsAsTheSvg(pieces, canvas, render)) {
            why = "cannot be taken apart into shapes that blend as the SVG does, nor be one image";
            pieces.clear();
        }
    }
    if (why)
        std::printf("rasterise: %s at %dx %s; the program renders the SVG\n", argv[1], ratio, why);
    if (!Write(argv[3], argv[4], argv[1], canvas, pieces)) {
        std::fprintf(stderr, "rasterise: cannot write %s or %s\n", argv[3], argv[4]);
        return 1;
    }
    return 0;
}
