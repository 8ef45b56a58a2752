/*
 * Fills a journal file with entries generated from a few sample entries. Generate checks the
 * request, opens the file once through detail::Store so that the layout and migrations exist, then
 * takes its own connection. Inside one BEGIN IMMEDIATE transaction a Generator copies the samples
 * into temp tables (Samples) and multiplies them into entry and entry_input with one INSERT…SELECT
 * each (Entries). Any failure rolls all of it back; Generate returns the error text, or an empty
 * string on success.
 */
#include "journal/generate.h"

#include "journal/bound_values.h"
#include "journal/extended_bytes.h"
#include "journal/file/schema.h"
#include "journal/file/store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace journal {

namespace {

using detail::Bytes;
using detail::Decimal;
using detail::Text;

// The trigger that lets inputs in only with the newest entry: bulk inputs arrive after all their
// entries, so it is set aside for the transaction and put back exactly as the file had it.
const QString kInputTrigger = QStringLiteral("entry_input_with_entry");

// Borrows the connection, which must outlive it, and keeps the text of the last failure for
// Generate to report.
class Generator
{
public:
    explicit Generator(QSqlDatabase &db) : db_(db) {}

    // On failure keeps SQLite's message in error_ and returns false, so that calls chain with &&.
    bool Exec(const QString &statement)
    {
        QSqlQuery query(db_);
        if (query.exec(statement))
            return true;
        error_ = query.lastError().text();
        return false;
    }

    bool Run(QSqlQuery &query)
    {
        if (query.exec())
            return true;
        error_ = query.lastError().text();
        return false;
    }

    // Copies the samples into temp tables shaped like entry and entry_input (WHERE 0 copies the
    // columns, no rows). Each sample's row gets k, its index, and its inputs use that index as
    // entry_id, so that Entries can join both by i % samples.
    bool Samples(std::span<const Entry> samples)
    {
        if (!Exec(QStringLiteral("CREATE TEMP TABLE sample AS SELECT * FROM entry WHERE 0")) ||
            !Exec(QStringLiteral("ALTER TABLE temp.sample ADD COLUMN k INTEGER")) ||
            !Exec(QStringLiteral(
                "CREATE TEMP TABLE sample_input AS SELECT * FROM entry_input WHERE 0")))
            return false;
        QSqlQuery entry(db_), input(db_);
        if (!entry.prepare(QStringLiteral(
                "INSERT INTO temp.sample (k, calculator, result_text, result_value, "
                "result_decimal, unit, chloride_notices, chloride_left, chloride_left_decimal, "
                "stop, steps, outcome, message, program_version, host, user_name) VALUES (?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) ||
            !input.prepare(QStringLiteral(
                "INSERT INTO temp.sample_input (entry_id, position, field, caption, value, "
                "value_decimal) VALUES (?, ?, ?, ?, ?, ?)"))) {
            error_ = entry.lastError().isValid() ? entry.lastError().text()
                                                 : input.lastError().text();
            return false;
        }
        for (qsizetype k = 0; k < qsizetype(samples.size()); ++k) {
            const Entry &e = samples[k];
            // Only an outcome of "result" keeps its result text; other outcomes bind a null
            // string.
            const bool result = e.outcome == u"result";
            const QVariant values[] = {
                k,
                e.calculator,
                result ? Text(e.resultText) : QVariant(QMetaType::fromType<QString>()),
                Bytes(e.resultValue),
                Decimal(e.resultValue),
                e.unit,
                e.chlorideNotices,
                Bytes(e.chlorideLeftPpb),
                Decimal(e.chlorideLeftPpb),
                Text(e.stop),
                e.steps,
                e.outcome,
                Text(e.message),
                Text(e.programVersion),
                Text(e.host),
                Text(e.user),
            };
            for (int i = 0; i < int(std::size(values)); ++i)
                entry.bindValue(i, values[i]);
            if (!Run(entry))
                return false;
            for (qsizetype position = 0; position < e.inputs.size(); ++position) {
                const Input &in = e.inputs[position];
                input.bindValue(0, k);
                input.bindValue(1, position);
                input.bindValue(2, in.field);
                input.bindValue(3, Text(in.caption));
                input.bindValue(4, ExtendedToBytes(in.value));
                input.bindValue(5, ExtendedDecimal(in.value));
                if (!Run(input))
                    return false;
            }
        }
        return true;
    }

    bool Entries(const Generation &g)
    {
        QSqlQuery trigger(db_);
        // The trigger's own CREATE statement is saved so that it can be put back unchanged; a
        // journal without it is refused.
        if (!trigger.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' "
                                         "AND name = '%1'")
                              .arg(kInputTrigger)) ||
            !trigger.next()) {
            error_ = QStringLiteral("the journal has no trigger %1").arg(kInputTrigger);
            return false;
        }
        const QString recreate = trigger.value(0).toString();
        // Ends the read, so that no statement is left active while the trigger is dropped.
        trigger.finish();

        // Numbers go in as bound values; only the fixed statement text is SQL.
        const QString numbers = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 WHERE :count > 0 UNION ALL "
            "SELECT i + 1 FROM n WHERE i + 1 < :count) ");
        // n counts i from 0 to count-1; with count 0 the anchor yields no row and nothing is
        // inserted. Row i gets id base+i+1, instant first+i*spacing ms, sample i % samples, and
        // the note 'generated <id>' when i+1 is a multiple of noteEvery. Example: base 40, count
        // 5, two samples, noteEvery 2 gives ids 41–45 from samples 0,1,0,1,0, noted on 42 and 44.
        QSqlQuery entries(db_), inputs(db_);
        if (!entries.prepare(numbers + QStringLiteral(
                "INSERT INTO entry (id, instant, calculator, result_text, result_value, "
                "result_decimal, unit, chloride_notices, chloride_left, chloride_left_decimal, "
                "stop, steps, outcome, message, program_version, note, uid, host, user_name) "
                "SELECT :base + i + 1, :first + i * :spacing, s.calculator, s.result_text, "
                "s.result_value, s.result_decimal, s.unit, s.chloride_notices, s.chloride_left, "
                "s.chloride_left_decimal, s.stop, s.steps, s.outcome, s.message, "
                "s.program_version, CASE WHEN (i + 1) % :every = 0 "
                "THEN 'generated ' || (:base + i + 1) ELSE '' END, " JOURNAL_RANDOM_UUID
                ", s.host, s.user_name "
                "FROM n JOIN temp.sample AS s ON s.k = i % :samples ORDER BY i")) ||
            !inputs.prepare(numbers + QStringLiteral(
                "INSERT INTO entry_input (entry_id, position, field, caption, value, "
                "value_decimal) SELECT :base + i + 1, s.position, s.field, s.caption, s.value, "
                "s.value_decimal FROM n JOIN temp.sample_input AS s ON s.entry_id = i % :samples "
                "ORDER BY i, s.position"))) {
            error_ = entries.lastError().isValid() ? entries.lastError().text()
                                                   : inputs.lastError().text();
            return false;
        }
        QSqlQuery last(db_);
        // New ids follow the largest one present (0 for an empty table); the IMMEDIATE transaction
        // keeps other writers from adding rows meanwhile.
        if (!last.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM entry")) || !last.next()) {
            error_ = last.lastError().text();
            return false;
        }
        const qint64 base = last.value(0).toLongLong();
        last.finish();
        for (QSqlQuery *q : {&entries, &inputs}) {
            q->bindValue(QStringLiteral(":count"), g.count);
            q->bindValue(QStringLiteral(":base"), base);
            q->bindValue(QStringLiteral(":samples"), qint64(g.samples.size()));
        }
        entries.bindValue(QStringLiteral(":first"), g.first.toMSecsSinceEpoch());
        entries.bindValue(QStringLiteral(":spacing"), g.spacingMs);
        entries.bindValue(QStringLiteral(":every"), g.noteEvery);
        // Entries go in before their inputs, and the saved SQL recreates the trigger afterwards;
        // if any step fails Generate rolls back, which in SQLite restores the dropped trigger as
        // well.
        return Exec(QStringLiteral("DROP TRIGGER %1").arg(kInputTrigger)) && Run(entries) &&
               Run(inputs) && Exec(recreate);
    }

    const QString &error() const { return error_; }

private:
    QSqlDatabase &db_;
    QString error_;
};

} // namespace

QString Generate(const QString &path, const Generation &generation)
{
    if (generation.samples.empty() || generation.count < 0 || generation.noteEvery < 1 ||
        !generation.first.isValid())
        return QStringLiteral("nothing to generate from");
    // Each sample is checked as an entry would be, on a copy stamped with the first instant.
    for (Entry sample : generation.samples) {
        sample.instant = generation.first;
        if (const QString wrong = CheckEntry(sample); !wrong.isEmpty())
            return wrong;
    }
    {
        // The layout, migrations and checks exactly as the program makes them.
        detail::Store store(path, std::chrono::seconds(5));
        // The Store is closed at the end of this block, before the second connection opens.
        if (const detail::OpenReport report = store.Open(); !report.usable)
            return report.problem;
    }
    // A name of its own per call, since Qt keeps connections by name and a name in use would be
    // replaced.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("journal-generate-%1").arg(serial++);
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        Generator generator(db);
        // BEGIN IMMEDIATE takes the write lock at once, waiting up to the 5000 ms busy timeout.
        const bool done = db.open() && generator.Exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                          generator.Samples(generation.samples) && generator.Entries(generation) &&
                          generator.Exec(QStringLiteral("COMMIT"));
        if (!done) {
            problem = db.isOpen() ? generator.error() : db.lastError().text();
            if (db.isOpen())
                generator.Exec(QStringLiteral("ROLLBACK"));
        }
        db.close();
    }
    // Only after db and the generator have left scope, so that no handle to the connection
    // remains.
    QSqlDatabase::removeDatabase(name);
    return problem;
}

} // namespace journal
