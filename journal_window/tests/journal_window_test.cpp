// The journal window on a real journal file: its listing, filters, sorting, the details of an
// entry, the note, the layout it remembers, how Ctrl+J and the main window's context menu open
// it, and the printed report.

#include "calculators/Unit3.h"
#include "controls/tests/modal_watchdog.h"
#include "journal/extended_bytes.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "journal_window/maker.h"
#include "journal_window/trend_chart.h"
#include "journal_window/window.h"
#include "shell/Unit1.h"
#include "shell/journal_opening.h"
#include "shell/start_up.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDirIterator>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Every fourth entry a day, from the first of December at noon, local time; results 1, 2, 3, ...
// by the entry's number; the notes name some of them.
constexpr int kEntries = 60;
// The first instant is local time, so each entry's date is a local day, and the date filters are
// checked against local days.
const QDateTime kFirst(QDate(2026, 12, 1), QTime(12, 0));

QString Calculator(int n)
{
    // Every third entry is a pH before the filter: entries 3, 6, 9 and so on. All the others are
    // conductivity after it, so 40 of the 60 are conductivity.
    return n % 3 == 0 ? QStringLiteral("ph-before") : QStringLiteral("conductivity-after");
}

QDateTime Instant(int n)
{
    // Entries lie six hours apart. Entry 4 falls at noon on December 2, and entry 60, ninety days'
    // worth of quarter days later, falls at noon on December 16.
    return kFirst.addSecs(qint64(n) * 6 * 3600);
}

QString Note(int n)
{
    // Entries 10, 20, ... get a spike note, entries 5, 15, ... a note with a percent sign and an
    // underscore, the other even entries "routine", and the other odd ones none. For example,
    // entry 15 gets "100% sure_15", entry 4 gets "routine" and entry 7 gets an empty note.
    if (n % 10 == 0)
        return QStringLiteral("Spike at the drum %1").arg(n);
    if (n % 10 == 5)
        return QStringLiteral("100% sure_%1").arg(n);
    return n % 2 ? QString() : QStringLiteral("routine");
}

journal::Entry Make(int n)
{
    journal::Entry entry;
    entry.instant = Instant(n);
    entry.calculator = Calculator(n);
    // One input for each field the calculator asks for, each valued 1 with a caption of the form
    // "field = 1".
    for (const QString &field : journal::FieldsOf(entry.calculator))
        entry.inputs.append({field, field + QStringLiteral(" = 1"), 1});
    // The unit follows the calculator's prefix: pH for the ph- calculators, µS/cm for the others.
    // Only the pH entries record a stop reason.
    entry.unit =
        entry.calculator.startsWith(u"ph") ? QStringLiteral("pH") : QStringLiteral("µS/cm");
    if (entry.unit == u"pH")
        entry.stop = QStringLiteral("settled");
    // Results of different lengths, so that text order and number order differ.
    entry.resultText = QString::number(n * 1.5, 'f', 4);
    // The value is the same number as the text, unrounded. Entry 1 gives "1.5000" and entry 10
    // gives "15.0000", which as text sorts before entry 2's "3.0000".
    entry.resultValue = n * 1.5L;
    entry.outcome = QStringLiteral("result");
    entry.note = Note(n);
    return entry;
}

// After the fixture's entries, as a chemist records them: every input of a calculator with a
// value of its own, and a no-fit whose K the caption rounds to nothing.
journal::Entry Measured()
{
    journal::Entry entry;
    // Instants after the last fixture entry, so this entry and the no-fit become the newest rows.
    entry.instant = Instant(kEntries + 1);
    entry.calculator = QStringLiteral("conductivity-before");
    // The chloride caption prints 0.4 while the stored value is 0.35, so a table that showed
    // captions would show the wrong number.
    entry.inputs = {{QStringLiteral("ph"), QStringLiteral("pH = 9.11"), 9.11L},
                    {QStringLiteral("ammonia"), QStringLiteral("Ammonia\rin ppb = 500.0"), 500},
                    {QStringLiteral("sodium"), QStringLiteral("Sodium\rin ppb = 12.5"), 12.5L},
                    {QStringLiteral("chloride"), QStringLiteral("Chloride\rin ppb = 0.4"), 0.35L}};
    entry.unit = QStringLiteral("µS/cm");
    entry.resultText = QStringLiteral("  12.3456");
    entry.resultValue = 12.3456L;
    entry.outcome = QStringLiteral("result");
    return entry;
}

journal::Entry NoFit()
{
    journal::Entry entry;
    entry.instant = Instant(kEntries + 2);
    entry.calculator = QStringLiteral("ph-after");
    // K is stored as 0.01 while its caption prints 0.0.
    entry.inputs = {{QStringLiteral("k"), QStringLiteral("K =\rin mkSm/cm = 0.0"), 0.01L},
                    {QStringLiteral("chloride"), QStringLiteral("Chloride\rin ppb = 5.0"), 5}};
    entry.unit = QStringLiteral("pH");
    // No result text or value; the message stands in for them.
    entry.outcome = QStringLiteral("no-fit");
    entry.message = QStringLiteral("No pH from 2 to 12 gives so low a conductivity.");
    return entry;
}

// Presses the key or button in `act` and hands the modal window it opens to `inside`.
void WhileModal(const std::function<void()> &act, const std::function<void(QWidget *)> &inside)
{
    // The timer can only fire once act() runs an event loop, which happens when act() opens a
    // modal window and enters its loop, so activeModalWidget() is that window. If act() returns
    // without opening one, the timer has not fired and `seen` stays false.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        seen = true;
        inside(modal);
        // Closing the modal window, if `inside` left it open, ends its loop so that act() returns.
        if (modal->isVisible())
            modal->close();
    });
    act();
    QVERIFY(seen);
}

} // namespace

class JournalWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listsNewestFirstInLocalTime();
    void filtersNarrowTheRows_data();
    void filtersNarrowTheRows();
    void headerClickSorts_data();
    void headerClickSorts();
    void noteEditLandsInTheFile();
    void newEntriesAppear();
    void ctrlJOpensOneWindowFromTheMainWindow();
    void ctrlJOpensOverAModalCalculator();
    void mainWindowContextMenuHasJournal();
    void withoutAJournalItSaysSo();
    void pdfReport();
    void reportFollowsTheTable();
    void csvExportFollowsTheFilters();
    void checkReadsEveryPage();
    void fitsTheScreen();
    void columnsFitTheirTextAtOpening();
    void grownToItsColumnsItStaysOnTheScreen();
    void noFitShowsItsFullValuesAndWhy();
    void layoutSurvivesClosingAndOpening();

private:
    // Holds the journal file and the files the report and export cases write.
    QTemporaryDir dir_;
    QTemporaryDir settings_; // the user's own are never touched
    // Declared before window_, so in the default destruction order the window goes before the
    // journal it reads.
    std::unique_ptr<journal::Journal> journal_;
    std::unique_ptr<JournalWindow> window_;
    // Every case uses the same file name; init removes the file before the journal is made, so
    // each case starts from exactly kEntries entries.
    QString path() const { return dir_.filePath(QStringLiteral("journal.sqlite")); }
    // Looked up by object name on each call, because Reopen and the main-window cases replace or
    // drop the window.
    QTableView *table() const { return window_->findChild<QTableView *>("entries"); }
    // Column `column` of every row the table lists, fetched to the end.
    QVariantList Listed(int column) const;
    // The report's pages once it is written; 0 when it failed.
    int SavePdf(const QString &path);
    // Records entries 1 to `count` through Make. A second call records the same numbers, and so
    // the same instants and results, again.
    void Fill(int count);
    // A new window over the journal, shown and done reading.
    void Reopen();
};

void JournalWindowTest::initTestCase()
{
    QVERIFY(settings_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    StartUp();
    ModalWatchdog::start();
    InstallJournalKey();
    // The window linked here, not the program's module: Ctrl+J must open this one.
    SetJournalWindowMaker(&MakeJournalWindow);
}

void JournalWindowTest::init()
{
    // Each case opens the window as if for the first time.
    QDirIterator files(settings_.path(), QDir::Files, QDirIterator::Subdirectories);
    // Each settings file is opened as an INI file and cleared, so no case inherits a size, column
    // widths or filters that the previous case left at closing.
    while (files.hasNext())
        QSettings(files.next(), QSettings::IniFormat).clear();
    QFile::remove(path());
    journal_ = std::make_unique<journal::Journal>(path());
    // Windows opened through Ctrl+J or the main window's menu read this journal: the cases that
    // open them expect its kEntries rows.
    SetWindowJournal(journal_.get());
    Fill(kEntries);
    window_ = std::make_unique<JournalWindow>(journal_.get());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The first page of rows must be read before any case looks at the table.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
}

void JournalWindowTest::cleanup()
{
    // Deleting a window deletes its own top-level children (a combo box's popup): each is
    // looked at only while it lives.
    QList<QPointer<JournalWindow>> others;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<JournalWindow *>(widget); window && window != window_.get())
            others << window;
    for (const QPointer<JournalWindow> &window : others)
        delete window.data();
    // The window goes before the journal, and the shared journal is unset before that journal is
    // destroyed.
    window_.reset();
    SetWindowJournal(nullptr);
    journal_.reset();
    QFile::remove(path());
}

void JournalWindowTest::Fill(int count)
{
    for (int n = 1; n <= count; ++n)
        QVERIFY(journal_->Record(Make(n)) > 0);
    // Flush waits up to 30 seconds until every recorded entry is in the file, so a window reading
    // afterwards sees all of them.
    QVERIFY(journal_->Flush(30s));
}

void JournalWindowTest::Reopen()
{
    // The new window is built before the assignment destroys the old one.
    // layoutSurvivesClosingAndOpening closes the old one first, so the new one reads what that one
    // left.
    window_ = std::make_unique<JournalWindow>(journal_.get());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
}

QVariantList JournalWindowTest::Listed(int column) const
{
    // Rows are read from the proxy's source model, the one that fetches pages. The sorting cases
    // find its rows already in the order the header asks for.
    QAbstractItemModel *model = static_cast<QAbstractProxyModel *>(table()->model())->sourceModel();
    // Each page comes from the reading thread: the next is asked for once the last has come.
    const auto idle = [this] { return !window_->Reading(); };
    (void)QTest::qWaitFor(idle, 30000); // a page that never comes shows in the values
    // Each fetch asks for one more page and the wait lets it arrive. The loop ends when the model
    // says there is nothing more to fetch.
    while (model->canFetchMore({})) {
        model->fetchMore({});
        (void)QTest::qWaitFor(idle, 30000);
    }
    QVariantList values;
    // Column values are gathered for every row fetched, so a 240-entry listing gives 240 values.
    for (int row = 0; row < model->rowCount(); ++row)
        values << model->index(row, column).data();
    return values;
}

int JournalWindowTest::SavePdf(const QString &path)
{
    // The spy is made before the call, so a report written quickly still raises a signal it sees.
    // The signal's first argument is the page count.
    QSignalSpy written(window_.get(), &JournalWindow::ReportWritten);
    window_->SavePdf(path);
    if (!written.wait(30000))
        return 0;
    return written.first().first().toInt();
}

void JournalWindowTest::listsNewestFirstInLocalTime()
{
    // The hidden instant column holds milliseconds since the epoch, so rows are compared exactly
    // rather than as formatted text.
    const QVariantList instants = Listed(journal::ViewInstant);
    QCOMPARE(instants.size(), kEntries);
    // Newest first: row 0 holds entry kEntries, row 1 entry 59, and so on down to entry 1 in row
    // 59.
    for (int row = 0; row < kEntries; ++row)
        QCOMPARE(instants[row].toLongLong(), Instant(kEntries - row).toMSecsSinceEpoch());
    // The visible time is read through the proxy and shown in local time with seconds.
    const QModelIndex time = table()->model()->index(0, journal::ViewTime);
    QCOMPARE(time.data().toString(),
             Instant(kEntries).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (const int hidden : {journal::ViewId, journal::ViewInstant, journal::ViewMessage})
        QVERIFY(table()->isColumnHidden(hidden));
    for (const int shown :
         {journal::ViewTime, journal::ViewCalculator, journal::ViewInputs, journal::ViewResult,
          journal::ViewNotices, journal::ViewOutcome, journal::ViewNote})
        QVERIFY(!table()->isColumnHidden(shown));
}

void JournalWindowTest::filtersNarrowTheRows_data()
{
    QTest::addColumn<QString>("calculator");
    QTest::addColumn<QDate>("from"); // invalid: unchecked
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QList<int>>("expected"); // entry numbers

    // Builds the entry numbers 1 to kEntries that `keep` accepts, oldest first. The case reverses
    // them to newest first.
    const auto numbers = [](const std::function<bool(int)> &keep) {
        QList<int> kept;
        for (int n = 1; n <= kEntries; ++n)
            if (keep(n))
                kept << n;
        return kept;
    };
    const QDate dec3(2026, 12, 3), dec5(2026, 12, 5);
    QTest::newRow("calculator") << "ph-before" << QDate() << QDate() << ""
                                << numbers([](int n) { return n % 3 == 0; });
    // Entry 14 is the first kept: noon on December 1 plus 84 hours is midnight starting December
    // 5.
    QTest::newRow("from a local day")
        << "" << dec5 << QDate() << "" << numbers([&](int n) { return Instant(n).date() >= dec5; });
    // The whole of December 3 counts: entries 1 to 9 are kept. Entry 9 falls at 18:00 on the 3rd,
    // and entry 10 at midnight on the 4th is left out.
    QTest::newRow("up to a local day, that day included")
        << "" << QDate() << dec3 << "" << numbers([&](int n) { return Instant(n).date() <= dec3; });
    // Entries 6 to 9, from midnight to 18:00 on December 3.
    QTest::newRow("one day") << "" << dec3 << dec3 << ""
                             << numbers([&](int n) { return Instant(n).date() == dec3; });
    QTest::newRow("note, ignoring case")
        << "" << QDate() << QDate() << "sPIKE" << numbers([](int n) { return n % 10 == 0; });
    // Only the notes of entries 5, 15, 25 and so on contain "0% sure_", so a filter that treated %
    // or _ as wildcards would have to match exactly these notes to pass.
    QTest::newRow("note with % and _ taken literally")
        << "" << QDate() << QDate() << "0% sure_" << numbers([](int n) { return n % 10 == 5; });
    // No other note holds a percent sign. The next row relies on the same for the underscore.
    QTest::newRow("a lone % is a percent sign")
        << "" << QDate() << QDate() << "%" << numbers([](int n) { return n % 10 == 5; });
    QTest::newRow("a lone _ is an underscore")
        << "" << QDate() << QDate() << "_" << numbers([](int n) { return n % 10 == 5; });
    // Among all notes only entry 15's, "100% sure_15", contains "sure_1".
    QTest::newRow("_ matches no other character")
        << "" << QDate() << QDate() << "sure_1" << numbers([](int n) { return n == 15; });
    // The three filters together keep only entries that pass each of them.
    QTest::newRow("all three") << "conductivity-after" << dec3 << dec5 << "routine"
                               << numbers([&](int n) {
                                      return n % 3 != 0 && Instant(n).date() >= dec3 &&
                                             Instant(n).date() <= dec5 && Note(n) == "routine";
                                  });
}

void JournalWindowTest::filtersNarrowTheRows()
{
    QFETCH(QString, calculator);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, note);
    QFETCH(QList<int>, expected);
    // An empty expectation would let an empty listing pass, so every row of the table must keep at
    // least one entry.
    QVERIFY(!expected.isEmpty());

    auto *combo = window_->findChild<QComboBox *>("calculator");
    combo->setCurrentIndex(combo->findData(calculator));
    // A valid date is set and its box checked. An invalid one only unchecks the box, leaving that
    // end of the period open.
    for (const auto &[name, date] : {std::pair{"from", from}, std::pair{"to", to}}) {
        if (date.isValid())
            window_->findChild<QDateEdit *>(name)->setDate(date);
        window_->findChild<QCheckBox *>(QStringLiteral("%1On").arg(name))
            ->setChecked(date.isValid());
    }
    window_->findChild<QLineEdit *>("noteText")->setText(note);

    QList<qint64> instants;
    // Reversed, because the table lists newest first.
    for (auto it = expected.crbegin(); it != expected.crend(); ++it)
        instants << Instant(*it).toMSecsSinceEpoch();
    // Listed is called again on each retry, waiting for every page each time, until the filtered
    // count appears.
    QTRY_COMPARE_WITH_TIMEOUT(Listed(journal::ViewInstant).size(), expected.size(), 5000);
    QList<qint64> listed;
    for (const QVariant &instant : Listed(journal::ViewInstant))
        listed << instant.toLongLong();
    QCOMPARE(listed, instants);
}

void JournalWindowTest::headerClickSorts_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("result, as numbers") << int(journal::ViewResult);
    QTest::newRow("note") << int(journal::ViewNote);
    QTest::newRow("calculator") << int(journal::ViewCalculator);
    QTest::newRow("time") << int(journal::ViewTime);
}

void JournalWindowTest::headerClickSorts()
{
    QFETCH(int, column);
    QHeaderView *header = table()->horizontalHeader();
    // For example, "15.0000" compares as 15.0 and comes after "3.0000" as 3.0, though as text it
    // would come first.
    const auto key = [&](const QVariant &value) {
        // The result is sorted as the number it starts with; the time by its instant.
        return column == journal::ViewResult
                   ? QVariant(value.toString().section(u' ', 0, 0).toDouble())
                   : value;
    };
    // A time sort is checked on the hidden instant column, so the values compared are milliseconds
    // rather than formatted text.
    const int sortedBy = column == journal::ViewTime ? int(journal::ViewInstant) : column;
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        // A click on the section either selects it or flips its order. When the first click leaves
        // the wrong order, a second one flips it. A section already in the wanted state is not
        // clicked.
        if (header->sortIndicatorSection() != column || header->sortIndicatorOrder() != order) {
            // The middle of the section, in the header viewport's coordinates, which shift if the
            // table is scrolled sideways.
            const QPoint middle(header->sectionViewportPosition(column) +
                                    header->sectionSize(column) / 2,
                                header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
            if (header->sortIndicatorOrder() != order)
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
        }
        QCOMPARE(header->sortIndicatorSection(), column);
        QCOMPARE(header->sortIndicatorOrder(), order);
        const QVariantList values = Listed(sortedBy);
        QCOMPARE(values.size(), kEntries);
        for (int row = 1; row < values.size(); ++row) {
            const QVariant a = key(values[row - 1]), b = key(values[row]);
            // Equal neighbours pass in both orders. Only a pair that is strictly out of order
            // fails.
            const bool inOrder = order == Qt::AscendingOrder
                                     ? QVariant::compare(a, b) != QPartialOrdering::Greater
                                     : QVariant::compare(a, b) != QPartialOrdering::Less;
            QVERIFY2(inOrder,
                     qPrintable(QStringLiteral("row %1: %2 then %3")
                                    .arg(row)
                                    .arg(values[row - 1].toString(), values[row].toString())));
        }
    }
}

void JournalWindowTest::noteEditLandsInTheFile()
{
    // The table needs focus for F2 to reach it.
    table()->setFocus();
    table()->selectRow(2);
    // Row 2 is entry kEntries - 2, that is 58, whose note is "routine". The dialog must open with
    // that note.
    const qint64 id = Listed(journal::ViewId)[2].toLongLong();
    // Several lines, an empty one and a blank-led one among them, kept as typed.
    const QString note = QStringLiteral("Checked twice;\n\n  it's \"fine\" 100%\r\nresampled");
    WhileModal([&] { QTest::keyClick(table(), Qt::Key_F2); },
               [&](QWidget *modal) {
                   QCOMPARE(modal->objectName(), QStringLiteral("noteDialog"));
                   auto *edit = modal->findChild<QPlainTextEdit *>("noteEdit");
                   QVERIFY(edit);
                   QCOMPARE(edit->toPlainText(), Note(kEntries - 2));
                   edit->clear();
                   // The first line is typed and each line break is a Return key. The rest goes in
                   // at once, with its \r\n.
                   QTest::keyClicks(edit, QStringLiteral("Checked twice;"));
                   QTest::keyClick(edit, Qt::Key_Return);
                   QTest::keyClick(edit, Qt::Key_Return);
                   edit->insertPlainText(QStringLiteral("  it's \"fine\" 100%\r\nresampled"));
                   // It replaces a note: why is kept in the entry's history.
                   auto *reason = modal->findChild<QLineEdit *>("noteReason");
                   QVERIFY(reason);
                   // A reason is typed because the entry already had a note.
                   QTest::keyClicks(reason, QStringLiteral("checked again"));
                   qobject_cast<QDialog *>(modal)->accept();
               });
    // The edit goes through journal_, so it is flushed before a separate Reader opens the file.
    QVERIFY(journal_->Flush(10s));
    // A plain text edit keeps a line break as \n.
    const QString kept = QString(note).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(journal::Reader(path()).Read(id)->note, kept);
    // Listed again, with the same entry still selected: one line in the table, whole beside it.
    const QModelIndex cell = table()->model()->index(2, journal::ViewNote);
    QTRY_COMPARE_WITH_TIMEOUT(cell.data(Qt::ToolTipRole).toString(), kept, 5000);
    // simplified() folds the blank line and the line breaks into single spaces.
    QCOMPARE(cell.data().toString(), kept.simplified());
    QVERIFY(table()->selectionModel()->isRowSelected(2));
    // The pane is filled again once the selected entry has been read again.
    const auto *details = window_->findChild<QPlainTextEdit *>("details");
    // The note, then the history of its change with its reason.
    QTRY_VERIFY2_WITH_TIMEOUT(
        details->toPlainText().contains(QStringLiteral("Note:\n") + kept + QStringLiteral("\nHistory:")) &&
            details->toPlainText().endsWith(QStringLiteral("; reason: checked again")),
        qPrintable(details->toPlainText()), 5000);
}

void JournalWindowTest::newEntriesAppear()
{
    // Entry 61 is later than all the others, so it must appear as the first row without anything
    // asked of the window.
    journal::Entry late = Make(kEntries + 1);
    QVERIFY(journal_->Record(late) > 0);
    QVERIFY(journal_->Flush(10s));
    QTRY_COMPARE_WITH_TIMEOUT(Listed(journal::ViewInstant).size(), kEntries + 1, 5000);
    QCOMPARE(Listed(journal::ViewInstant).first().toLongLong(), late.instant.toMSecsSinceEpoch());
}

namespace {

// Top-level journal windows that are visible, including one whose parent is a calculator.
QList<JournalWindow *> OpenJournalWindows()
{
    QList<JournalWindow *> open;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<JournalWindow *>(widget); window && window->isVisible())
            open << window;
    return open;
}

} // namespace

void JournalWindowTest::ctrlJOpensOneWindowFromTheMainWindow()
{
    // The case's own window would count among the open ones, so it is dropped first.
    window_.reset();
    TForm1 form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(OpenJournalWindows().isEmpty());
    QTest::keyClick(&form, Qt::Key_J, Qt::ControlModifier);
    // One key press opens exactly one window, and it is not modal.
    QCOMPARE(OpenJournalWindows().size(), 1);
    JournalWindow *opened = OpenJournalWindows().first();
    QVERIFY(!opened->isModal());
    auto *table = opened->findChild<QTableView *>("entries");
    QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), kEntries, 5000);
    // Again, from the main window and from the journal window itself: still one.
    QTest::keyClick(&form, Qt::Key_J, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_J, Qt::ControlModifier);
    // A second Ctrl+J, from either window, opens no further window. The one already open is the
    // one still listed.
    QCOMPARE(OpenJournalWindows().size(), 1);
    QCOMPARE(OpenJournalWindows().first(), opened);
}

void JournalWindowTest::ctrlJOpensOverAModalCalculator()
{
    window_.reset();
    TForm1 form(nullptr);
    // The global pointer is set to this form only while it lives, and cleared before the form goes
    // out of scope.
    Form1 = &form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    bool journalSeen = false;
    WhileModal(
        [&] { form.control<QAbstractButton>("SpeedButton1")->click(); },
        [&](QWidget *calculator) {
            QCOMPARE(calculator, static_cast<QWidget *>(Conductivity_before));
            // The key goes to the widget with focus in the calculator, or to the calculator itself
            // when none has it.
            QWidget *focus = calculator->focusWidget() ? calculator->focusWidget() : calculator;
            WhileModal([&] { QTest::keyClick(focus, Qt::Key_J, Qt::ControlModifier); },
                       [&](QWidget *modal) {
                           auto *opened = qobject_cast<JournalWindow *>(modal);
                           QVERIFY(opened);
                           // Opened from a modal calculator, the journal window is itself modal,
                           // with the calculator as its parent.
                           QCOMPARE(opened->parentWidget(), calculator);
                           QTRY_COMPARE_WITH_TIMEOUT(
                               opened->findChild<QTableView *>("entries")->model()->rowCount(),
                               kEntries, 10000);
                           journalSeen = true;
                       });
            // Once the journal window closes, the calculator is again the active modal window.
            QCOMPARE(QApplication::activeModalWidget(), calculator);
        });
    Form1 = nullptr;
    // A failed check inside the nested lambdas only returns from them, so this flag shows the
    // inner one ran to its end.
    QVERIFY(journalSeen);
}

void JournalWindowTest::mainWindowContextMenuHasJournal()
{
    window_.reset();
    TForm1 form(nullptr);
    form.show();
    // With this policy the form's actions are its context menu, so finding the action in actions()
    // finds the menu item.
    QCOMPARE(form.contextMenuPolicy(), Qt::ActionsContextMenu);
    QAction *journal = nullptr;
    for (QAction *action : form.actions())
        if (action->text() == QStringLiteral("Journal..."))
            journal = action;
    QVERIFY(journal);
    journal->trigger();
    QCOMPARE(OpenJournalWindows().size(), 1);
}

void JournalWindowTest::withoutAJournalItSaysSo()
{
    // A window with no journal at all.
    JournalWindow off(nullptr);
    off.show();
    QVERIFY(QTest::qWaitForWindowExposed(&off));
    auto *status = off.findChild<QLabel *>("status");
    QVERIFY(status->isVisible());
    QVERIFY2(status->text().contains(QStringLiteral("--no-journal")), qPrintable(status->text()));
    QCOMPARE(off.findChild<QTableView *>("entries")->model()->rowCount(), 0);
    QVERIFY(!off.findChild<QPushButton *>("noteButton")->isEnabled());
    // The filters still answer: the trend asks for a calculator until one is chosen, and the
    // period's days open with their boxes.
    auto *chart = off.findChild<TrendChart *>("trendChart");
    QVERIFY(chart->chart()->title().startsWith(QStringLiteral("Choose a calculator")));
    auto *combo = off.findChild<QComboBox *>("calculator");
    // The check at index 2 also fixes the combo's order: the third item must be
    // conductivity-after.
    combo->setCurrentIndex(2);
    QCOMPARE(off.CurrentFilter().calculator, combo->itemData(2).toString());
    QCOMPARE(off.CurrentFilter().calculator, QStringLiteral("conductivity-after"));
    QTRY_COMPARE_WITH_TIMEOUT(chart->chart()->title(), QString(), 5000);
    for (const char *name : {"from", "to"}) {
        auto *on = off.findChild<QCheckBox *>(QStringLiteral("%1On").arg(QLatin1String(name)));
        auto *day = off.findChild<QDateEdit *>(name);
        QVERIFY(!day->isEnabled());
        // The click goes near the left edge, where the box itself is drawn, not the middle of the
        // label.
        QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(4, on->height() / 2));
        QVERIFY(on->isChecked());
        QVERIFY(day->isEnabled());
    }
    QVERIFY(off.CurrentFilter().from.isValid() && off.CurrentFilter().to.isValid());
    // The days chosen, the last one whole.
    const QDate from(2026, 12, 3), to(2026, 12, 5);
    off.findChild<QDateEdit *>("from")->setDate(from);
    off.findChild<QDateEdit *>("to")->setDate(to);
    off.findChild<QLineEdit *>("noteText")->setText(QStringLiteral("spike"));
    QCOMPARE(off.CurrentFilter().from, from.startOfDay());
    // The upper bound is exclusive: "to December 5" becomes midnight starting December 6, so all
    // of the 5th is in.
    QCOMPARE(off.CurrentFilter().to, to.addDays(1).startOfDay());
    QCOMPARE(off.CurrentFilter().noteText, QStringLiteral("spike"));
    off.findChild<QCheckBox *>("fromOn")->setChecked(false);
    // Unchecking a box leaves that end of the period without a bound.
    QVERIFY(!off.CurrentFilter().from.isValid());
    QVERIFY(status->isVisible());
    // With a journal, all is well: nothing to say.
    QVERIFY(!window_->findChild<QLabel *>("status")->isVisible());
}

namespace {

int PdfPages(const QByteArray &pdf)
{
    // The trailing newline, carriage return, slash or space keeps "/Type /Pages", the page tree,
    // from being counted as a page.
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page/") +
               pdf.count("/Type /Page "));
}

// The text of a PDF file, as pdftotext lays it out; empty (with a failure) when it cannot run.
QString PdfText(const QString &pdf)
{
    QProcess tool;
    // -layout keeps each row on one line, and "-" sends the text to standard output.
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // A timeout, a crash or a non-zero exit gives an empty string, which the callers fail on with
    // a message of their own.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    // The fonts' ligatures ("ﬁ") read back as letters.
    return QString::fromUtf8(tool.readAllStandardOutput())
        .replace(QChar(0xFB01), QStringLiteral("fi"))
        .replace(QChar(0xFB02), QStringLiteral("fl"));
}

// The report's rows: each entry's result with its unit, in the order printed.
QStringList PrintedResults(const QString &text, const QString &unit)
{
    // Four decimals, a space, then the unit, each match starting at a word boundary. For example,
    // "15.0000 µS/cm" matches. The matches come in the order they appear in the text.
    const QRegularExpression result(QStringLiteral("\\b\\d+\\.\\d{4} ") +
                                    QRegularExpression::escape(unit));
    QStringList printed;
    for (const QRegularExpressionMatch &match : result.globalMatch(text))
        printed << match.captured(0);
    return printed;
}

} // namespace

void JournalWindowTest::pdfReport()
{
    auto *combo = window_->findChild<QComboBox *>("calculator");
    combo->setCurrentIndex(combo->findData(QStringLiteral("conductivity-after")));
    const QString small = dir_.filePath(QStringLiteral("small.pdf"));
    // Before the second fill: conductivity-after entries from the first 60 only.
    const int smallPages = SavePdf(small);
    QVERIFY(smallPages >= 1);

    Fill(300);
    // 40 rows from the first fill (60 less the 20 multiples of three) and 200 from the second (300
    // less 100).
    QTRY_COMPARE_WITH_TIMEOUT(Listed(journal::ViewId).size(), 40 + 200, 5000);
    const QString large = dir_.filePath(QStringLiteral("large.pdf"));
    const int largePages = SavePdf(large);
    // Six times the rows make at least three more pages.
    QVERIFY2(largePages >= smallPages + 3, qPrintable(QString::number(largePages)));

    for (const auto &[file, pages] : {std::pair{small, smallPages}, std::pair{large, largePages}}) {
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        // Both files open as PDF, and their page count matches what the window reported.
        QCOMPARE(PdfPages(bytes), pages);
    }

    // What the pages say: the calculator chosen, the period, and a row for each of its entries,
    // newest first. The second fill numbers its entries from 1 again: up to kEntries, two
    // entries of the same instant and result.
    const auto expected = [](int filled) {
        QStringList results;
        // Counting down from `filled` gives the newest-first order. When both fills are in, the
        // entries up to kEntries appear twice; for example, entry 2 gives "3.0000 µS/cm" twice.
        for (int n = filled; n >= 1; --n)
            if (Calculator(n) == QStringLiteral("conductivity-after"))
                for (int copies = filled > kEntries && n <= kEntries ? 2 : 1; copies > 0; --copies)
                    results << QString::number(n * 1.5, 'f', 4) + QStringLiteral(" µS/cm");
        return results;
    };
    for (const auto &[file, filled] : {std::pair{small, kEntries}, std::pair{large, 300}}) {
        const QString text = PdfText(file);
        QVERIFY2(!text.isEmpty(), "pdftotext (poppler-utils) did not read the report");
        QVERIFY2(text.contains(QStringLiteral("Laboratory journal: Conductivity after H-filter")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("All dates")), qPrintable(text));
        const QStringList rows = expected(filled);
        // The count line must match the number of rows expected, 40 or 240.
        QVERIFY2(text.contains(QStringLiteral("%1 entries").arg(rows.size())), qPrintable(text));
        QCOMPARE(PrintedResults(text, QStringLiteral("µS/cm")), rows);
    }
}

// The report lists what the table lists, in the table's order, under its filters' names.
void JournalWindowTest::reportFollowsTheTable()
{
    auto *combo = window_->findChild<QComboBox *>("calculator");
    combo->setCurrentIndex(combo->findData(QStringLiteral("conductivity-after")));
    window_->findChild<QLineEdit *>("noteText")->setText(QStringLiteral("routine"));
    // The sort is set on the header directly, not by clicking, then the table's order is read back
    // to compare with the report.
    table()->horizontalHeader()->setSortIndicator(journal::ViewResult, Qt::AscendingOrder);
    QStringList listed;
    for (const QVariant &result : Listed(journal::ViewResult))
        listed << result.toString();
    // More than three rows, so an order that differs from the table's would show.
    QVERIFY(listed.size() > 3);

    const QString pdf = dir_.filePath(QStringLiteral("sorted.pdf"));
    QVERIFY(SavePdf(pdf) >= 1);
    const QString text = PdfText(pdf);
    QVERIFY2(!text.isEmpty(), "pdftotext (poppler-utils) did not read the report");
    QVERIFY2(text.contains(QStringLiteral("Laboratory journal: Conductivity after H-filter")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("All dates")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("%1 entries").arg(listed.size())), qPrintable(text));
    QCOMPARE(PrintedResults(text, QStringLiteral("µS/cm")), listed);
}

// "Check..." reads every page on the reading thread and tells the verdict in a box; the window
// answers meanwhile.
void JournalWindowTest::checkReadsEveryPage()
{
    auto *check = window_->findChild<QPushButton *>(QStringLiteral("checkJournal"));
    QVERIFY(check);
    // The signal carries whether the check passed and a text, which is printed when it failed.
    QSignalSpy checked(window_.get(), &JournalWindow::Checked);
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 30000);
    QVERIFY2(checked.first().at(0).toBool(), qPrintable(checked.first().at(1).toString()));
    // The verdict box is found among the window's children by its object name, once it appears.
    QTRY_VERIFY(window_->findChild<QMessageBox *>(QStringLiteral("checkVerdict")));
    auto *box = window_->findChild<QMessageBox *>(QStringLiteral("checkVerdict"));
    QVERIFY2(box->text().contains(QStringLiteral("every page checked")), qPrintable(box->text()));
    QVERIFY(box->text().contains(path()));
    box->close();
    // The button is enabled again once the check and its box are done.
    QTRY_VERIFY(check->isEnabled());
}

// The window's export writes the entries its filters select, and only those.
void JournalWindowTest::csvExportFollowsTheFilters()
{
    auto *combo = window_->findChild<QComboBox *>("calculator");
    combo->setCurrentIndex(combo->findData(QStringLiteral("conductivity-after")));
    const QDate dec3(2026, 12, 3), dec5(2026, 12, 5);
    window_->findChild<QDateEdit *>("from")->setDate(dec3);
    window_->findChild<QCheckBox *>("fromOn")->setChecked(true);
    window_->findChild<QDateEdit *>("to")->setDate(dec5);
    window_->findChild<QCheckBox *>("toOn")->setChecked(true);
    window_->findChild<QLineEdit *>("noteText")->setText(QStringLiteral("routine"));
    QList<qint64> expected; // ids, oldest first, as the export writes them
    // Ids are taken to be the entry numbers, since each case starts from an empty file and records
    // entries 1 to kEntries in order.
    for (int n = 1; n <= kEntries; ++n)
        if (n % 3 != 0 && Instant(n).date() >= dec3 && Instant(n).date() <= dec5 &&
            Note(n) == QStringLiteral("routine"))
            expected << n;
    QVERIFY(!expected.isEmpty());

    const QString csv = dir_.filePath(QStringLiteral("filtered.csv"));
    QSignalSpy written(window_.get(), &JournalWindow::CsvWritten);
    window_->ExportCsv(csv);
    QVERIFY(written.wait(30000));
    QCOMPARE(written.first().first().toBool(), true);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first line, the header, is skipped, along with empty lines and the chain-head lines. The
    // id is read from the text before each line's first comma.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QList<qint64> exported;
    for (const QByteArray &line : lines.mid(1))
        if (!line.trimmed().isEmpty() && !line.startsWith("# chain head "))
            exported << line.left(line.indexOf(',')).toLongLong();
    QCOMPARE(exported, expected);
}

// However large the text, the window opens no larger than the screen, its buttons on it.
void JournalWindowTest::fitsTheScreen()
{
    // The screen's available area, without the space panels take.
    const QSize available = window_->screen()->availableGeometry().size();
    QVERIFY2(window_->width() <= available.width() && window_->height() <= available.height(),
             qPrintable(QStringLiteral("%1x%2 on %3x%4")
                            .arg(window_->width())
                            .arg(window_->height())
                            .arg(available.width())
                            .arg(available.height())));
}

// Time, calculator, inputs and result read whole at opening, whatever their length.
void JournalWindowTest::columnsFitTheirTextAtOpening()
{
    // Recorded before reopening, so the widths the window picks at opening must take in this
    // entry's long inputs.
    QVERIFY(journal_->Record(Measured()) > 0);
    QVERIFY(journal_->Flush(10s));
    Reopen();
    QAbstractItemModel *model = table()->model();
    // The inputs show stored values, not captions: chloride as 0.35, not 0.4, and ammonia's 500
    // without decimals.
    QCOMPARE(
        model->index(0, journal::ViewInputs).data().toString(),
        QStringLiteral("pH = 9.11; Ammonia = 500 ppb; Sodium = 12.5 ppb; Chloride = 0.35 ppb"));
    QCOMPARE(model->index(0, journal::ViewCalculator).data().toString(),
             QStringLiteral("Conductivity before"));
    const QFontMetrics metrics = table()->fontMetrics();
    for (const int column :
         {journal::ViewTime, journal::ViewCalculator, journal::ViewInputs, journal::ViewResult})
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, column).data().toString();
            // Every row's text in each of the four columns must fit the column's width, using the
            // table's own font.
            QVERIFY2(table()->columnWidth(column) >= metrics.horizontalAdvance(text),
                     qPrintable(QStringLiteral("column %1 is %2 wide for \"%3\"")
                                    .arg(column)
                                    .arg(table()->columnWidth(column))
                                    .arg(text)));
        }
    // The note, last, takes what is left rather than leaving a gap.
    QHeaderView *header = table()->horizontalHeader();
    QVERIFY(header->stretchLastSection());
    // The last visual section that is not hidden must be the note, since that is the one that
    // stretches.
    int last = header->count() - 1;
    while (header->isSectionHidden(header->logicalIndex(last)))
        --last;
    QCOMPARE(header->logicalIndex(last), int(journal::ViewNote));
}

// Opened where its first size fits, then widened for its columns: with no window manager to
// pull it back, its Close button must not end up past the screen's edge.
void JournalWindowTest::grownToItsColumnsItStaysOnTheScreen()
{
    QVERIFY(journal_->Record(Measured()) > 0);
    QVERIFY(journal_->Flush(10s));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window_ = std::make_unique<JournalWindow>(journal_.get());
    // Placed a twentieth of the screen's width in from the left, for example 96 pixels on a screen
    // 1920 wide, at the top.
    window_->move(screen.left() + screen.width() / 20, screen.top());
    // The width before reading, so the next check sees the window grow once its columns are sized.
    const int first = window_->width();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
    QTRY_VERIFY(window_->width() > first); // the case needs a window that grew
    QVERIFY2(screen.contains(window_->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(window_->frameGeometry().x())
                            .arg(window_->frameGeometry().y())
                            .arg(window_->frameGeometry().width())
                            .arg(window_->frameGeometry().height())));
}

// The K a caption rounds to 0.0 reads as typed in the table, in full in its tooltip and the
// pane, and the reason for no result is in the table and the pane.
void JournalWindowTest::noFitShowsItsFullValuesAndWhy()
{
    const journal::Entry entry = NoFit();
    // An empty string means the entry passes the journal's own check before it is recorded.
    QCOMPARE(journal::CheckEntry(entry), QString());
    const qint64 id = journal_->Record(entry);
    QVERIFY(id > 0);
    QVERIFY(journal_->Flush(10s));
    // The no-fit is the newest entry, so row 0 must carry the id it was recorded under.
    QTRY_COMPARE_WITH_TIMEOUT(Listed(journal::ViewId).value(0).toLongLong(), id, 5000);
    const std::optional<journal::Entry> stored = journal::Reader(path()).Read(id);
    QVERIFY(stored);

    // 0.01 stored as a long double is not exactly 0.01. These are its full digits, with the stored
    // unit µS/cm, while the caption says mkSm/cm.
    const QString fullK = QStringLiteral("9.99999999999999999980e-03 µS/cm");
    const QModelIndex inputs = table()->model()->index(0, journal::ViewInputs);
    // Read in full for the rows shown, a moment after the row itself.
    QTRY_COMPARE_WITH_TIMEOUT(inputs.data().toString(),
                              QStringLiteral("K = 0.01 µS/cm; Chloride = 5 ppb"), 5000);
    const QString tip = inputs.data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(fullK), qPrintable(tip));
    // The caption's \r reads as a space: "K =\rin mkSm/cm = 0.0" becomes "K = in mkSm/cm = 0.0".
    QVERIFY2(tip.contains(QStringLiteral("K = in mkSm/cm = 0.0")), qPrintable(tip));
    // With no result, the result cell shows the no-fit's message.
    QCOMPARE(table()->model()->index(0, journal::ViewResult).data().toString(), entry.message);

    auto *details = window_->findChild<QPlainTextEdit *>("details");
    QVERIFY(details);
    QCOMPARE(details->toPlainText(), QString());
    table()->selectRow(0);
    // Read right after selecting, with no wait, so the pane must be filled by the time selectRow
    // returns.
    const QString pane = details->toPlainText();
    for (const QString &part :
         {fullK, QStringLiteral("K = in mkSm/cm = 0.0"), entry.message, QStringLiteral("no-fit"),
          stored->uid, stored->host, stored->user, stored->programVersion,
          journal::ExtendedDecimal(5) + QStringLiteral(" ppb")})
        QVERIFY2(pane.contains(part), qPrintable(part + QStringLiteral(" not in:\n") + pane));
    table()->selectRow(1);
    // Another row replaces the pane, so the no-fit's message is gone.
    QVERIFY(!details->toPlainText().contains(entry.message));
}

// Size, columns, panes and filters, as the operator left them at closing.
void JournalWindowTest::layoutSurvivesClosingAndOpening()
{
    // 40 by 30 pixels smaller than the window opened at, so a size that was not remembered would
    // show.
    const QSize size = window_->size() - QSize(40, 30);
    window_->resize(size);
    table()->setColumnWidth(journal::ViewInputs, 333);
    auto *split = window_->findChild<QSplitter *>("split");
    auto *bottom = window_->findChild<QSplitter *>("bottomSplit");
    QVERIFY(split && bottom);
    split->setSizes({100, 200});
    bottom->setSizes({300, 100});
    // Read back after setting, because a splitter may adjust the sizes asked of it. What it took
    // is what must come back.
    const QList<int> splitSizes = split->sizes(), bottomSizes = bottom->sizes();
    auto *combo = window_->findChild<QComboBox *>("calculator");
    combo->setCurrentIndex(combo->findData(QStringLiteral("conductivity-after")));
    window_->findChild<QDateEdit *>("from")->setDate(QDate(2026, 12, 3));
    window_->findChild<QCheckBox *>("fromOn")->setChecked(true);
    // The end date is set but its box stays unchecked, so only "from" filters. The reopened window
    // must still show December 9, disabled.
    window_->findChild<QDateEdit *>("to")->setDate(QDate(2026, 12, 9));
    window_->findChild<QLineEdit *>("noteText")->setText(QStringLiteral("routine"));
    // A conductivity's chart offers its log scale, which the operator turns on.
    auto *log = window_->findChild<QToolButton *>("logScale");
    QVERIFY(log);
    // Only a conductivity chart offers the button, and it appears once the chart has been drawn
    // for the chosen calculator.
    QTRY_VERIFY(log->isVisible());
    log->click();
    QVERIFY(window_->findChild<TrendChart *>()->LogScale());
    QList<qint64> expected;
    // The expected rows ignore the end date, matching its unchecked box, and run newest first.
    for (int n = kEntries; n >= 1; --n)
        if (Calculator(n) == u"conductivity-after" && Instant(n).date() >= QDate(2026, 12, 3) &&
            Note(n) == u"routine")
            expected << Instant(n).toMSecsSinceEpoch();
    QVERIFY(!expected.isEmpty());
    const auto listed = [this] {
        QList<qint64> instants;
        for (const QVariant &instant : Listed(journal::ViewInstant))
            instants << instant.toLongLong();
        return instants;
    };
    QTRY_COMPARE_WITH_TIMEOUT(listed(), expected, 5000);
    // Closed before Reopen builds the next window, which reads what this one left.
    window_->close();

    Reopen();
    QCOMPARE(window_->size(), size);
    QCOMPARE(table()->columnWidth(journal::ViewInputs), 333);
    QCOMPARE(window_->findChild<QSplitter *>("split")->sizes(), splitSizes);
    QCOMPARE(window_->findChild<QSplitter *>("bottomSplit")->sizes(), bottomSizes);
    QCOMPARE(window_->findChild<QComboBox *>("calculator")->currentData().toString(),
             QStringLiteral("conductivity-after"));
    QVERIFY(window_->findChild<QCheckBox *>("fromOn")->isChecked());
    QVERIFY(window_->findChild<QDateEdit *>("from")->isEnabled());
    QCOMPARE(window_->findChild<QDateEdit *>("from")->date(), QDate(2026, 12, 3));
    QVERIFY(!window_->findChild<QCheckBox *>("toOn")->isChecked());
    QVERIFY(!window_->findChild<QDateEdit *>("to")->isEnabled());
    QCOMPARE(window_->findChild<QDateEdit *>("to")->date(), QDate(2026, 12, 9));
    QCOMPARE(window_->findChild<QLineEdit *>("noteText")->text(), QStringLiteral("routine"));
    QVERIFY(window_->findChild<TrendChart *>()->LogScale());
    QVERIFY(window_->findChild<QToolButton *>("logScale")->isChecked());
    // The reopened window lists the same filtered rows straight away.
    QCOMPARE(listed(), expected);

    // Remembered in the test's own settings folder, never the user's.
    QDirIterator files(settings_.path(), QDir::Files, QDirIterator::Subdirectories);
    // At least one settings file must exist in the test's own folder.
    QVERIFY(files.hasNext());
}

QTEST_MAIN(JournalWindowTest)
#include "journal_window_test.moc"
