// Every Run of the four calculators lands in a real journal file, and in a laboratory's journal on
// a real PostgreSQL server: its inputs as their captions showed them, the result as its box shows
// it with the full value, the pH solvers' stop, the chloride cuts, and the no-fit and fault
// outcomes. Runs made before the journal opens wait for it.

#include "calculators/calculator_state.h"
#include "calculators/run_journal.h"
#include "calculators/tests/message_log.h"
#include "calculators/tests/norms_fixture.h"
#include "calculators/tests/open_calculator.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "test_server.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

class RunJournalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    // First: it needs the program's state at start, before any journal was set.
    void runsBeforeTheJournalOpensWaitForIt();
    void eachRunIsRecorded_data();
    void eachRunIsRecorded();
    void eachRunIsRecordedOnAServer_data() { eachRunIsRecorded_data(); }
    void eachRunIsRecordedOnAServer() { eachRunIsRecorded(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<journal::Journal> journal_;
    QString where_; // the journal's file or server
    QString path() const { return dir_.filePath(QStringLiteral("journal.sqlite")); }
};

void RunJournalTest::initTestCase()
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Journal"));
    // A server's entries wait beside the default journal: the test's own folder.
    qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
}

void RunJournalTest::init()
{
    calculators::ResetRecords();
    QFile::remove(path());
    where_ = path();
    if (QTest::currentTestFunction() == QByteArrayLiteral("runsBeforeTheJournalOpensWaitForIt"))
        return;
    if (QTest::currentTestFunction() == QByteArrayLiteral("eachRunIsRecordedOnAServer")) {
        test_server::Server &server = test_server::Shared();
        if (!server.Skip().isEmpty())
            QSKIP(qPrintable(server.Skip()));
        QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
        const QString database = server.CreateDatabase(QStringLiteral("runs"));
        QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
        where_ = server.Url(database);
    }
    journal_ = std::make_unique<journal::Journal>(where_);
    calculators::SetRunJournal(journal_.get());
}

void RunJournalTest::cleanup()
{
    calculators::SetRunJournal(nullptr);
    journal_.reset();
    QFile::remove(path());
}

void RunJournalTest::eachRunIsRecorded_data()
{
    QTest::addColumn<QString>("calculator");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("captions"); // each input's caption, in field order
    QTest::addColumn<QString>("result");       // as the box shows it; empty without one
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("notices");
    QTest::addColumn<int>("budget");

    QTest::newRow("conductivity before")
        << "conductivity-before"
        << QStringList{"Edit1=9", "Button1", "Edit2=500", "Button3", "BitBtn1"}
        << QStringList{"pH = 9.000\r", "Ammonia\rin ppb =   500.0", "Sodium = 0", "Chloride =0"}
        << "4.1586"
        << "result"
        << "" << 0 << 0;
    QTest::newRow("conductivity after")
        << "conductivity-after"
        << QStringList{"Edit1=6", "Button1", "Edit4=100", "Button7", "BitBtn1"}
        << QStringList{"pH = 6.000\r", "Chloride\rin ppb =   100.0"} << "0.5672"
        << "result"
        << "" << 0 << 0;
    QTest::newRow("pH before") << "ph-before" << QStringList{"Edit4=100", "Button7", "BitBtn1"}
                               << QStringList{"Ammonia\rin ppb =   100.0"} << "8.66375"
                               << "result"
                               << "settled" << 0 << 0;
    QTest::newRow("pH after, one cut")
        << "ph-after" << QStringList{"Edit1=1", "Button1", "Edit4=1000", "Button7", "BitBtn1"}
        << QStringList{"K =\rin mkSm/cm =     1.0", "Chloride\rin ppb =  1000.0"} << "8.59340"
        << "result"
        << "settled" << 1 << 0;
    QTest::newRow("pH after, no fit")
        << "ph-after" << QStringList{"Edit1=0.05", "Button1", "BitBtn1"}
        << QStringList{"K =\rin mkSm/cm =     0.1", "Chloride =0"} << ""
        << "no-fit"
        << "" << 0 << 0;
    // A budget that ends on the iterate below zero: the cut is made, then the fault box.
    QTest::newRow("pH after, fault")
        << "ph-after" << QStringList{"Edit1=1", "Button1", "Edit4=1000", "Button7", "BitBtn1"}
        << QStringList{"K =\rin mkSm/cm =     1.0", "Chloride\rin ppb =  1000.0"} << ""
        << "fault"
        << "" << 1 << 22;
}

void RunJournalTest::eachRunIsRecorded()
{
    QFETCH(QString, calculator);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, captions);
    QFETCH(QString, result);
    QFETCH(QString, outcome);
    QFETCH(QString, stop);
    QFETCH(int, notices);
    QFETCH(int, budget);

    MessageLog log;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    {
        const auto window = OpenCalculator(calculator, budget);
        Act(*window, steps);
        QCOMPARE(window->findChild<QLineEdit *>("Edit6")->text(), result);
    }
    QVERIFY(journal_->Flush(10s));
    QCOMPARE(journal_->CommittedCount(), 1);

    journal::Reader reader(where_);
    const QList<qint64> ids = reader.Ids();
    QCOMPARE(ids.size(), 1);
    const std::optional<journal::Entry> entry = reader.Read(ids.first());
    QVERIFY2(entry, qPrintable(reader.Error()));
    QCOMPARE(entry->calculator, calculator);
    QCOMPARE(entry->outcome, outcome);
    QVERIFY(entry->instant >= before.addMSecs(-1) &&
            entry->instant <= QDateTime::currentDateTimeUtc());
    QCOMPARE(entry->resultText, result);
    QCOMPARE(entry->stop, stop);
    QCOMPARE(entry->chlorideNotices, notices);
    if (!captions.isEmpty()) {
        QStringList recorded;
        for (const journal::Input &input : entry->inputs)
            recorded << input.caption;
        QCOMPARE(recorded, captions);
    }
    if (outcome == "result") {
        // The full value, bit for bit as the record holds it.
        const core::extended value =
            calculator.startsWith("conductivity")
                ? (calculator == "conductivity-before"
                       ? calculators::ConductivityBeforeState.conductivity
                       : calculators::ConductivityAfterState.conductivity)
                : (calculator == "ph-before" ? calculators::PhBeforeState.pH
                                             : calculators::PhAfterState.pH);
        QVERIFY(entry->resultValue && std::memcmp(&*entry->resultValue, &value, 10) == 0);
        QCOMPARE(entry->unit, calculator.startsWith("conductivity") ? "µS/cm" : "pH");
    } else {
        QVERIFY(!entry->resultValue);
        QCOMPARE(entry->message, log.texts().last()); // as the operator read it
    }
    if (notices > 0)
        QVERIFY(entry->chlorideLeftPpb && *entry->chlorideLeftPpb == 100);
}

void RunJournalTest::runsBeforeTheJournalOpensWaitForIt()
{
    // As at start-up: Runs can come before the journal is there.
    {
        TConductivity_after window(nullptr);
        window.show();
        Act(window, {"Edit1=6", "Button1", "BitBtn1", "BitBtn1"});
    }
    journal_ = std::make_unique<journal::Journal>(path());
    calculators::SetRunJournal(journal_.get());
    QVERIFY(journal_->Flush(10s));
    QCOMPARE(journal::Reader(path()).Ids().size(), 2);

    // Recording turned off: nothing more is kept, and the calculator still computes.
    calculators::SetRunJournal(nullptr);
    TConductivity_after window(nullptr);
    window.show();
    Act(window, {"BitBtn1"});
    QCOMPARE(window.findChild<QLineEdit *>("Edit6")->text(), "0.3518");
    QVERIFY(journal_->Flush(10s));
    QCOMPARE(journal::Reader(path()).Ids().size(), 2);
}

QTEST_MAIN(RunJournalTest)
#include "run_journal_test.moc"
