/*
 * Checks journal::Generate, which writes entries built by cycling through sample entries into a
 * journal file, by reading the file back afterwards. Each test generates into a fresh temporary
 * directory and expects an empty error string. The first test reads back entry contents and ids
 * through journal::Reader. The second checks the schema and integrity through a raw SQL
 * connection. The third checks counts and the last instant at a million entries.
 */
#include "journal/reader.h"
#include "journal/testing/generate.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

using namespace journal_test;

class GenerateTest : public QObject
{
    Q_OBJECT

private slots:
    void entriesAreTheirSamples();
    void theFileKeepsItsRules();
    void aMillionEntries();
};

namespace {

// The fixed start instant; the second run in the first test starts a day later, so its entries
// come after the first run's.
const QDateTime kFirst = Utc(2026, 1, 1, 0, 0, 0, 0);

} // namespace

// Ten entries from six samples: each read back bit for bit as its sample, at its own instant,
// after an entry recorded before, the 5th with its note.
void GenerateTest::entriesAreTheirSamples()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const QList<journal::Entry> samples = Samples();
    // One entry first fills id 1, so the next run's ten entries take ids 2 to 11, which shows that
    // generation adds to an existing file.
    QCOMPARE(journal::Generate(path, {.samples = samples, .count = 1, .first = kFirst}), QString());
    QCOMPARE(journal::Generate(path, {.samples = samples,
                                      .count = 10,
                                      .first = kFirst.addDays(1),
                                      .spacingMs = 1500,
                                      .noteEvery = 5}),
             QString());

    journal::Reader reader(path);
    QCOMPARE(reader.Ids(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    for (qint64 i = 0; i < 10; ++i) {
        // Samples repeat in a cycle: with six samples, entry i = 7 is a copy of samples[1].
        journal::Entry want = samples[i % samples.size()];
        // Instants are spacingMs apart from the run's first instant; for example, i = 3 lands 4500
        // ms after the second day begins.
        want.instant = kFirst.addDays(1).addMSecs(i * 1500);
        // With noteEvery = 5, only i = 4 and i = 9 carry a note, and it names their ids:
        // "generated 6" and "generated 11".
        want.note = (i + 1) % 5 == 0 ? QStringLiteral("generated %1").arg(i + 2) : QString();
        // The id is i + 2 because id 1 belongs to the entry from the first run.
        const std::optional<journal::Entry> got = reader.Read(i + 2);
        QVERIFY(got);
        QVERIFY2(Differences(*got, want).isEmpty(), qPrintable(Differences(*got, want)));
    }
}

// What the program's own writes meet still holds after a generation: the input trigger is back
// as it was, entries refuse change, and the file is whole.
void GenerateTest::theFileKeepsItsRules()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // A count of 0 makes the file and its schema with no entries, so the schema can be captured
    // before any generation has written to it.
    QCOMPARE(journal::Generate(path, {.samples = Samples(), .count = 0, .first = kFirst}),
             QString());
    // Joins every schema object's SQL in name order, so an added, dropped or altered table, index
    // or trigger changes the string.
    const QString schema = QStringLiteral("SELECT group_concat(sql, ';') FROM (SELECT sql FROM "
                                          "sqlite_master ORDER BY name)");
    QString before;
    {
        RawConnection raw(path);
        before = raw.Value(schema).toString();
        // The trigger must exist before generation, so the equality checked afterwards shows it is
        // back as it was.
        QVERIFY(before.contains(QStringLiteral("entry_input_with_entry")));
    }
    QCOMPARE(journal::Generate(path, {.samples = Samples(), .count = 100, .first = kFirst}),
             QString());
    RawConnection raw(path);
    QCOMPARE(raw.Value(schema).toString(), before);
    QCOMPARE(raw.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // Adding an input to the existing entry 3 and deleting entry 7 are both expected to be refused
    // by the file's rules. The count of 100 that follows confirms that no entry was removed.
    QVERIFY(raw.Exec(QStringLiteral("INSERT INTO entry_input SELECT 3, 9, field, caption, value, "
                                    "value_decimal FROM entry_input WHERE entry_id = 1 LIMIT 1"))
                .isValid());
    QVERIFY(raw.Exec(QStringLiteral("DELETE FROM entry WHERE id = 7")).isValid());
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM entry")).toLongLong(), 100);
}

// The size the window's and the export's figures are taken at.
void GenerateTest::aMillionEntries()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(journal::Generate(path, {.samples = Samples(),
                                      .count = 1'000'000,
                                      .first = kFirst,
                                      .spacingMs = 30'000}),
             QString());
    journal::Reader reader(path);
    QCOMPARE(reader.Count(), 1'000'000);
    // No noteEvery is given here, yet exactly one entry in a thousand is expected to carry a
    // "generated" note.
    QCOMPARE(reader.Count({.calculator = {}, .from = {}, .to = {}, .noteText = QStringLiteral("generated")}),
             1000);
    QCOMPARE(reader.Count({.calculator = QStringLiteral("ph-after"), .from = {}, .to = {}, .noteText = {}}),
             333'333);
    RawConnection raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM entry_input")).toLongLong(),
             2'000'001);
    // The latest instant is kFirst plus (count − 1) × spacing, stored as milliseconds since the
    // epoch: 999,999 × 30,000 ms for the millionth entry.
    QCOMPARE(raw.Value(QStringLiteral("SELECT max(instant) FROM entry")).toLongLong(),
             kFirst.toMSecsSinceEpoch() + 999'999LL * 30'000);
}

QTEST_GUILESS_MAIN(GenerateTest)
#include "generate_test.moc"
