// The column table is the journal's layout: a file and a server, new or migrated from the first
// layout, hold exactly its columns with its types; the export's header is the one published; the
// queue's row keeps every member, each under a tag of its own.

#include "journal/columns.h"
#include "journal/file/schema.h"
#include "journal/location.h"
#include "journal/server/schema.h"
#include "journal/server/store.h"
#include "test_server.h"

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace journal;

namespace {

// "name type" of each column the table gives `table` in `dialect`, sorted.
QStringList Expected(Table table, Dialect dialect)
{
    QStringList columns;
    for (const Column *column : ColumnsOf(table)) {
        const char *type = dialect == Dialect::File ? column->fileType : column->serverType;
        if (type)
            columns << QStringLiteral("%1 %2").arg(QLatin1StringView(column->name),
                                                   QLatin1StringView(type));
    }
    columns.sort();
    return columns;
}

QStringList Rows(QSqlQuery &query)
{
    QStringList rows;
    while (query.next())
        rows << query.value(0).toString();
    rows.sort();
    return rows;
}

} // namespace

class ColumnsTest : public QObject
{
    Q_OBJECT

private slots:
    void fileLayoutIsTheTable_data();
    void fileLayoutIsTheTable();
    void serverLayoutIsTheTable();
    void csvHeaderAsPublished();
    void csvRowHasTheHeadersPlaces();
    void queueTagsNameOneFieldEach();
    void queueKeepsEveryStoredMember();
};

void ColumnsTest::fileLayoutIsTheTable_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Table>("table");
    QTest::newRow("new file, entry") << QString() << Table::Entry;
    QTest::newRow("new file, entry_input") << QString() << Table::Input;
    const QString v1 = QStringLiteral(JOURNAL_FIXTURES "/journal-v1.sqlite");
    QTest::newRow("layout 1 migrated, entry") << v1 << Table::Entry;
    QTest::newRow("layout 1 migrated, entry_input") << v1 << Table::Input;
}

void ColumnsTest::fileLayoutIsTheTable()
{
    QFETCH(QString, fixture);
    QFETCH(Table, table);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    if (!fixture.isEmpty())
        QVERIFY(QFile::copy(fixture, path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "layout");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlError error;
        QVERIFY2(detail::Migrate(db, error), qPrintable(error.text()));
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT name || ' ' || type FROM pragma_table_info('%1')")
                               .arg(TableName(table))));
        QCOMPARE(Rows(query), Expected(table, Dialect::File));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("layout"));
}

void ColumnsTest::serverLayoutIsTheTable()
{
    test_server::Server &server = test_server::Shared();
    if (!server.Skip().isEmpty())
        QSKIP(qPrintable(server.Skip()));
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    const QString database = server.CreateDatabase(QStringLiteral("columns"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    const std::optional<Location> location = ParseLocation(server.Url(database));
    QVERIFY(location && location->server);
    {
        QSqlDatabase db = detail::AddServerDatabase(*location->server, QStringLiteral("layout"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlError error;
        QVERIFY2(detail::MigrateServer(db, error), qPrintable(error.text()));
        for (const Table table : {Table::Entry, Table::Input}) {
            QSqlQuery query(db);
            QVERIFY(query.prepare(QStringLiteral(
                "SELECT column_name || ' ' || data_type FROM information_schema.columns "
                "WHERE table_schema = current_schema() AND table_name = :table")));
            query.bindValue(QStringLiteral(":table"), TableName(table));
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
            QCOMPARE(Rows(query), Expected(table, Dialect::Server));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("layout"));
}

// Scripts read the export by these headings: they only ever grow at the end.
void ColumnsTest::csvHeaderAsPublished()
{
    const QStringList published = {
        "id",
        "time",
        "time_utc",
        "calculator",
        "ph",
        "ph_caption",
        "ammonia",
        "ammonia_caption",
        "sodium",
        "sodium_caption",
        "chloride",
        "chloride_caption",
        "k",
        "k_caption",
        "result",
        "result_exact",
        "unit",
        "notices",
        "chloride_left",
        "stop",
        "steps",
        "outcome",
        "message",
        "note",
        "program_version",
        "uid",
        "host",
        "user",
        "point",
        "point_name",
        "level",
        "limits_version",
        "recorded_by",
        "received_at",
        "signatures",
    };
    QCOMPARE(CsvHeader(), published);
}

// The row writer walks CsvRowLayout while the header walks the table: the two must meet each
// heading at the same place, the instant's two and the inputs' among them.
void ColumnsTest::csvRowHasTheHeadersPlaces()
{
    const CsvRow &row = CsvRowLayout();
    QStringList headings;
    for (qsizetype place = 0; place <= row.columns.size(); ++place) {
        if (place == row.inputs) {
            for (const QString &field : InputFields())
                headings << field << field + QStringLiteral("_caption");
        }
        if (place == row.columns.size())
            break;
        headings << QString::fromLatin1(row.columns[place]->csv);
        if (place == row.instant)
            headings << headings.last() + QStringLiteral("_utc");
    }
    QCOMPARE(headings, CsvHeader());
    // One selected column per place: counted by a file's answer, since a term may hold commas.
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "select");
        db.setDatabaseName(dir.filePath(QStringLiteral("journal.sqlite")));
        QVERIFY(db.open());
        QSqlError error;
        QVERIFY2(detail::Migrate(db, error), qPrintable(error.text()));
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("SELECT %1 FROM entry AS e")
                                .arg(CsvSelectList(Dialect::File, QStringLiteral("e")))),
                 qPrintable(query.lastError().text()));
        QCOMPARE(query.record().count(), row.columns.size());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("select"));
}

// A queued row written by one program is read by another: each tag stands for one field.
void ColumnsTest::queueTagsNameOneFieldEach()
{
    for (const Table table : {Table::Entry, Table::Input}) {
        QSet<quint16> tags;
        for (const Column *column : ColumnsOf(table)) {
            if (column->queueTag == 0)
                continue;
            QVERIFY2(!tags.contains(column->queueTag), column->name);
            tags.insert(column->queueTag);
        }
    }
}

// An entry waits in the queue as its row: a member without a tag would be lost on the way. The
// judgement and the attribution are the store's to make when it writes: one carried in the queue
// would be taken as given.
void ColumnsTest::queueKeepsEveryStoredMember()
{
    for (const Column &column : Columns()) {
        const bool member = !std::holds_alternative<std::monostate>(column.member);
        if (FilledByStore(column))
            QVERIFY2(column.queueTag == 0, column.name);
        else if (member && column.kind != Kind::Decimal)
            QVERIFY2(column.queueTag != 0, column.name);
    }
}

QTEST_GUILESS_MAIN(ColumnsTest)
#include "columns_test.moc"
