/*
 * Draws pictures either from images rasterised at build time and stored beside the SVG resources,
 * or by rendering the SVG. Generated tables drive both paths: kRows gives each picture's size,
 * layer count and placement per device ratio, and kIcons gives the window icon sides.
 * PictureLayers parses an "@1x.pixels" or "@2x.pixels" resource into images that point into the
 * resource's own bytes. DrawPicture uses those images only when the painter's state makes them
 * match what the SVG would give. In every other case it falls back to CachedSvg.
 */
#include "controls/picture_art.h"

#include "controls/svg_cache.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QResource>
#include <QSvgRenderer>
#include <cmath>
#include <cstring>

namespace controls {

namespace {

// One picture at one device ratio; size and place are always read from the ratio-1 row.
struct Row
{
    const char *resource;
    QSize size;
    int ratio;
    int layers;  // images drawn in turn, each where it lies; none if the build found no exact ones
    QRect place; // the one rectangle (logical, in its window: corner, part shown) they stand for
                 // it; empty: anywhere
};

const Row kRows[] = {
#include "picture_table.inc"
};

struct IconRow
{
    const char *resource;
    int sides[8]; // ascending, 0 after the last
};

const IconRow kIcons[] = {
#include "icon_table.inc"
};

// A linear scan in which the first row matching both ratio and name wins.
const Row *Find(const QString &resource, int ratio)
{
    for (const Row &row : kRows)
        if (row.ratio == ratio && resource == QLatin1String(row.resource))
            return &row;
    return nullptr;
}

// The resource beside picture `resource` ("<name>.svg") holding its pixels: "<name><suffix>".
QResource Pixels(const QString &resource, QLatin1StringView suffix)
{
    return QResource(resource.chopped(4) + suffix);
}

bool IsWhole(qreal v)
{
    // The tolerance absorbs floating error in a mapped corner: 20.0000000001 counts as whole, 20.5
    // does not.
    return std::abs(v - std::round(v)) < 1e-9;
}

} // namespace

QSize PictureSize(const QString &resource)
{
    const Row *row = Find(resource, 1);
    return row ? row->size : QSize();
}

QRect PicturePlace(const QString &resource)
{
    const Row *row = Find(resource, 1);
    return row ? row->place : QRect();
}

QList<QImage> PictureLayers(const QString &resource, qreal ratio)
{
    // Only ratios exactly 1 and 2 have tables; 1.25 or 1.5 give an empty list, so the caller
    // renders the SVG.
    if (ratio != 1 && ratio != 2)
        return {};
    const Row *row = Find(resource, int(ratio));
    if (!row || row->layers == 0)
        return {};
    // Read once; the images are the resource's own bytes, which stay where they are.
    static QHash<QString, QList<QImage>> cache[2];
    // There is one hash per ratio (index 0 for 1, index 1 for 2); operator[] inserts an empty
    // list, and an empty entry means not yet read.
    QList<QImage> &layers = cache[int(ratio) - 1][resource];
    if (layers.isEmpty()) {
        const QResource file = Pixels(resource, ratio == 1 ? QLatin1StringView("@1x.pixels")
                                                           : QLatin1StringView("@2x.pixels"));
        const uchar *at = file.data();
        const uchar *end = at + file.size();
        QList<QImage> read;
        // Each layer is a header of four int32 in native order followed by width*height*4 bytes of
        // premultiplied ARGB; a 10x4 layer therefore takes 16 + 160 bytes.
        for (int k = 0; k < row->layers; ++k) {
            qint32 rect[4]; // x, y, width, height
            // The images wrap the data in place, so a compressed resource, missing data or a short
            // header abandons the whole list.
            if (file.compressionAlgorithm() != QResource::NoCompression || !at ||
                end - at < qsizetype(sizeof rect))
                return {};
            std::memcpy(rect, at, sizeof rect);
            at += sizeof rect;
            // The product is widened to qsizetype before multiplying.
            const qsizetype bytes = qsizetype(rect[2]) * rect[3] * 4;
            if (rect[2] <= 0 || rect[3] <= 0 || end - at < bytes)
                return {};
            // QImage wants its pixels aligned for 32-bit access; the build keeps them so.
            QImage layer(at, rect[2], rect[3], rect[2] * 4, QImage::Format_ARGB32_Premultiplied);
            // An unaligned start gets a deep copy, so the image owns its own pixels.
            if (reinterpret_cast<quintptr>(at) % 4 != 0)
                layer = layer.copy();
            layer.setDevicePixelRatio(ratio);
            layer.setOffset(QPoint(rect[0], rect[1])); // device pixels from the corner
            read << layer;
            at += bytes;
        }
        // Bytes left over after the counted layers mean the file does not match the table, so none
        // of its layers are used.
        if (at != end)
            return {};
        layers = read;
    }
    return layers;
}

QList<QImage> PictureIconImages(const QString &resource)
{
    // Icon pixels are square images of each listed side laid back to back with no headers; sides
    // 16 and 32 need exactly 16*16*4 + 32*32*4 = 5120 bytes.
    for (const IconRow &row : kIcons) {
        if (resource != QLatin1String(row.resource))
            continue;
        const QByteArray pixels =
            Pixels(resource, QLatin1StringView("@icon.pixels")).uncompressedData();
        QList<QImage> images;
        qsizetype at = 0;
        for (int side : row.sides) {
            if (side == 0)
                break;
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            if (pixels.size() < at + image.sizeInBytes())
                return {};
            std::memcpy(image.bits(), pixels.constData() + at, std::size_t(image.sizeInBytes()));
            at += image.sizeInBytes();
            images << image;
        }
        // Any difference between the bytes used and the bytes present yields no images at all.
        return at == pixels.size() ? images : QList<QImage>();
    }
    return {};
}

void PreparePicture(const QString &resource)
{
    // Images are read where they lie when first drawn; reading them now would only add memory.
    const qreal ratio = qApp->devicePixelRatio();
    // A picture with images at the screen's ratio skips parsing; every other picture is parsed
    // now, so its first paint does not wait for it.
    const Row *row = ratio == 1 || ratio == 2 ? Find(resource, int(ratio)) : nullptr;
    if (!row || row->layers == 0)
        CachedSvg(resource);
}

void DrawPicture(QPainter &painter, const QString &resource, const QRectF &target)
{
    const qreal ratio = painter.device()->devicePixelRatio();
    const QPointF at = painter.deviceTransform().map(target.topLeft());
    // Each condition keeps the image path pixel-identical to the SVG: default size, a pure scale
    // equal to the ratio, a whole-pixel corner, a clip, full opacity and normal blending. At ratio
    // 2 a corner at (10.5, 3) maps to (21, 6) and qualifies; (10.25, 3) maps to 20.5 and does not.
    if (target.size() == QSizeF(PictureSize(resource)) &&
        painter.deviceTransform().type() <= QTransform::TxScale &&
        painter.deviceTransform().m11() == ratio && painter.deviceTransform().m22() == ratio &&
        IsWhole(at.x()) && IsWhole(at.y()) && painter.hasClipping() && painter.opacity() == 1 &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver) {
        const QList<QImage> layers = PictureLayers(resource, ratio);
        const QRect place = PicturePlace(resource);
        // A placed picture must also sit at its recorded corner in device pixels and be clipped to
        // exactly the recorded visible part.
        if (!layers.isEmpty() &&
            (place.isEmpty() ||
             (at == QPointF(place.topLeft()) * ratio &&
              painter.clipBoundingRect() == QRectF(target.topLeft(), place.size())))) {
            for (const QImage &layer : layers)
                painter.drawImage(target.topLeft() + QPointF(layer.offset()) / ratio, layer);
            return;
        }
    }
    QSvgRenderer *svg = CachedSvg(resource);
    // A resource that does not parse draws nothing.
    if (svg->isValid())
        svg->render(&painter, target);
}

} // namespace controls
