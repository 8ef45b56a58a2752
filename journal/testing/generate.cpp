/*
 * Appends many entries to a journal file in one SQLite transaction by copying sample entries with
 * INSERT … SELECT statements rather than recording them one by one. Generate checks the request
 * and each sample, lets detail::Store create or migrate the file, then opens its own uniquely
 * named connection and takes the write lock with BEGIN IMMEDIATE. Generator then runs its steps in
 * order on that connection: Samples writes the samples into temporary tables, and Entries numbers
 * the new rows with a recursive CTE and copies sample i % samples into each one. While the bulk
 * inserts run, the input trigger is dropped and then rebuilt from its stored SQL. The first
 * failing step's error text is returned, and the transaction is rolled back.
 */
#include "journal/testing/generate.h"

#include "journal/columns.h"
#include "journal/file/schema.h"
#include "journal/file/store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>

namespace journal {

namespace {

// The trigger that lets inputs in only with the newest entry: bulk inputs arrive after all their
// entries, so it is set aside for the transaction and put back exactly as the file had it.
const QString kInputTrigger = QStringLiteral("entry_input_with_entry");

// The columns the generator makes for entry number i (from 0) after the journal's last id :base;
// every other column is the sample's.
struct Made
{
    // Matched by qstrcmp against Column::name in Copies, so it must be spelled exactly as in the
    // column table.
    const char *column;
    const char *expression;
};
// Worked example with :base 10: i = 0 gives id 11, and with :every 1000, i = 999 gives id 1010 and
// the note "generated 1010". Every other number gets an empty note.
constexpr Made kMade[] = {
    {"id", ":base + i + 1"},
    {"instant", ":first + i * :spacing"},
    {"note", "CASE WHEN (i + 1) % :every = 0 THEN 'generated ' || (:base + i + 1) ELSE '' END"},
    {"uid", JOURNAL_RANDOM_UUID},
};
// The same formula as the entry's id, so entry i's inputs point at entry i's new id.
constexpr Made kInputMade[] = {
    {"entry_id", ":base + i + 1"},
};

// "INSERT INTO <table> (every column) SELECT <made or the sample's s.column>".
QString Copies(Table table, std::span<const Made> made)
{
    QStringList names, values;
    for (const Column *column : ColumnsOf(table)) {
        // Columns of these kinds appear in neither list, so the INSERT supplies no value for them.
        if (column->kind == Kind::Derived || column->kind == Kind::Lookup ||
            column->kind == Kind::Signed)
            continue;
        // A linear search, because the made lists hold only a handful of columns.
        const auto own = std::find_if(made.begin(), made.end(), [column](const Made &m) {
            return qstrcmp(m.column, column->name) == 0;
        });
        names << QLatin1StringView(column->name);
        values << (own != made.end() ? QString::fromLatin1(own->expression)
                                     : QStringLiteral("s.") + QLatin1StringView(column->name));
    }
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3")
        .arg(TableName(table), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

// Holds a reference to the caller's open connection, so that connection must outlive it. error_
// keeps the text of the last step that failed.
class Generator
{
public:
    explicit Generator(QSqlDatabase &db) : db_(db) {}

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

    // The samples as rows of temp.sample (rowid k + 1 for sample k) and temp.sample_input
    // (entry_id k), bound as the writer binds an entry.
    bool Samples(std::span<const Entry> samples)
    {
        // "WHERE 0" copies the column layout and no rows. The temp tables belong to this
        // connection and disappear with it.
        if (!Exec(QStringLiteral("CREATE TEMP TABLE sample AS SELECT * FROM entry WHERE 0")) ||
            !Exec(QStringLiteral(
                "CREATE TEMP TABLE sample_input AS SELECT * FROM entry_input WHERE 0")))
            return false;
        QSqlQuery entry(db_), input(db_);
        if (!entry.prepare(InsertSql(Table::Entry, QStringLiteral("temp.sample"))) ||
            !input.prepare(InsertSql(Table::Input, QStringLiteral("temp.sample_input")))) {
            // Reports the prepare that failed: the entry statement's error if it has one,
            // otherwise the input statement's.
            error_ =
                entry.lastError().isValid() ? entry.lastError().text() : input.lastError().text();
            return false;
        }
        for (qsizetype k = 0; k < qsizetype(samples.size()); ++k) {
            const Entry &e = samples[k];
            BindEntry(entry, e);
            if (!Run(entry))
                return false;
            for (qsizetype position = 0; position < e.inputs.size(); ++position) {
                // The sample's index k is bound as the entry id, and the Entries join uses that id
                // to find the inputs.
                BindInput(input, k, position, e.inputs[position]);
                if (!Run(input))
                    return false;
            }
        }
        return true;
    }

    bool Entries(const Generation &g)
    {
        QSqlQuery trigger(db_);
        // The trigger's CREATE text is read before anything is dropped, because Exec(recreate)
        // needs it to restore the trigger. If the trigger is missing, the generation stops.
        if (!trigger.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' "
                                         "AND name = '%1'")
                              .arg(kInputTrigger)) ||
            !trigger.next()) {
            error_ = QStringLiteral("the journal has no trigger %1").arg(kInputTrigger);
            return false;
        }
        const QString recreate = trigger.value(0).toString();
        // Ends the read on sqlite_master so no statement is still active when DROP TRIGGER runs.
        trigger.finish();

        // Numbers go in as bound values; only the fixed statement text is SQL.
        const QString numbers =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 WHERE :count > 0 UNION ALL "
                           "SELECT i + 1 FROM n WHERE i + 1 < :count) ");
        QSqlQuery entries(db_), inputs(db_);
        // Worked example with 2 samples and :count 5: i runs 0 to 4 and joins rowids 1, 2, 1, 2,
        // 1. Inputs join entry_id i % 2 and are ordered by position. With :count 0 the CTE is
        // empty and nothing is inserted.
        if (!entries.prepare(numbers + Copies(Table::Entry, kMade) +
                             QStringLiteral(" FROM n JOIN temp.sample AS s "
                                            "ON s.rowid = i % :samples + 1 ORDER BY i")) ||
            !inputs.prepare(numbers + Copies(Table::Input, kInputMade) +
                            QStringLiteral(" FROM n JOIN temp.sample_input AS s "
                                           "ON s.entry_id = i % :samples ORDER BY i, "
                                           "s.position"))) {
            error_ = entries.lastError().isValid() ? entries.lastError().text()
                                                   : inputs.lastError().text();
            return false;
        }
        QSqlQuery last(db_);
        // For an empty journal, coalesce turns the missing max into 0. The value is read inside
        // the immediate transaction, so no other writer can take these ids first.
        if (!last.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM entry")) || !last.next()) {
            error_ = last.lastError().text();
            return false;
        }
        const qint64 base = last.value(0).toLongLong();
        last.finish();
        // Both statements get the same :count, :base and :samples, so each input's entry_id
        // matches its entry's new id.
        for (QSqlQuery *q : {&entries, &inputs}) {
            q->bindValue(QStringLiteral(":count"), g.count);
            q->bindValue(QStringLiteral(":base"), base);
            q->bindValue(QStringLiteral(":samples"), qint64(g.samples.size()));
        }
        // Worked example with spacing 60000: entry i's instant is first + 60000·i milliseconds.
        entries.bindValue(QStringLiteral(":first"), g.first.toMSecsSinceEpoch());
        entries.bindValue(QStringLiteral(":spacing"), g.spacingMs);
        entries.bindValue(QStringLiteral(":every"), g.noteEvery);
        // Execution stops at the first failure. Even if the trigger was already dropped by then,
        // the caller's ROLLBACK brings it back, because SQLite DDL is part of the transaction.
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
    // noteEvery must be at least 1 because the note expression takes a number modulo it.
    if (generation.samples.empty() || generation.count < 0 || generation.noteEvery < 1 ||
        !generation.first.isValid())
        return QStringLiteral("nothing to generate from");
    // Each sample is copied by value and given the first instant, so CheckEntry never judges the
    // sample's own instant, which is ignored anyway.
    for (Entry sample : generation.samples) {
        sample.instant = generation.first;
        if (const QString wrong = CheckEntry(sample); !wrong.isEmpty())
            return wrong;
    }
    {
        // The layout, migrations and checks exactly as the program makes them.
        detail::Store store(path, std::chrono::seconds(5));
        if (const detail::OpenReport report = store.Open(); !report.usable)
            return report.problem;
    }
    // The counter makes each connection name unique in QSqlDatabase's registry, even when calls
    // repeat or run on several threads.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("journal-generate-%1").arg(serial++);
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        Generator generator(db);
        // BEGIN IMMEDIATE takes the write lock before the max(id) read. The busy timeout lets it
        // wait up to 5 s for another writer.
        const bool done = db.open() && generator.Exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                          generator.Samples(generation.samples) && generator.Entries(generation) &&
                          generator.Exec(QStringLiteral("COMMIT"));
        if (!done) {
            // If the open itself failed, the generator has no error, so the driver's error is used
            // instead. Otherwise ROLLBACK undoes every step taken since BEGIN.
            problem = db.isOpen() ? generator.error() : db.lastError().text();
            if (db.isOpen())
                generator.Exec(QStringLiteral("ROLLBACK"));
        }
        // The connection is closed and the handle leaves scope before removeDatabase runs, so no
        // copy of it is still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return problem;
}

} // namespace journal
