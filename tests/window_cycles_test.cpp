// Every window opened and closed many times, the way the operator does it: from the main window's
// buttons, and the help windows from inside their calculators. Under LeakSanitizer (make
// test-sanitize) any window that leaves memory behind fails the run at exit; in the ordinary build
// the resident memory after a warm-up may not grow beyond noise over a thousand cycles.

#include "controls/tests/modal_watchdog.h"
#include "shell/Unit1.h"
#include "shell/start_up.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPixmapCache>
#include <QTest>
#include <QTimer>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// Presses `button`; from inside the modal window it opens, `inside` runs, then the window closes.
// Returns whether a window opened.
bool OpenAndClose(QAbstractButton *button, const std::function<void(QWidget *)> &inside = {})
{
    bool opened = false;
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        opened = true;
        if (inside)
            inside(modal);
        modal->close();
    });
    button->click();
    return opened;
}

#ifndef UNDER_ADDRESS_SANITIZER // whose build measures no memory here
// Bytes the heap has handed out and not had back, reported beside the resident memory (Qt's own
// caches of fonts and glyphs count here too, so it is shown, not judged).
long HeapInUse()
{
    return static_cast<long>(mallinfo2().uordblks);
}

long ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}
#endif

int EnvCount(const char *name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok ? n : fallback;
}

} // namespace

class WindowCyclesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowOpensAndCloses();
    void residentMemoryDoesNotGrow();

private:
    // One cycle: every window of the program opened and closed once.
    void cycle();
    QAbstractButton *button(QWidget *window, const char *name)
    {
        return window->findChild<QAbstractButton *>(name);
    }

    std::unique_ptr<TForm1> main_;
};

void WindowCyclesTest::initTestCase()
{
    StartUp();
    main_ = std::make_unique<TForm1>(nullptr);
    Form1 = main_.get();
    PreloadWindows(main_.get()); // as the program does: the operator may act while it runs
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

void WindowCyclesTest::cleanupTestCase()
{
    Form1 = nullptr;
    main_.reset();
}

void WindowCyclesTest::cycle()
{
    for (const char *name : {"SpeedButton1", "BitBtn1", "BitBtn2"})
        QVERIFY2(OpenAndClose(button(main_.get(), name)), name);
    // The calculators with a Help button open their help window from inside.
    for (const char *name : {"SpeedButton2", "SpeedButton3", "SpeedButton4"}) {
        bool helped = false;
        QVERIFY2(OpenAndClose(button(main_.get(), name),
                              [&](QWidget *calculator) {
                                  helped = OpenAndClose(button(calculator, "BitBtn2"));
                              }),
                 name);
        QVERIFY2(helped, name);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void WindowCyclesTest::everyWindowOpensAndCloses()
{
    const int cycles = EnvCount("WINDOW_CYCLES", 100);
    for (int i = 0; i < cycles; ++i)
        cycle();
    QVERIFY(main_->isVisible());
}

void WindowCyclesTest::residentMemoryDoesNotGrow()
{
#ifdef UNDER_ADDRESS_SANITIZER
    QSKIP("AddressSanitizer keeps freed memory in quarantine; LeakSanitizer judges this build");
#else
    // Caches (fonts, pictures, styles) fill during the warm-up; after it, a window that leaks even
    // a few hundred bytes a cycle shows over a thousand. Qt's global pixmap cache is kept out: the
    // style files each window's button faces in it under new names (each window has a palette of
    // its own), and this Qt forgets a name it let go of only on a 30-second timer, which every
    // emptying of the cache stops (about 5 kB a cycle here); our own memory is what is measured.
    for (int i = 0; i < 50; ++i)
        cycle();
    const int cacheLimit = QPixmapCache::cacheLimit();
    QPixmapCache::setCacheLimit(0);
    QPixmapCache::clear();
    const long before = ResidentBytes(), heapBefore = HeapInUse();
    const int cycles = EnvCount("RSS_CYCLES", 1000);
    for (int i = 0; i < cycles; ++i)
        cycle();
    const long growth = ResidentBytes() - before;
    const long heapGrowth = HeapInUse() - heapBefore;
    qInfo("resident memory: %ld kB before, growth %ld kB over %d cycles of every window; heap in "
          "use grew %ld kB",
          before / 1024, growth / 1024, cycles, heapGrowth / 1024);
    QPixmapCache::setCacheLimit(cacheLimit);
    QVERIFY2(growth < 2 * 1024 * 1024, qPrintable(QStringLiteral("grew %1 kB").arg(growth / 1024)));
    // Less than a hundred bytes a window, beyond a one-off growth of Qt's own tables.
    QVERIFY2(heapGrowth < 64 * 1024 + long(cycles) * 9 * 100,
             qPrintable(QStringLiteral("heap in use grew %1 kB").arg(heapGrowth / 1024)));
#endif
}

QTEST_MAIN(WindowCyclesTest)
#include "window_cycles_test.moc"
