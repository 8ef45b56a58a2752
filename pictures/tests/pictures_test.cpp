#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>
#include <algorithm>
#include <array>
#include <vector>

namespace {

struct Entry
{
    const char *name;
    int width;
    int height;
};

// The windows draw these unscaled from the top-left corner, so each size is the one its control
// was laid out for.
constexpr std::array kPictures{
    Entry{"app_icon", 32, 32},       Entry{"arrow", 33, 14},
    Entry{"chart_after", 228, 197},  Entry{"dedication", 99, 99},
    Entry{"formula", 262, 29},       Entry{"glyph_cancel", 16, 16},
    Entry{"glyph_close", 16, 16},    Entry{"glyph_exclamation", 28, 28},
    Entry{"glyph_question", 28, 28}, Entry{"glyph_stop", 30, 30},
    Entry{"monogram", 32, 32},       Entry{"plate_after", 169, 25},
    Entry{"plate_before", 169, 25},  Entry{"plate_general", 169, 25},
    Entry{"portrait", 70, 95},       Entry{"power_station", 220, 140},
    Entry{"tag_cl_57x25", 57, 25},   Entry{"tag_cl_62x29", 62, 29},
    Entry{"tag_cl_72x29", 72, 29},   Entry{"tag_k_63x26", 63, 26},
    Entry{"tag_na_65x25", 65, 25},   Entry{"tag_nh4_57x25", 57, 25},
    Entry{"tag_nh4_70x29", 70, 29},  Entry{"tag_ph_57x25", 57, 25},
    Entry{"tag_ph_63x33", 63, 33},
};

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/pictures/%1.svg").arg(name);
}

QImage render(QSvgRenderer &svg)
{
    QImage image(svg.defaultSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter, QRectF(QPointF(0, 0), svg.defaultSize()));
    return image;
}

bool columnHasInk(const QImage &image, int x)
{
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(x, y)) != 0)
            return true;
    return false;
}

} // namespace

class PicturesTest : public QObject
{
    Q_OBJECT

private slots:
    // First: the pictures must meet the font state of a fresh program.
    void drawsTheSameWhateverFontsCameBefore();
    void outlinesSitWhereTheTextsWere_data();
    void outlinesSitWhereTheTextsWere();
    void loadsAtItsSize_data();
    void loadsAtItsSize();
    void resourcesHoldExactlyTheList();
    void formulaClipEndsBetweenEntries();
};

void PicturesTest::drawsTheSameWhateverFontsCameBefore()
{
    std::vector<QImage> fresh;
    for (const Entry &entry : kPictures) {
        QSvgRenderer svg(resourcePath(QString::fromLatin1(entry.name)));
        fresh.push_back(render(svg));
    }

    // What the windows do meanwhile: captions in every family, size and style they use.
    QImage scratch(400, 60, QImage::Format_ARGB32);
    QPainter painter(&scratch);
    for (const char *family : {"Times New Roman", "Arial", "Liberation Serif", "Liberation Sans"})
        for (int size = 8; size <= 22; ++size)
            for (int style = 0; style < 4; ++style) {
                QFont font(QString::fromLatin1(family));
                font.setPixelSize(size);
                font.setBold(style & 1);
                font.setItalic(style & 2);
                painter.setFont(font);
                painter.drawText(0, 40, QStringLiteral("STOP Cl NH4 Na pH K µS/cm 0.2 Disigned"));
            }
    painter.end();

    for (std::size_t i = 0; i < kPictures.size(); ++i) {
        QSvgRenderer svg(resourcePath(QString::fromLatin1(kPictures[i].name)));
        QVERIFY2(render(svg) == fresh[i], kPictures[i].name);
    }
}

void PicturesTest::outlinesSitWhereTheTextsWere_data()
{
    QTest::addColumn<QString>("name");
    // Start, middle and end anchors, inherited and own font properties, sizes 8 to 22.
    for (const char *name : {"glyph_stop", "chart_after", "formula", "dedication", "tag_nh4_70x29",
                             "plate_general", "monogram"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void PicturesTest::outlinesSitWhereTheTextsWere()
{
    QFETCH(QString, name);
    QSvgRenderer text(QStringLiteral(PICTURES_SOURCE_DIR "/%1.svg").arg(name));
    QSvgRenderer outlines(resourcePath(name));
    QVERIFY(text.isValid());
    const QImage a = render(text), b = render(outlines);
    // Anti-aliasing may differ at the edges of a glyph; nothing may move by a pixel or more.
    int stray = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qAbs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 160 ||
                qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 160)
                ++stray;
    QVERIFY2(stray == 0, qPrintable(QStringLiteral("%1 pixels changed outright").arg(stray)));
}

void PicturesTest::loadsAtItsSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    for (const Entry &entry : kPictures)
        QTest::newRow(entry.name) << QString::fromLatin1(entry.name)
                                  << QSize(entry.width, entry.height);
}

void PicturesTest::loadsAtItsSize()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);

    QSvgRenderer svg(resourcePath(name));
    QVERIFY(svg.isValid());
    QCOMPARE(svg.defaultSize(), size);
    // A viewBox other than the pixel size would scale the drawing inside its control.
    QCOMPARE(svg.viewBoxF(), QRectF(QPointF(0, 0), size));

    const QImage image = render(svg);
    bool drawn = false;
    for (int x = 0; x < image.width() && !drawn; ++x)
        drawn = columnHasInk(image, x);
    QVERIFY2(drawn, "renders nothing");
}

void PicturesTest::resourcesHoldExactlyTheList()
{
    QStringList expected;
    // Each SVG with its images rasterised for device pixel ratios 1 and 2.
    for (const Entry &entry : kPictures)
        for (const char *suffix : {".svg", "@1x.pixels", "@2x.pixels"})
            expected << QString::fromLatin1(entry.name) + QString::fromLatin1(suffix);
    // And the window icon drawn at the sides title bars ask for.
    expected << QStringLiteral("app_icon@icon.pixels");
    expected.sort();
    QStringList present = QDir(QStringLiteral(":/pictures")).entryList(QDir::Files);
    present.sort();
    QCOMPARE(present, expected);
}

void PicturesTest::formulaClipEndsBetweenEntries()
{
    // The window clips the formula at 201 px: "[NH4+]," must end before it and "[CO2]." must not
    // start before it, or a stray bracket shows at the edge.
    constexpr int clip = 201;
    QSvgRenderer svg(resourcePath(QStringLiteral("formula")));
    const QImage image = render(svg);
    QVERIFY(columnHasInk(image, clip - 6));
    QVERIFY(!columnHasInk(image, clip - 1));
    QVERIFY(!columnHasInk(image, clip));
    QVERIFY(columnHasInk(image, clip + 6));
}

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
