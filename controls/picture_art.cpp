#include "controls/picture_art.h"

#include "controls/svg_cache.h"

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
    bool image; // whether the build made an exact image for this ratio
};

const Row kRows[] = {
#include "picture_table.inc"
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

QImage PictureImage(const QString &resource, qreal ratio)
{
    if (ratio != 1 && ratio != 2)
        return {};
    const Row *row = Find(resource, int(ratio));
    if (!row || !row->image)
        return {};
    // Inflated once; a picture is drawn again at every paint.
    static QHash<QString, QImage> cache[2];
    QImage &image = cache[int(ratio) - 1][resource];
    if (image.isNull()) {
        QString path = resource;
        path.chop(4); // ".svg"
        const QByteArray pixels = QResource(path + (ratio == 1 ? QLatin1String("@1x.pixels")
                                                               : QLatin1String("@2x.pixels")))
                                      .uncompressedData();
        QImage inflated(row->size * int(ratio), QImage::Format_ARGB32_Premultiplied);
        if (pixels.size() != inflated.sizeInBytes())
            return {};
        std::memcpy(inflated.bits(), pixels.constData(), pixels.size());
        inflated.setDevicePixelRatio(ratio);
        image = inflated;
    }
    return image;
}

void DrawPicture(QPainter &painter, const QString &resource, const QRectF &target)
{
    const qreal ratio = painter.device()->devicePixelRatio();
    const QPointF at = painter.deviceTransform().map(target.topLeft());
    if (target.size() == QSizeF(PictureSize(resource)) &&
        painter.deviceTransform().type() <= QTransform::TxScale &&
        painter.deviceTransform().m11() == ratio && painter.deviceTransform().m22() == ratio &&
        IsWhole(at.x()) && IsWhole(at.y()) && painter.opacity() == 1 &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver) {
        const QImage image = PictureImage(resource, ratio);
        if (!image.isNull()) {
            painter.drawImage(target.topLeft(), image);
            return;
        }
    }
    QSvgRenderer *svg = CachedSvg(resource);
    if (svg->isValid())
        svg->render(&painter, target);
}

} // namespace controls
