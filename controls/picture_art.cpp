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

struct Row
{
    const char *resource;
    QSize size;
    int ratio;
    int layers;  // images drawn one over the other; none where the build found no exact ones
    QRect extent; // the device pixels they cover, from the picture's corner
    QPoint place; // the one place (logical, in its window) they stand for it; -1, -1: anywhere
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

const Row *Find(const QString &resource, int ratio)
{
    for (const Row &row : kRows)
        if (row.ratio == ratio && resource == QLatin1String(row.resource))
            return &row;
    return nullptr;
}

bool IsWhole(qreal v)
{
    return std::abs(v - std::round(v)) < 1e-9;
}

} // namespace

QSize PictureSize(const QString &resource)
{
    const Row *row = Find(resource, 1);
    return row ? row->size : QSize();
}

QPoint PicturePlace(const QString &resource)
{
    const Row *row = Find(resource, 1);
    return row ? row->place : QPoint(-1, -1);
}

QList<QImage> PictureLayers(const QString &resource, qreal ratio)
{
    if (ratio != 1 && ratio != 2)
        return {};
    const Row *row = Find(resource, int(ratio));
    if (!row || row->layers == 0)
        return {};
    // Inflated once; a picture is drawn again at every paint.
    static QHash<QString, QList<QImage>> cache[2];
    QList<QImage> &layers = cache[int(ratio) - 1][resource];
    if (layers.isEmpty()) {
        QString path = resource;
        path.chop(4); // ".svg"
        const QByteArray pixels = QResource(path + (ratio == 1 ? QLatin1String("@1x.pixels")
                                                               : QLatin1String("@2x.pixels")))
                                      .uncompressedData();
        const qsizetype bytes = qsizetype(row->extent.width()) * row->extent.height() * 4;
        if (pixels.size() != bytes * row->layers)
            return {};
        for (int k = 0; k < row->layers; ++k) {
            QImage layer(row->extent.size(), QImage::Format_ARGB32_Premultiplied);
            std::memcpy(layer.bits(), pixels.constData() + k * bytes, std::size_t(bytes));
            layer.setDevicePixelRatio(ratio);
            layers << layer;
        }
    }
    return layers;
}

QList<QImage> PictureIconImages(const QString &resource)
{
    for (const IconRow &row : kIcons) {
        if (resource != QLatin1String(row.resource))
            continue;
        QString path = resource;
        path.chop(4); // ".svg"
        const QByteArray pixels = QResource(path + QLatin1String("@icon.pixels")).uncompressedData();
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
        return at == pixels.size() ? images : QList<QImage>();
    }
    return {};
}

void PreparePicture(const QString &resource)
{
    if (PictureLayers(resource, qApp->devicePixelRatio()).isEmpty())
        CachedSvg(resource);
}

void DrawPicture(QPainter &painter, const QString &resource, const QRectF &target)
{
    const qreal ratio = painter.device()->devicePixelRatio();
    const QPointF at = painter.deviceTransform().map(target.topLeft());
    if (target.size() == QSizeF(PictureSize(resource)) &&
        painter.deviceTransform().type() <= QTransform::TxScale &&
        painter.deviceTransform().m11() == ratio && painter.deviceTransform().m22() == ratio &&
        IsWhole(at.x()) && IsWhole(at.y()) && painter.hasClipping() && painter.opacity() == 1 &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver) {
        const QList<QImage> layers = PictureLayers(resource, ratio);
        const QPoint place = PicturePlace(resource);
        if (!layers.isEmpty() && (place == QPoint(-1, -1) || at == QPointF(place) * ratio)) {
            const QPointF corner =
                target.topLeft() + QPointF(Find(resource, int(ratio))->extent.topLeft()) / ratio;
            for (const QImage &layer : layers)
                painter.drawImage(corner, layer);
            return;
        }
    }
    QSvgRenderer *svg = CachedSvg(resource);
    if (svg->isValid())
        svg->render(&painter, target);
}

} // namespace controls
