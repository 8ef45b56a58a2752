// The journal window as a reviewer and an auditor use it, on a real journal file: a note that
// replaces another asks why, the entry's history in the details, a note changed after a signature
// marked, signing the selected entries, the chain's check, a report that ends with the chain's
// head, and the actions a role may take.

#include "controls/tests/modal_watchdog.h"
#include "journal/audit.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "journal_window/window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The time of the first entry recorded; Make counts from it.
const QDateTime kFirst(QDate(2026, 12, 1), QTime(8, 0));
// Entries each test starts with.
constexpr int kEntries = 3;

// Entry n, oldest first; the first has no note, the others one each.
journal::Entry Make(int n)
{
    journal::Entry entry;
    // An hour apart, oldest first.
    entry.instant = kFirst.addSecs(qint64(n) * 3600);
    entry.calculator = QStringLiteral("conductivity-after");
    // Every field the calculator takes, each with value 1.
    for (const QString &field : journal::FieldsOf(entry.calculator))
        entry.inputs.append({field, field + QStringLiteral(" = 1"), 1});
    entry.unit = QStringLiteral("µS/cm");
    // n + 0.5 with four decimals: entry 2 gives "2.5000".
    entry.resultText = QString::number(n + 0.5, 'f', 4);
    entry.resultValue = n + 0.5L;
    entry.outcome = QStringLiteral("result");
    // Newest first, entry 0 is the table's row 2: the one row without a note.
    entry.note = n == 0 ? QString() : QStringLiteral("note %1").arg(n);
    return entry;
}

// Presses what `act` presses and hands the modal window it opens to `inside`.
void WhileModal(const std::function<void()> &act, const std::function<void(QWidget *)> &inside)
{
    bool seen = false;
    // Queued before act runs, so it fires inside the event loop the modal window starts; it closes
    // the window if `inside` left it open, so act can return.
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        seen = true;
        inside(modal);
        if (modal->isVisible())
            modal->close();
    });
    act();
    // The timer ran while act was running, so a modal window opened.
    QVERIFY(seen);
}

// An SQL connection of the test's own to the journal file, as a console would open it.
class Console
{
public:
    // The connection gets a fresh name, so it stands beside any other connection the test or the
    // journal has open.
    explicit Console(const QString &path)
        : name_(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        // Waits up to ten seconds for a lock the journal holds, instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        opened_ = db.open();
    }
    // Run and Column keep their queries only while they run, so no query holds the connection when
    // it is removed.
    ~Console() { QSqlDatabase::removeDatabase(name_); }

    // Runs `sql` with `values` bound in order; its error, empty when it ran.
    QString Run(const QString &sql, const QVariantList &values = {})
    {
        if (!opened_)
            return QStringLiteral("not open");
        // The connection opened in the constructor; false keeps it from being opened again.
        QSqlQuery query(QSqlDatabase::database(name_, false));
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        // The statement goes with the error, so a failed comparison shows what ran.
        return query.exec() ? QString() : query.lastError().text() + QStringLiteral(": ") + sql;
    }
    // The first column of every row `sql` selects; empty when it fails, with no error told.
    QStringList Column(const QString &sql)
    {
        QStringList values;
        QSqlQuery query(QSqlDatabase::database(name_, false));
        if (query.exec(sql))
            while (query.next())
                values << query.value(0).toString();
        return values;
    }

private:
    QString name_;
    bool opened_ = false;
};

// The PDF's text as pdftotext lays it out; empty when it cannot run.
QString PdfText(const QString &pdf)
{
    QProcess tool;
    // -layout keeps columns in place; "-" writes the text to standard output.
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Any failure gives empty text, which the report test reports as pdftotext not reading the
    // report.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    // The fonts' ligatures read back as letters: a hash holds "ff" and "fi".
    return QString::fromUtf8(tool.readAllStandardOutput())
        .replace(QChar(0xFB00), QStringLiteral("ff"))
        .replace(QChar(0xFB01), QStringLiteral("fi"))
        .replace(QChar(0xFB02), QStringLiteral("fl"))
        .replace(QChar(0xFB03), QStringLiteral("ffi"))
        .replace(QChar(0xFB04), QStringLiteral("ffl"));
}

} // namespace

class JournalRecordWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void noteAsksWhyWhenItReplacesOne_data();
    void noteAsksWhyWhenItReplacesOne();
    void historyShownInOrder();
    void noteChangedAfterASignatureIsMarked();
    void signsTheSelectedEntries();
    void verifiesTheChain();
    void reportEndsWithTheChainsHead();
    void aFileAllowsEverything();

private:
    // The journal file: removed by cleanup, made again by init for each test.
    QString path() const { return dir_.filePath(QStringLiteral("journal.sqlite")); }
    QTableView *table() const { return window_->findChild<QTableView *>("entries"); }
    QString Details() const
    {
        return window_->findChild<QPlainTextEdit *>("details")->toPlainText();
    }
    // The id of the entry in table row `row` (newest first).
    qint64 IdAt(int row) const
    {
        // Read from the Id column of the table's model.
        return table()->model()->index(row, journal::ViewId).data().toLongLong();
    }
    std::optional<QList<journal::Change>> History(qint64 id) const
    {
        // A new Reader each time reads what has been flushed to the file.
        return journal::Reader(path()).History(id);
    }

    QTemporaryDir dir_;
    QTemporaryDir settings_;
    std::unique_ptr<journal::Journal> journal_;
    std::unique_ptr<JournalWindow> window_;
};

void JournalRecordWindowTest::initTestCase()
{
    QVERIFY(dir_.isValid() && settings_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    ModalWatchdog::start();
}

void JournalRecordWindowTest::init()
{
    // Any file a failed test left is removed, so each test starts with the kEntries entries alone.
    QFile::remove(path());
    journal_ = std::make_unique<journal::Journal>(path());
    for (int n = 0; n < kEntries; ++n)
        QVERIFY(journal_->Record(Make(n)) > 0);
    // The window reads the file, so the entries are written before it opens.
    QVERIFY(journal_->Flush(30s));
    window_ = std::make_unique<JournalWindow>(journal_.get());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Its shortcuts answer the active window.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // Waits for the rows, then for the reading to end, so the tests find every row and its entry
    // read.
    QTRY_COMPARE_WITH_TIMEOUT(table()->model()->rowCount(), kEntries, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
}

void JournalRecordWindowTest::cleanup()
{
    // The window before the journal whose pointer it holds; then every file in dir_ goes, a CSV or
    // a PDF too.
    window_.reset();
    journal_.reset();
    for (const QString &name : QDir(dir_.path()).entryList(QDir::Files))
        QFile::remove(dir_.filePath(name));
}

void JournalRecordWindowTest::noteAsksWhyWhenItReplacesOne_data()
{
    // The row whose note is changed, and the reason given: empty where none is asked.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("reason");
    // Newest first: row 2 is the entry without a note.
    QTest::newRow("a first note needs no reason") << 2 << QString();
    // Row 0 is the newest entry, whose note is "note 2".
    QTest::newRow("replacing a note needs one") << 0 << QStringLiteral("resampled");
}

void JournalRecordWindowTest::noteAsksWhyWhenItReplacesOne()
{
    QFETCH(int, row);
    QFETCH(QString, reason);
    // The id is taken before the note changes, to read the entry back from the file.
    const qint64 id = IdAt(row);
    table()->setFocus();
    table()->selectRow(row);
    // F2 on the table opens the note dialog for the selected row.
    WhileModal([&] { QTest::keyClick(table(), Qt::Key_F2); },
               [&](QWidget *modal) {
                   QCOMPARE(modal->objectName(), QStringLiteral("noteDialog"));
                   auto *edit = modal->findChild<QPlainTextEdit *>("noteEdit");
                   auto *why = modal->findChild<QLineEdit *>("noteReason");
                   auto *ok = modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
                   edit->setPlainText(QStringLiteral("changed"));
                   // The reason field is there only when a note is replaced.
                   QCOMPARE(why != nullptr, !reason.isEmpty());
                   if (why) {
                       QVERIFY(!ok->isEnabled());
                       QTest::keyClicks(why, QStringLiteral("   "));
                       QVERIFY2(!ok->isEnabled(), "a blank reason is no reason");
                       why->clear();
                       QTest::keyClicks(why, reason);
                   }
                   QVERIFY(ok->isEnabled());
                   QTest::mouseClick(ok, Qt::LeftButton);
               });
    // Flushed before another Reader reads the file.
    QVERIFY(journal_->Flush(10s));
    QCOMPARE(journal::Reader(path()).Read(id)->note, QStringLiteral("changed"));
    const auto history = History(id);
    QVERIFY(history);
    // The one change is the note; the row's entry had no other.
    QCOMPARE(history->size(), 1);
    QCOMPARE(history->first().kind, journal::ChangeKind::Note);
    QCOMPARE(history->first().newValue, QStringLiteral("changed"));
    // Empty for a first note.
    QCOMPARE(history->first().reason, reason);
}

void JournalRecordWindowTest::historyShownInOrder()
{
    // Row 1 is the entry whose note is "note 1".
    const qint64 id = IdAt(1);
    // Two changes, so the history has two, in the order made.
    journal_->SetNote(id, QStringLiteral("second"), QStringLiteral("typo"));
    journal_->SetNote(id, QStringLiteral("third"), QStringLiteral("resampled at noon"));
    QVERIFY(journal_->Flush(10s));
    table()->selectRow(1);
    QTRY_VERIFY2_WITH_TIMEOUT(Details().contains(QStringLiteral("History:")), qPrintable(Details()),
                              10000);
    const QString details = Details();
    // Each change shows as old -> new with its reason; the first is found after the details' start
    // and the second after the first.
    const qsizetype first = details.indexOf(QStringLiteral("\u201cnote 1\u201d -> \u201csecond\u201d; reason: typo"));
    const qsizetype second =
        details.indexOf(QStringLiteral("\u201csecond\u201d -> \u201cthird\u201d; reason: resampled at noon"));
    QVERIFY2(first > 0 && second > first, qPrintable(details));
    // Who the journal says made each change, and who it says recorded the entry.
    QVERIFY2(details.contains(QStringLiteral("Received by the journal from ")), qPrintable(details));
    // No signature, so nothing is marked as amended after approval.
    QVERIFY(!details.contains(QLatin1String(journal::kAmendedAfterApproval)));
    // Another entry, without history, shows none.
    table()->selectRow(2);
    // "Entry " shows the details of row 2 have come, and they hold no history.
    QTRY_VERIFY_WITH_TIMEOUT(!Details().contains(QStringLiteral("History:")) &&
                                 Details().contains(QStringLiteral("Entry ")),
                             10000);
}

void JournalRecordWindowTest::noteChangedAfterASignatureIsMarked()
{
    const qint64 id = IdAt(0);
    auto *header = table()->horizontalHeader();
    // The Signatures column is hidden while no entry is signed.
    QVERIFY2(table()->isColumnHidden(journal::ViewSignatures), "no signature, no column");
    {
        // A second person's signature, as the journal keeps it.
        Console console(path());
        // A signature by another user, written into the audit table directly, before the note
        // changes; the error is empty when the insert ran.
        QCOMPARE(console.Run(QStringLiteral(
                                 "INSERT INTO audit (entry_id, what, new_value, reason, instant, "
                                 "host, user_name, recorded_by, received_at) VALUES "
                                 "(?, 'signature', 'approved', 'shift checked', ?, 'lab-pc', "
                                 "'reviewer', 'reviewer', ?)"),
                             {id, kFirst.toMSecsSinceEpoch(), kFirst.toMSecsSinceEpoch()}),
                 QString());
    }
    // The note changes after the signature, so the entry is marked.
    journal_->SetNote(id, QStringLiteral("note 2, corrected"), QStringLiteral("wrong drum"));
    QVERIFY(journal_->Flush(10s));
    const QModelIndex note = table()->model()->index(0, journal::ViewNote);
    // The listing is read again after the change, hence a wait.
    QTRY_COMPARE_WITH_TIMEOUT(note.data().toString(),
                              QStringLiteral("[amended after approval] note 2, corrected"), 10000);
    QVERIFY(!table()->isColumnHidden(journal::ViewSignatures));
    // The Signatures column goes before the note.
    QVERIFY2(header->visualIndex(journal::ViewSignatures) < header->visualIndex(journal::ViewNote),
             "the note still stretches to the window's edge");
    QVERIFY2(table()->model()->index(0, journal::ViewSignatures).data().toString().startsWith(
                 QStringLiteral("approved by reviewer at ")),
             qPrintable(table()->model()->index(0, journal::ViewSignatures).data().toString()));
    // The entry never changed is not marked.
    QCOMPARE(table()->model()->index(1, journal::ViewNote).data().toString(), QStringLiteral("note 1"));
    table()->selectRow(0);
    QTRY_VERIFY2_WITH_TIMEOUT(Details().contains(QLatin1String(journal::kAmendedAfterApproval)),
                              qPrintable(Details()), 10000);
    QVERIFY2(Details().contains(QStringLiteral("signed as approved; comment: shift checked")),
             qPrintable(Details()));
}

void JournalRecordWindowTest::signsTheSelectedEntries()
{
    // Rows 1 and 0: the two entries with notes.
    const QList<qint64> ids = {IdAt(1), IdAt(0)};
    table()->selectRow(0);
    // Adds row 1 to the selection row 0 started.
    table()->selectionModel()->select(table()->model()->index(1, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QSignalSpy told(window_.get(), &JournalWindow::Signed);
    auto *sign = window_->findChild<QAction *>("sign");
    QCOMPARE(sign->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // Entries are approved by a second person, and this login recorded them: refused, nothing kept.
    for (const char *meaning : {"Approved", "Reviewed"}) {
        // Offscreen, a closed box leaves no window active: the shortcut needs one.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        table()->setFocus();
        WhileModal([&] { QTest::keySequence(table(), sign->shortcut()); },
                   [&](QWidget *modal) {
                       QCOMPARE(modal->objectName(), QStringLiteral("signDialog"));
                       auto *selected = modal->findChild<QRadioButton *>("signSelected");
                       QCOMPARE(selected->text(), QStringLiteral("The 2 selected entries"));
                       QVERIFY(selected->isChecked());
                       QVERIFY2(!modal->findChild<QLineEdit *>("signPassword"),
                                "a file's signer is the login: no password");
                       // The filter's count comes later than the dialog, hence a wait.
                       QTRY_COMPARE_WITH_TIMEOUT(
                           modal->findChild<QRadioButton *>("signFilter")->text(),
                           QStringLiteral("The %1 entries of the filter").arg(kEntries), 10000);
                       auto *combo = modal->findChild<QComboBox *>("signMeaning");
                       combo->setCurrentIndex(combo->findText(QString::fromLatin1(meaning)));
                       QTest::keyClicks(modal->findChild<QLineEdit *>("signComment"),
                                        QStringLiteral("morning shift"));
                       QTest::mouseClick(modal->findChild<QPushButton *>("signButton"),
                                         Qt::LeftButton);
                   });
        // One Signed signal for each attempt, with whether it was taken and the text told.
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
        // The outcome box is closed so the next attempt finds the window active.
        auto *box = window_->findChild<QMessageBox *>("signOutcome");
        QVERIFY(box);
        box->close();
        // Taken from the spy, so the next attempt counts from zero again.
        const QList<QVariant> outcome = told.takeFirst();
        if (QLatin1String(meaning) == QLatin1String("Approved")) {
            QVERIFY2(!outcome[0].toBool(), qPrintable(outcome[1].toString()));
            // Refused: neither entry has a change.
            for (const qint64 id : ids)
                QCOMPARE(History(id)->size(), 0);
        } else {
            QVERIFY2(outcome[0].toBool(), qPrintable(outcome[1].toString()));
            QCOMPARE(outcome[1].toString(), QStringLiteral("2 entries signed as reviewed."));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
    }
    // After both: each entry has one change, the review, with its comment.
    for (const qint64 id : ids) {
        const auto history = History(id);
        QVERIFY(history && history->size() == 1);
        QCOMPARE(history->first().kind, journal::ChangeKind::Signature);
        QCOMPARE(history->first().reason, QStringLiteral("morning shift"));
    }
    // The unselected entry is not signed.
    QCOMPARE(History(IdAt(2))->size(), 0);
    // The listing read again shows who signed.
    QTRY_VERIFY_WITH_TIMEOUT(!table()->isColumnHidden(journal::ViewSignatures), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(table()->model()->index(0, journal::ViewSignatures).data().toString().startsWith(
                                 QStringLiteral("reviewed by ")),
                             10000);
}

void JournalRecordWindowTest::verifiesTheChain()
{
    // ChainVerified tells whether the chain holds and the text told.
    QSignalSpy told(window_.get(), &JournalWindow::ChainVerified);
    window_->findChild<QAction *>("verifyChain")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
    QList<QVariant> verdict = told.takeFirst();
    QVERIFY2(verdict[0].toBool(), qPrintable(verdict[1].toString()));
    const std::optional<journal::ChainHead> head = journal::Reader(path()).Head();
    // The head counts at least the entries recorded.
    QVERIFY(head && head->seq >= kEntries);
    // The verdict names the chain's head as ChainHeadText gives it.
    QVERIFY2(verdict[1].toString().contains(journal::ChainHeadText(*head)),
             qPrintable(verdict[1].toString()));
    window_->findChild<QMessageBox *>("chainVerdict")->close();

    // What the triggers keep a program from doing, the file's owner can: the chain tells.
    {
        Console console(path());
        // Every trigger on the entry table is dropped, so the update below is let through.
        for (const QString &trigger :
             console.Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = "
                                           "'trigger' AND tbl_name = 'entry'")))
            QCOMPARE(console.Run(QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger)), QString());
        // Row 1's result changes after its hash was made.
        QCOMPARE(console.Run(QStringLiteral("UPDATE entry SET result_text = '9.9999' WHERE id = ?"),
                             {IdAt(1)}),
                 QString());
    }
    window_->findChild<QAction *>("verifyChain")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
    verdict = told.takeFirst();
    QVERIFY2(!verdict[0].toBool(), qPrintable(verdict[1].toString()));
    // The verdict names the entry changed, by its id.
    QVERIFY2(verdict[1].toString().contains(QStringLiteral("entry %1 ").arg(IdAt(1))),
             qPrintable(verdict[1].toString()));
    window_->findChild<QMessageBox *>("chainVerdict")->close();
}

void JournalRecordWindowTest::reportEndsWithTheChainsHead()
{
    // A note change with a reason, which only the report with history shows.
    journal_->SetNote(IdAt(0), QStringLiteral("note 2, checked"), QStringLiteral("second look"));
    QVERIFY(journal_->Flush(10s));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
    const std::optional<journal::ChainHead> head = journal::Reader(path()).Head();
    QVERIFY(head && head->seq > 0);
    // A report without history, then one with it.
    for (const bool withHistory : {false, true}) {
        window_->findChild<QAction *>("reportHistory")->setChecked(withHistory);
        const QString pdf = dir_.filePath(QStringLiteral("report-%1.pdf").arg(withHistory));
        QSignalSpy written(window_.get(), &JournalWindow::ReportWritten);
        window_->SavePdf(pdf);
        // ReportWritten comes once for each report; its first argument is checked to be above
        // zero.
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 20000);
        QVERIFY(written.first().first().toInt() > 0);
        const QString text = PdfText(pdf);
        QVERIFY2(!text.isEmpty(), "pdftotext (poppler-utils) reads the report");
        // The head after the last entry, before the page's number.
        QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        // The page's number closes each page; it and blank lines are dropped from the end.
        static const QRegularExpression foot(QStringLiteral("Page \\d+ of \\d+$"));
        while (!lines.isEmpty() &&
               (lines.last().trimmed().isEmpty() || foot.match(lines.last().trimmed()).hasMatch()))
            lines.removeLast();
        // The hash may go to a line of its own.
        const QString tail = lines.join(u' ').simplified();
        QVERIFY2(tail.endsWith(journal::ChainHeadText(*head)), qPrintable(tail.right(200)));
        // The reason for the note shows only with the history.
        QCOMPARE(text.contains(QStringLiteral("reason: second look")), withHistory);
    }
}

void JournalRecordWindowTest::aFileAllowsEverything()
{
    // Read with the listing: a file grants the login every right.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
    // Each action is there and enabled, and its tooltip tells of no right missing.
    for (const char *name : {"sign", "samplingPoints", "limits", "verifyChain"}) {
        auto *action = window_->findChild<QAction *>(name);
        QVERIFY2(action && action->isEnabled(), name);
        QVERIFY2(!action->toolTip().contains(QStringLiteral("no right")), name);
    }
    // The note button too.
    QVERIFY(window_->findChild<QPushButton *>("noteButton")->isEnabled());
}

QTEST_MAIN(JournalRecordWindowTest)
#include "journal_record_window_test.moc"
