#include "controls/picture_art.h"
#include "controls/svg_cache.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTest>
#include <algorithm>
#include <functional>

using namespace controls;

// Every picture drawn at ratio 1 and 2 from its build-time images where the build made them, with
// the SVG's very pixels, and from the SVG at any other ratio.
namespace {

// A place that is neither the origin nor even, and backgrounds dark, light, the button face, and
// a gradient like a button's, which gives every pixel of a picture another background.
const QPoint kPlace(7, 3);

QBrush Shaded()
{
    QLinearGradient gradient(0, 0, 37, 300);
    gradient.setColorAt(0, QColor(255, 0, 255));
    gradient.setColorAt(0.5, QColor(239, 239, 239));
    gradient.setColorAt(1, QColor(20, 90, 40));
    return gradient;
}

const QBrush kBackgrounds[] = {Qt::black, Qt::white, QColor(239, 239, 239), Shaded()};

QStringList Pictures()
{
    QStringList paths;
    for (const QString &name : QDir(QStringLiteral(":/pictures")).entryList({"*.svg"}))
        paths << QStringLiteral(":/pictures/") + name;
    return paths;
}

// A window's worth of background at `ratio` with picture `resource` drawn by `draw`: at kPlace
// and clipped to the whole, or where and as its window draws it if its images are made for that.
QImage Drawn(const QString &resource, const QSize &logical, qreal ratio, const QBrush &background,
             const std::function<void(QPainter &, const QRectF &)> &draw)
{
    const QRect window = PicturePlace(resource);
    const QPoint place = window.isEmpty() ? kPlace : window.topLeft();
    QImage image((logical + QSize(place.x(), place.y()) * 2) * ratio,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    const QRectF whole(QPointF(0, 0), image.deviceIndependentSize());
    painter.fillRect(whole, background);
    painter.setClipRect(window.isEmpty() ? whole : QRectF(window)); // as a control clips to itself
    draw(painter, QRectF(place, logical));
    return image;
}

// The picture's pixels as its SVG gives them, from a renderer of the test's own, so that the
// application's cache shows only what DrawPicture parsed.
QImage SvgDrawn(const QString &resource, qreal ratio, const QBrush &background)
{
    QSvgRenderer svg(resource);
    return Drawn(resource, svg.defaultSize(), ratio, background,
                 [&](QPainter &painter, const QRectF &target) { svg.render(&painter, target); });
}

QImage PictureDrawn(const QString &resource, qreal ratio, const QBrush &background)
{
    return Drawn(
        resource, PictureSize(resource), ratio, background,
        [&](QPainter &painter, const QRectF &target) { DrawPicture(painter, resource, target); });
}

} // namespace

class PictureArtTest : public QObject
{
    Q_OBJECT

private slots:
    // First, while no SVG has been parsed.
    void imagesAreTheSvgsPixels_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<qreal>("ratio");
        for (const QString &resource : Pictures())
            for (qreal ratio : {1.0, 2.0})
                QTest::addRow("%s@%gx", qPrintable(resource), ratio) << resource << ratio;
    }
    void imagesAreTheSvgsPixels()
    {
        QFETCH(QString, resource);
        QFETCH(qreal, ratio);
        if (PictureLayers(resource, ratio).isEmpty())
            QSKIP("no image draws exactly as this SVG does; the SVG is rendered");
        for (const QBrush &background : kBackgrounds)
            QCOMPARE(PictureDrawn(resource, ratio, background),
                     SvgDrawn(resource, ratio, background));
        QVERIFY2(!CachedSvgPaths().contains(resource), "the SVG was parsed");
    }

    void everyRatioHasImages()
    {
        for (qreal ratio : {1.0, 2.0}) {
            const QStringList pictures = Pictures();
            QVERIFY(std::any_of(pictures.begin(), pictures.end(), [ratio](const QString &p) {
                return !PictureLayers(p, ratio).isEmpty();
            }));
        }
    }

    void otherRatiosRenderTheSvg_data()
    {
        QTest::addColumn<QString>("resource");
        for (const QString &resource : Pictures())
            QTest::addRow("%s", qPrintable(resource)) << resource;
    }
    void otherRatiosRenderTheSvg()
    {
        QFETCH(QString, resource);
        QVERIFY(PictureLayers(resource, 1.5).isEmpty());
        QCOMPARE(PictureDrawn(resource, 1.5, Qt::white), SvgDrawn(resource, 1.5, Qt::white));
        QVERIFY2(CachedSvgPaths().contains(resource), "the SVG was not rendered");
    }

    void sizesAreTheSvgsOwn_data() { otherRatiosRenderTheSvg_data(); }
    void sizesAreTheSvgsOwn()
    {
        QFETCH(QString, resource);
        QCOMPARE(PictureSize(resource), QSvgRenderer(resource).defaultSize());
    }

    // The window icon at each side, as its SVG draws into a transparent pixmap.
    void iconImagesAreTheSvgsPixels()
    {
        const QString icon = QStringLiteral(":/pictures/app_icon.svg");
        const QList<QImage> images = PictureIconImages(icon);
        QVERIFY(images.size() >= 2);
        QSvgRenderer svg(icon);
        for (const QImage &image : images) {
            const int side = image.width();
            QPixmap pixmap(side, side);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            svg.render(&painter, QRectF(0, 0, side, side));
            painter.end();
            QCOMPARE(image, pixmap.toImage());
        }
        QVERIFY(PictureIconImages(QStringLiteral(":/pictures/plate_before.svg")).isEmpty());
    }

    void unknownPicturesHaveNoSize()
    {
        QCOMPARE(PictureSize(QStringLiteral(":/pictures/no_such_picture.svg")), QSize());
    }
};

QTEST_MAIN(PictureArtTest)
#include "picture_art_test.moc"
