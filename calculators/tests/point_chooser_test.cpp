// The sampling point in the four calculators: nothing of it without points, a chooser beside Run
// with them, which the mouse and Ctrl+P open; each Run records the point chosen and shows at
// once the level it met; the choice is remembered per journal.

#include "calculators/calculator_state.h"
#include "calculators/tests/message_log.h"
#include "calculators/tests/norms_fixture.h"
#include "calculators/tests/open_calculator.h"
#include "controls/point_chip.h"
#include "journal/reader.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>

using namespace std::chrono_literals;

namespace {

const QStringList kCalculators = {"conductivity-before", "conductivity-after", "ph-before",
                                  "ph-after"};

// Returns the window's sampling-point chip, found by the object name "PointChooser", or null when
// there is none. The tests read null as "this window shows no chooser". dynamic_cast also gives
// null if a widget of that name is not a PointChip.
controls::PointChip *Chooser(const QWidget &window)
{
    return dynamic_cast<controls::PointChip *>(
        window.findChild<QWidget *>(QStringLiteral("PointChooser")));
}

// Ctrl+P in `window`: the chooser's menu, open.
QMenu *OpenMenu(QWidget &window)
{
    // The Ctrl+P key click only reaches the window's shortcut once the window is active. If
    // activation does not come within qWaitForWindowActive's default wait, this returns null
    // without pressing anything.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return nullptr;
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    QMenu *menu = nullptr;
    // The menu is looked up by name inside the wait, because it may be created or shown only after
    // the shortcut has been handled. The result is null if no visible "PointMenu" child appears
    // before qWaitFor gives up.
    const bool open = QTest::qWaitFor([&] {
        menu = window.findChild<QMenu *>(QStringLiteral("PointMenu"));
        return menu && menu->isVisible();
    });
    return open ? menu : nullptr;
}

// The menu's entries as the operator reads them, the checked one marked.
QStringList Entries(const QMenu &menu)
{
    // Separators are skipped. Each other entry is prefixed with '*' if checked or ' ' if not, and
    // loses everything from the first tab on, which is the shortcut part. Mnemonic ampersands
    // stay, so a checked "&None" reads "*&None".
    QStringList entries;
    for (const QAction *action : menu.actions()) {
        if (!action->isSeparator())
            entries << (action->isChecked() ? u'*' : u' ') + action->text().section(u'\t', 0, 0);
    }
    return entries;
}

// Picks the entry whose data equals `code`, going through the same Ctrl+P menu the operator uses,
// so an empty `code` picks the entry whose data reads as empty. QVERIFY2 and QFAIL only return
// from this helper, so the calling test keeps running after a failure here.
void Choose(QWidget &window, const QString &code)
{
    QMenu *menu = OpenMenu(window);
    QVERIFY2(menu, "Ctrl+P opened no menu");
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->data().toString() == code) {
            action->trigger();
            // Closing the menu here means the next Ctrl+P starts from a hidden menu, so OpenMenu's
            // wait really waits for it to show again.
            menu->close();
            return;
        }
    }
    QFAIL(qPrintable("no entry for " + code));
}

} // namespace

// Each test slot opens its own journal in dir_ and fresh calculator windows. init and cleanup run
// around every slot and every data row, so no choice or journal carries over from one to the next.
class PointChooserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void nothingWithoutPoints_data();
    void nothingWithoutPoints();
    void chooserBesideRun_data();
    void chooserBesideRun();
    void runRecordsThePointChosen();
    void levelShownAfterRun_data();
    void levelShownAfterRun();
    void choiceRememberedPerJournal();

private:
    // The default name is the journal every test uses; other names put further journals in the
    // same temporary folder.
    QString path(const char *name = "journal.sqlite") const
    {
        return dir_.filePath(QString::fromLatin1(name));
    }
    void open(bool points);

    // The folder lives as long as the test object, so the journal file survives from one row to
    // the next until cleanup removes it.
    QTemporaryDir dir_;
    std::unique_ptr<journal::Journal> journal_;
};

void PointChooserTest::init()
{
    calculators::ResetRecords();
}

void PointChooserTest::cleanup()
{
    calculators::PointChoice::Instance().Choose({}); // nothing left in the test's settings
    // The calculators are detached before journal_ is destroyed, so they are not left pointing at
    // a deleted journal. The file is removed last, after the journal that had it open is gone.
    calculators::SetRunJournal(nullptr);
    journal_.reset();
    QFile::remove(path());
}

// With points, MakeNorms writes the norms into the file before the journal opens it, and the
// fixture's RecordInto attaches the journal. Without points, the bare journal is set for runs,
// flushed for up to 10 s, and pending events are processed before returning. A failed QVERIFY only
// leaves this method, which is why callers check currentTestFailed.
void PointChooserTest::open(bool points)
{
    if (points) {
        const QString error = MakeNorms(path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    journal_ = std::make_unique<journal::Journal>(path());
    if (points) {
        QVERIFY(RecordInto(journal_.get()));
    } else {
        calculators::SetRunJournal(journal_.get());
        QVERIFY(journal_->Flush(10s));
        QCoreApplication::processEvents();
    }
}

void PointChooserTest::nothingWithoutPoints_data()
{
    QTest::addColumn<QString>("calculator");
    for (const QString &calculator : kCalculators)
        QTest::newRow(qPrintable(calculator)) << calculator;
}

void PointChooserTest::nothingWithoutPoints()
{
    QFETCH(QString, calculator);
    open(false);
    if (QTest::currentTestFailed())
        return;
    const auto window = OpenCalculator(calculator);
    // Taken before any points exist, so the last step can check that the window returns to exactly
    // this size.
    const QSize designed = window->size();
    QVERIFY(!Chooser(*window));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
    // Without points there is no chooser at all, and Ctrl+P does not even create a menu.
    QVERIFY(!window->findChild<QMenu *>());

    // Points come (the journal window made them) and go with the journal: the open window has
    // the chooser while they are there, and is as designed again after.
    QCOMPARE(MakeNorms(path()), QString());
    // The norms are written into the file the journal already has open, and RefreshNorms makes the
    // journal read them again. The chooser then appears without reopening the window, which is why
    // QTRY waits up to 10 s.
    journal_->RefreshNorms();
    QTRY_VERIFY_WITH_TIMEOUT(Chooser(*window), 10000);
    QVERIFY(Chooser(*window)->isVisible());
    // Detaching the journal removes the chooser at once; it is checked without any wait.
    calculators::SetRunJournal(nullptr);
    QVERIFY(!Chooser(*window));
    QCOMPARE(window->size(), designed);
}

void PointChooserTest::chooserBesideRun_data()
{
    QTest::addColumn<QString>("calculator");
    QTest::newRow("conductivity-before") << "conductivity-before";
    QTest::newRow("conductivity-after") << "conductivity-after";
    QTest::newRow("ph-before") << "ph-before";
    QTest::newRow("ph-after") << "ph-after";
}

void PointChooserTest::chooserBesideRun()
{
    QFETCH(QString, calculator);
    // Measured from a window opened before any journal with points, so this is the size the window
    // has without a chooser.
    const QSize designed = OpenCalculator(calculator)->size();
    open(true);
    if (QTest::currentTestFailed())
        return;
    const auto window = OpenCalculator(calculator);
    controls::PointChip *chip = Chooser(*window);
    QVERIFY(chip);
    QVERIFY(chip->isVisible());
    QCOMPARE(window->size(), designed); // a prescribed size, points or not
    QVERIFY(window->rect().contains(chip->geometry()));
    QCOMPARE(chip->focusPolicy(), Qt::NoFocus); // the window's Tab order stays its own
    QCOMPARE(chip->accessibleName(), "Sampling point");
    QCOMPARE(chip->text(), "Point: none");

    // Nothing prescribed under it: no control of the window's table, drawn or windowed.
    for (const QWidget *control : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Only direct children that are visible and not separate windows are checked. Every one of
        // them must stay clear of the chip's rectangle.
        if (control == chip || control->isWindow() || !control->isVisible())
            continue;
        QVERIFY2(!control->geometry().intersects(chip->geometry()),
                 qPrintable(control->objectName() + " lies under the chooser"));
    }

    // The mouse opens the same menu as Ctrl+P: points in use, retired ones not.
    QTest::mouseClick(chip, Qt::LeftButton);
    // The menu is a child of the chip and carries the same object name that OpenMenu looks for
    // through the window.
    QMenu *menu = chip->findChild<QMenu *>(QStringLiteral("PointMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    // "None" comes first and is checked, followed by the points in use. The retired point the
    // norms fixture holds does not appear.
    QCOMPARE(Entries(*menu), (QStringList{"*&None", " B2D", " E1"}));
    menu->close();

    // By keyboard alone: Ctrl+P, Down, Return.
    menu = OpenMenu(*window);
    QVERIFY(menu);
    // Down moves from "None" to B2D and Return picks it. The chip's text follows afterwards, hence
    // QTRY_COMPARE.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_COMPARE(chip->text(), "Point: B2D");
    // The choice is held in the shared PointChoice instance, not only in the chip.
    QCOMPARE(calculators::PointChoice::Instance().Current(), "B2D");
}

void PointChooserTest::runRecordsThePointChosen()
{
    open(true);
    if (QTest::currentTestFailed())
        return;
    MessageLog log;
    const auto window = OpenCalculator("ph-before");
    // Two Runs: the first at B2D, then with the choice cleared. The journal therefore holds one
    // entry with each point.
    Choose(*window, "B2D");
    Act(*window, {"Edit4=100", "Button7", "BitBtn1"});
    Choose(*window, "");
    Act(*window, {"BitBtn1"});
    QVERIFY(journal_->Flush(10s));

    journal::Reader reader(path());
    const QList<qint64> ids = reader.Ids();
    QCOMPARE(ids.size(), 2);
    QStringList points;
    // The order in which ids come back is not relied on. The points are sorted instead, which puts
    // "" before "B2D".
    for (qint64 id : ids) {
        const std::optional<journal::Entry> entry = reader.Read(id);
        QVERIFY2(entry, qPrintable(reader.Error()));
        points << entry->point;
    }
    points.sort();
    QCOMPARE(points, (QStringList{"", "B2D"}));
}

void PointChooserTest::levelShownAfterRun_data()
{
    QTest::addColumn<QString>("calculator");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("level"); // -1: nothing shown
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("said"); // part of what the Run button tells a screen reader

    QTest::newRow("result beyond level 2")
        << "ph-before"
        << "B2D" << QStringList{"Edit4=100", "Button7", "BitBtn1"} << 2
        << QString::fromUtf8("level 2 \u2014 below 8.8")
        << "pH-before 8.66375 at B2D is at level 2 (below 8.8)";
    // `said` is matched with contains, so this row needs only the tail of the description, without
    // the value and the point.
    QTest::newRow("an input beyond level 1")
        << "conductivity-before"
        << "B2D" << QStringList{"Edit1=9.2", "Button1", "Edit3=10", "Button5", "BitBtn1"} << 1
        << QString::fromUtf8("level 1 \u2014 sodium above 5") << "is at level 1 (above 5)";
    QTest::newRow("normal") << "ph-before"
                            << "E1" << QStringList{"Edit4=100", "Button7", "BitBtn1"} << 0
                            << "normal"
                            << "";
    QTest::newRow("no point") << "ph-before"
                              << "" << QStringList{"Edit4=100", "Button7", "BitBtn1"} << -1 << ""
                              << "";
}

void PointChooserTest::levelShownAfterRun()
{
    QFETCH(QString, calculator);
    QFETCH(QString, point);
    QFETCH(QStringList, steps);
    QFETCH(int, level);
    QFETCH(QString, shown);
    QFETCH(QString, said);

    open(true);
    if (QTest::currentTestFailed())
        return;
    MessageLog log;
    // The spy is attached before the window exists, so every Excursion signal from the Run is
    // counted. One is expected when the level is above 0, none for 0 (normal) or -1 (no point).
    QSignalSpy told(&calculators::PointChoice::Instance(), &calculators::PointChoice::Excursion);
    const auto window = OpenCalculator(calculator);
    Choose(*window, point);
    Act(*window, steps);
    controls::PointChip *chip = Chooser(*window);
    QCOMPARE(chip->level(), level);
    QCOMPARE(chip->verdict(), shown);
    const QString description =
        window->findChild<QWidget *>(QStringLiteral("BitBtn1"))->accessibleDescription();
    // With nothing expected, the Run button's description must not mention a level at all.
    if (said.isEmpty())
        QVERIFY2(!description.contains(u"level"), qPrintable(description));
    else
        QVERIFY2(description.contains(said), qPrintable(description));
    QCOMPARE(told.size(), level > 0 ? 1 : 0);

    // Another point: the verdict was not met there.
    Choose(*window, point == u"E1" ? "B2D" : "E1");
    QCOMPARE(chip->level(), -1);
    QCOMPARE(chip->verdict(), QString());
}

void PointChooserTest::choiceRememberedPerJournal()
{
    open(true);
    if (QTest::currentTestFailed())
        return;
    {
        // The window is scoped so it is destroyed right after E1 is chosen. Only the journal can
        // carry the choice on from here.
        const auto window = OpenCalculator("ph-after");
        Choose(*window, "E1");
    }
    // The program again, on the same journal: E1 still.
    calculators::SetRunJournal(nullptr);
    journal_.reset();
    QCOMPARE(calculators::PointChoice::Instance().Current(), QString());
    journal_ = std::make_unique<journal::Journal>(path());
    QVERIFY(RecordInto(journal_.get()));
    QCOMPARE(calculators::PointChoice::Instance().Current(), "E1");
    // A different calculator, opened fresh, shows the remembered point straight away.
    QCOMPARE(Chooser(*OpenCalculator("ph-before"))->text(), "Point: E1");

    // Another journal has a choice of its own.
    const QString other = path("other.sqlite");
    QCOMPARE(MakeNorms(other), QString());
    // A second journal on another file has no choice stored, so attaching it leaves Current()
    // empty.
    journal::Journal second(other);
    QVERIFY(RecordInto(&second));
    QCOMPARE(calculators::PointChoice::Instance().Current(), QString());
    // A retired point is no choice.
    calculators::PointChoice::Instance().Choose("X9");
    QCOMPARE(calculators::PointChoice::Instance().Current(), QString());
    // Switching back to the first journal restores its E1, while the second journal object still
    // exists until the function returns.
    calculators::SetRunJournal(journal_.get());
    QCOMPARE(calculators::PointChoice::Instance().Current(), "E1");
}

QTEST_MAIN(PointChooserTest)
#include "point_chooser_test.moc"
