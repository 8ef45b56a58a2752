#include "controls/picture_art.h"
#include "controls/preload.h"
#include "controls/svg_cache.h"

#include <QPainter>
#include <QWidget>
#include <QtTest>

namespace {

// Counts its paints, so that a step can tell whether the window was on screen before it ran.
class Window : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

const controls::ControlRow kRows[] = {
    {.kind = controls::Kind::Panel,
     .name = "Panel1",
     .rect = {0, 0, 100, 50},
     .font = {"Arial", 16, controls::Bold}},
    {.kind = controls::Kind::Label,
     .name = "Label1",
     .rect = {4, 4, 40, 16},
     .text = "pH\rppb",
     .font = {"Times New Roman", 15, controls::Italic},
     .parent = "Panel1"},
    {.kind = controls::Kind::Picture,
     .name = "Image1",
     .rect = {4, 24, 57, 25},
     .picture = ":/pictures/tag_ph_57x25.svg"},
    {.kind = controls::Kind::Picture,
     .name = "Image2",
     .rect = {4, 24, 57, 25},
     .picture = ":/pictures/no_such_picture.svg"},
    {.kind = controls::Kind::Picture,
     .name = "Image3",
     .rect = {4, 24, 32, 32},
     .picture = ":/pictures/app_icon.svg"},
};

const controls::FormLayout kForm = {.caption = "Test", .position = {0, 0}, .clientSize = {120, 80}};

} // namespace

class PreloadTest : public QObject
{
    Q_OBJECT

private slots:
    void stepsRunInOrderAfterTheFirstPaint()
    {
        Window window;
        window.resize(120, 80);
        std::vector<int> seenPaints;
        controls::RunAfterFirstPaint(&window, {
                                                  [&] { seenPaints.push_back(window.paints); },
                                                  [&] { seenPaints.push_back(window.paints); },
                                              });
        QCoreApplication::processEvents();
        QVERIFY(seenPaints.empty()); // nothing before the window is shown

        window.show();
        QTRY_COMPARE(seenPaints.size(), std::size_t(2));
        QVERIFY(seenPaints.front() >= 1);
    }

    void stepsYieldToWaitingEvents()
    {
        // A click queued while the steps run is handled between two of them, not after all.
        Window window;
        QStringList log;
        controls::RunAfterFirstPaint(
            &window, {
                         [&] {
                             log << QStringLiteral("step 1");
                             QTimer::singleShot(0, [&] { log << QStringLiteral("click"); });
                         },
                         [&] { log << QStringLiteral("step 2"); },
                     });
        window.show();
        QTRY_COMPARE(log.size(), qsizetype(3));
        QCOMPARE(log, (QStringList{"step 1", "click", "step 2"}));
    }

    void preloadTakesEveryRowWithoutDrawing()
    {
        // The fonts a window built from these rows gives its controls, a panel's child included.
        QList<QFont> fonts;
        {
            const controls::Form window(kForm, kRows, nullptr);
            fonts << window.font();
            for (const QWidget *control : window.findChildren<QWidget *>())
                fonts << control->font();
        }
        // One picture drawn from build-time images, one from its SVG (no images draw as it does).
        const QString drawnFromImages = QStringLiteral(":/pictures/tag_ph_57x25.svg");
        const QString picture = QStringLiteral(":/pictures/app_icon.svg");
        QVERIFY(controls::PictureLayers(picture, qApp->devicePixelRatio()).isEmpty());
        QVERIFY(!controls::CachedSvgPaths().contains(picture));
        QVERIFY(!controls::IsFormPreloaded(QStringLiteral("Test")));
        for (const QFont &font : fonts)
            QVERIFY2(!controls::IsFontPreloaded(font), qPrintable(font.toString()));

        // A missing picture or a panel's font is no reason to fail; nothing is shown.
        controls::Preload(kForm, kRows);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());

        QVERIFY(controls::CachedSvgPaths().contains(picture));
        QVERIFY(!controls::CachedSvgPaths().contains(drawnFromImages));
        QVERIFY(controls::IsFormPreloaded(QStringLiteral("Test")));
        for (const QFont &font : fonts)
            QVERIFY2(controls::IsFontPreloaded(font), qPrintable(font.toString()));
    }
};

QTEST_MAIN(PreloadTest)
#include "preload_test.moc"
