// The printed report as pdftotext reads it back: rows kept whole on their page, the header and
// "Page n of m" on every page, a no-fit's message in its row; a selection too large refused with
// the CSV offered and no file; a cancelled or failed report leaves no file.

#include "journal/journal.h"
#include "journal/norms_editor.h"
#include "journal/testing/generate.h"
#include "journal_window/reading.h"
#include "journal_window/report.h"
#include "journal_window/window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QDateTime kFirst(QDate(2026, 12, 1), QTime(8, 0));

// Rows of one to several lines: notes and inputs of varied length, every fifth a no-fit whose
// message wraps; each row's own words ("inN", "endN") tell where it was printed.
// An input's value the table and the report show whole, one of its own for each entry.
int InputOf(int n)
{
    return 1000 * n + 7;
}

journal::Entry Make(int n)
{
    journal::Entry entry;
    entry.instant = kFirst.addSecs(qint64(n) * 600);
    entry.calculator = QStringLiteral("conductivity-before");
    entry.unit = QStringLiteral("µS/cm");
    for (const QString &field : journal::FieldsOf(entry.calculator))
        entry.inputs.append(
            {field, QStringLiteral("%1 = in%2").arg(field).arg(n), core::extended(InputOf(n))});
    if (n % 5 == 0) {
        entry.outcome = QStringLiteral("no-fit");
        entry.message = QStringLiteral("No conductivity fits these inputs: the ammonia and the "
                                       "sodium of sample %1 disagree with its pH")
                            .arg(n);
    } else {
        entry.outcome = QStringLiteral("result");
        entry.resultText = QString::number(n * 1.5, 'f', 4);
        entry.resultValue = n * 1.5L;
    }
    QString note = QStringLiteral("row %1").arg(n);
    for (int word = 0; word < (n * 7) % 23; ++word)
        note += QStringLiteral(" sample");
    entry.note = note + QStringLiteral(" end%1").arg(n);
    return entry;
}

QString Time(int n)
{
    return kFirst.addSecs(qint64(n) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The pages of a PDF as pdftotext lays them out; empty when it cannot run.
QStringList PdfPages(const QString &pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    // The fonts' ligatures ("ﬁ") read back as letters.
    QStringList pages = QString::fromUtf8(tool.readAllStandardOutput())
                            .replace(QChar(0xFB01), QStringLiteral("fi"))
                            .replace(QChar(0xFB02), QStringLiteral("fl"))
                            .split(QChar('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

bool Has(const QString &page, const QString &word)
{
    return page.contains(
        QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(word))));
}

} // namespace

class JournalReportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void rowsStayWholeUnderTheHeaderOfEveryPage();
    void tooLargeASelectionIsRefused();
    void cancelLeavesNoFile();
    void aFailureIsToldAndLeavesNoFile();
    void excursionsFollowTheRowsPerPoint();

private:
    // A window on a journal of `recorded` entries (Make) after `generated` ones from Generate.
    void Open(int recorded, qint64 generated = 0);
    // The report's pages once told; 0 when it failed, was refused or cancelled.
    int SavePdf(const QString &path);
    QString path() const { return dir_.filePath(QStringLiteral("journal.sqlite")); }
    // Files left in the folder beside the journal's.
    QStringList Left() const;

    QTemporaryDir dir_;
    std::unique_ptr<journal::Journal> journal_;
    std::unique_ptr<JournalWindow> window_;
};

void JournalReportTest::cleanup()
{
    window_.reset();
    journal_.reset();
    for (const QString &name : QDir(dir_.path()).entryList(QDir::Files))
        QFile::remove(dir_.filePath(name));
}

void JournalReportTest::Open(int recorded, qint64 generated)
{
    if (generated > 0) {
        const QList<journal::Entry> samples = {Make(1), Make(5)};
        QCOMPARE(journal::Generate(path(), {.samples = samples,
                                            .count = generated,
                                            .first = kFirst.addDays(-30),
                                            .spacingMs = 1000}),
                 QString());
    }
    journal_ = std::make_unique<journal::Journal>(path());
    for (int n = 1; n <= recorded; ++n)
        QVERIFY(journal_->Record(Make(n)) > 0);
    QVERIFY(journal_->Flush(30s));
    window_ = std::make_unique<JournalWindow>(journal_.get());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
}

int JournalReportTest::SavePdf(const QString &path)
{
    QSignalSpy written(window_.get(), &JournalWindow::ReportWritten);
    window_->SavePdf(path);
    if (!written.wait(60000))
        return 0;
    return written.first().first().toInt();
}

QStringList JournalReportTest::Left() const
{
    QStringList left = QDir(dir_.path()).entryList(QDir::Files);
    left.removeIf([](const QString &name) { return name.startsWith(u"journal.sqlite"); });
    return left;
}

void JournalReportTest::rowsStayWholeUnderTheHeaderOfEveryPage()
{
    constexpr int kRows = 90;
    Open(kRows);
    window_->findChild<QLineEdit *>("noteText")->setText(QStringLiteral("row"));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
    const QDateTime before = QDateTime::currentDateTime();
    const QString pdf = dir_.filePath(QStringLiteral("report.pdf"));
    const int count = SavePdf(pdf);
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY2(count >= 3, qPrintable(QString::number(count)));

    const QStringList pages = PdfPages(pdf);
    QVERIFY2(!pages.isEmpty(), "pdftotext (poppler-utils) did not read the report");
    QCOMPARE(pages.size(), count);
    // Each row on one page, whole: its time, inputs and note's end together; a no-fit's message
    // printed with it.
    for (int n = 1; n <= kRows; ++n) {
        QList<int> on;
        for (int page = 0; page < count; ++page)
            if (pages[page].contains(Time(n)))
                on << page;
        QVERIFY2(on.size() == 1,
                 qPrintable(QStringLiteral("entry %1 on %2 pages").arg(n).arg(on.size())));
        const QString &page = pages[on.first()];
        for (const QString &word : {QString::number(InputOf(n)), QStringLiteral("end%1").arg(n)})
            QVERIFY2(Has(page, word), qPrintable(QStringLiteral("%1 not beside %2 on page %3")
                                                     .arg(word, Time(n))
                                                     .arg(on.first() + 1)));
        if (n % 5 == 0) {
            const QString message = Make(n).message;
            QVERIFY2(page.simplified().contains(message),
                     qPrintable(QStringLiteral("the message of entry %1:\n%2").arg(n).arg(page)));
        }
    }

    // Every page under the same header, and numbered.
    const QRegularExpression printed(
        QStringLiteral("Printed (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d)"));
    for (int page = 0; page < count; ++page) {
        const QString &text = pages[page];
        QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(count)),
                 qPrintable(text));
        for (const QString &header :
             {QStringLiteral("Laboratory journal: All calculators"),
              QStringLiteral("All dates; note contains \"row\""), QStringLiteral("90 entries")})
            QVERIFY2(text.contains(header), qPrintable(header + u'\n' + text));
        const QRegularExpressionMatch match = printed.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        const QDateTime at =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm"));
        QVERIFY2(at.addSecs(60) > before && at <= after, qPrintable(match.captured(1)));
    }
    QCOMPARE(Left(), QStringList{QStringLiteral("report.pdf")});
}

void JournalReportTest::tooLargeASelectionIsRefused()
{
    Open(0, kReportLimit + 1);
    const QString pdf = dir_.filePath(QStringLiteral("large.pdf"));
    QCOMPARE(SavePdf(pdf), 0);
    auto *box = window_->findChild<QMessageBox *>("reportTooLarge");
    QVERIFY(box);
    QVERIFY2(box->text().contains(QStringLiteral("20,001 entries")), qPrintable(box->text()));
    QVERIFY2(box->text().contains(QStringLiteral("at most 20,000")), qPrintable(box->text()));
    auto *csv = box->findChild<QPushButton *>("exportInstead");
    QVERIFY(csv);
    QCOMPARE(csv->text(), QStringLiteral("Export CSV..."));
    QVERIFY(Left().isEmpty());
    box->close();

    // One entry fewer is printed.
    window_->findChild<QLineEdit *>("noteText")->setText(QStringLiteral("generated"));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
    QVERIFY(SavePdf(pdf) >= 1);
    QVERIFY(QFile::exists(pdf));
}

void JournalReportTest::cancelLeavesNoFile()
{
    // Enough rows that painting them takes longer than the progress dialog takes to show it.
    Open(0, 8000);
    const int readers = int(window_->findChildren<JournalReading *>().size());
    QSignalSpy written(window_.get(), &JournalWindow::ReportWritten);
    const QString pdf = dir_.filePath(QStringLiteral("cancelled.pdf"));
    window_->SavePdf(pdf);
    auto *progress = window_->findChild<QProgressDialog *>("reportProgress");
    QVERIFY(progress);
    // Cancelled once the pages are being painted, when the file is being written.
    QTRY_VERIFY_WITH_TIMEOUT(progress->maximum() > 0 && progress->value() > progress->maximum() / 2,
                             60000);
    QVERIFY(written.isEmpty());
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    cancel->click();
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.first().first().toInt(), 0);
    // The report's thread ends, and nothing is left of its file.
    QTRY_COMPARE_WITH_TIMEOUT(int(window_->findChildren<JournalReading *>().size()), readers,
                              30000);
    QVERIFY2(Left().isEmpty(), qPrintable(Left().join(u' ')));
}

void JournalReportTest::aFailureIsToldAndLeavesNoFile()
{
    Open(3);
    const QString pdf = dir_.filePath(QStringLiteral("missing/report.pdf"));
    QCOMPARE(SavePdf(pdf), 0);
    auto *status = window_->findChild<QLabel *>("status");
    QVERIFY(status->isVisible());
    QVERIFY2(status->text().contains(QStringLiteral("could not be written")) &&
                 status->text().contains(QDir::toNativeSeparators(pdf)),
             qPrintable(status->text()));
    QVERIFY(!QFile::exists(pdf));
}

void JournalReportTest::excursionsFollowTheRowsPerPoint()
{
    // Conductivity beyond 10 µS/cm at the drum and beyond 5 at the feed water is at level 1.
    {
        journal::NormsEditor editor(path());
        journal::LimitSet drum{
            QStringLiteral("B2D"), QStringLiteral("conductivity-before"), {}, {}};
        drum.limits[journal::Level1High] = QStringLiteral("10");
        drum.limits[journal::Level2High] = QStringLiteral("20");
        journal::LimitSet feed = drum;
        feed.point = QStringLiteral("FW");
        feed.limits[journal::Level1High] = QStringLiteral("5");
        QCOMPARE(editor.SaveLimits(
                     {{QStringLiteral("B2D"), QStringLiteral("Boiler 2 drum"), {}, {}, {}, {}},
                      {QStringLiteral("FW"), QStringLiteral("Feed water"), {}, {}, {}, {}}},
                     {drum, feed}),
                 journal::NormsEditor::Result::Done);
    }
    // After the limits were made: the odd ones at the drum, the even ones at the feed water.
    const QDateTime after = QDateTime::currentDateTime().addSecs(3600);
    const auto at = [&after](int n) {
        return after.addSecs(qint64(n) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    constexpr int kRows = 12;
    {
        journal::Journal journal(path());
        for (int n = 1; n <= kRows; ++n) {
            journal::Entry entry = Make(n);
            entry.instant = after.addSecs(qint64(n) * 600);
            entry.point = n % 2 ? QStringLiteral("B2D") : QStringLiteral("FW");
            QVERIFY(journal.Record(entry) > 0);
        }
        QVERIFY(journal.Flush(30s));
    }
    Open(0);
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<QWidget *>("normsFilters")->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
    const QString pdf = dir_.filePath(QStringLiteral("excursions.pdf"));
    QVERIFY(SavePdf(pdf) > 0);
    const QString text = PdfPages(pdf).join(u'\n');
    QVERIFY2(!text.isEmpty(), "pdftotext (poppler-utils) did not read the report");
    QVERIFY2(Has(text, QStringLiteral("Level")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("%1 entries").arg(kRows)), qPrintable(text));
    const qsizetype drum = text.indexOf(QStringLiteral("Excursions at B2D, Boiler 2 drum"));
    const qsizetype feed = text.indexOf(QStringLiteral("Excursions at FW, Feed water"));
    QVERIFY2(drum > 0 && feed > drum, qPrintable(text));
    // Every entry's row comes before the section; there, each point's excursions only.
    for (int n = 1; n <= kRows; ++n)
        QVERIFY2(text.indexOf(at(n)) < drum, qPrintable(at(n)));
    const QString drumSection = text.mid(drum, feed - drum);
    const QString feedSection = text.mid(feed);
    for (int n = 1; n <= kRows; ++n) {
        const bool beyond = n % 5 != 0 && n * 1.5 > (n % 2 ? 10 : 5);
        QCOMPARE(drumSection.contains(at(n)), beyond && n % 2 == 1);
        QCOMPARE(feedSection.contains(at(n)), beyond && n % 2 == 0);
    }
    QVERIFY(drumSection.contains(QStringLiteral("3 entries beyond normal")));
    QVERIFY(feedSection.contains(QStringLiteral("4 entries beyond normal")));
    QVERIFY(Has(feedSection, QStringLiteral("level 1")));

    // Narrowed to the excursions, the header says so.
    window_->findChild<QComboBox *>("level")->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Reading(), 10000);
    QVERIFY(SavePdf(pdf) > 0);
    const QString narrowed = PdfPages(pdf).join(u'\n');
    QVERIFY2(narrowed.contains(QStringLiteral("All dates; outside normal")), qPrintable(narrowed));
    QVERIFY2(narrowed.contains(QStringLiteral("7 entries")), qPrintable(narrowed));
}

QTEST_MAIN(JournalReportTest)
#include "journal_report_test.moc"
