// The idle-time preloading as the program starts it: once it has run, every window the operator
// can open finds its fonts loaded and its pictures parsed, and no window was left out of it.

#include "calculators/Unit10.h"
#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "calculators/Unit9.h"
#include "controls/preload.h"
#include "controls/svg_cache.h"
#include "shell/Unit1.h"
#include "shell/Unit2.h"
#include "shell/Unit7.h"
#include "shell/start_up.h"

#include <QSet>
#include <QTest>
#include <iterator>
#include <memory>

namespace {

struct WindowCase
{
    const char *name;
    std::unique_ptr<QWidget> (*make)();
};

template <class W> std::unique_ptr<QWidget> Make()
{
    return std::make_unique<W>(nullptr);
}

const WindowCase kWindows[] = {
    {"TConductivity_before", &Make<TConductivity_before>},
    {"TConductivity_after", &Make<TConductivity_after>},
    {"TpH_before", &Make<TpH_before>},
    {"TpH_after", &Make<TpH_after>},
    {"TAbout", &Make<TAbout>},
    {"THelp_general", &Make<THelp_general>},
    {"THelp_after", &Make<THelp_after>},
    {"THelp_pH_before", &Make<THelp_pH_before>},
};

QSet<QString> CachedPictures()
{
    const QStringList paths = controls::CachedSvgPaths();
    return QSet<QString>(paths.begin(), paths.end());
}

} // namespace

class PreloadWindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowFindsItsFontsAndPictures_data();
    void everyWindowFindsItsFontsAndPictures();

private:
    std::unique_ptr<TForm1> main_;
};

void PreloadWindowsTest::initTestCase()
{
    StartUp();
    main_ = std::make_unique<TForm1>(nullptr);
    Form1 = main_.get();
    PreloadWindows(main_.get());
    QVERIFY(controls::StepsPending());
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    // A bound for a slow (sanitised) build, not a timing: the steps run one per turn of the loop.
    QTRY_VERIFY_WITH_TIMEOUT(!controls::StepsPending(), 60000);
    // At ratio 1 every window's pictures come from build-time images, so no SVG is parsed to
    // make them ready (nor, below, to draw them).
    QVERIFY2(CachedPictures().isEmpty(), qPrintable(controls::CachedSvgPaths().join(u' ')));
}

void PreloadWindowsTest::cleanupTestCase()
{
    Form1 = nullptr;
    main_.reset();
}

void PreloadWindowsTest::everyWindowFindsItsFontsAndPictures_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kWindows)); ++i)
        QTest::newRow(kWindows[i].name) << i;
}

void PreloadWindowsTest::everyWindowFindsItsFontsAndPictures()
{
    QFETCH(int, index);
    const QSet<QString> before = CachedPictures();
    const auto window = kWindows[index].make();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->grab(); // every control painted: a picture is looked up when it is drawn

    QVERIFY2(controls::IsFontPreloaded(window->font()), qPrintable(window->font().toString()));
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        QVERIFY2(controls::IsFontPreloaded(control->font()),
                 qPrintable(control->objectName() + u' ' + control->font().toString()));
    }
    const QSet<QString> late = CachedPictures() - before;
    QVERIFY2(late.isEmpty(), qPrintable(QStringList(late.begin(), late.end()).join(u' ')));
    // Left out, a window whose fonts and pictures are all other windows' too passes the above.
    QVERIFY2(controls::IsFormPreloaded(window->windowTitle()), qPrintable(window->windowTitle()));
}

QTEST_MAIN(PreloadWindowsTest)
#include "preload_windows_test.moc"
