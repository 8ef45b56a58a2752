// The plant's norms kept in the journal, a file and a server alike: points and versions of limits
// changed through NormsEditor, every entry judged by its store with the version in force at its
// instant, the judgement read back and exported, and the rules held by the database itself.

#include "journal/copy.h"
#include "journal/journal.h"
#include "journal/file/store.h"
#include "journal/location.h"
#include "journal/norms_editor.h"
#include "journal/server/store.h"
#include "journal/stores.h"
#include "journal/tests/test_support.h"
#include "journal/tests/without_attribution.h"
#include "test_server.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace journal;
using namespace journal::detail;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<WriteStore> WriteSideOf(const QString &where)
{
    if (IsServerAddress(where))
        return std::make_unique<ServerStore>(*ParseLocation(where)->server);
    return std::make_unique<Store>(where, 2s);
}

// A pH-before Run showing 9.123 with 0.333 ppb of ammonia, at `point`.
Entry PhRun(const QString &point, const QDateTime &instant, int serial)
{
    Entry entry = Samples()[2];
    entry.point = point;
    entry.instant = instant;
    entry.uid = QStringLiteral("00000000-0000-4000-8000-%1").arg(serial, 12, 10, QChar('0'));
    entry.host = QStringLiteral("lab-pc");
    entry.user = QStringLiteral("anna");
    return entry;
}

LimitSet Set(const QString &quantity, std::array<QString, LimitCount> limits,
             const QString &point = QStringLiteral("B2D"))
{
    return {point, quantity, std::move(limits), QStringLiteral("plant norm")};
}

// Waits until this computer's clock has passed `instant`, so that what comes next is later.
bool ClockPassed(const QDateTime &instant)
{
    for (int i = 0; i < 100000 && QDateTime::currentDateTimeUtc() <= instant; ++i)
        QThread::yieldCurrentThread();
    return QDateTime::currentDateTimeUtc() > instant;
}

// Writes `entries` in one batch; their ids.
QList<qint64> Write(WriteStore &writer, const QList<Entry> &entries)
{
    QList<const Entry *> batch;
    for (const Entry &entry : entries)
        batch << &entry;
    QList<qint64> ids;
    QString problem;
    if (writer.WriteBatch(batch, ids, problem) != Outcome::Done)
        qWarning("%s", qPrintable(problem));
    return ids;
}

QList<qint64> Write(const QString &where, const QList<Entry> &entries)
{
    return Write(*WriteSideOf(where), entries);
}

struct Judged
{
    int level, resultLevel, ammoniaLevel;
    qint64 version;
};

Judged JudgementOf(const Reader &reader, qint64 id)
{
    const std::optional<Entry> entry = reader.Read(id);
    if (!entry)
        return {-9, -9, -9, -9};
    return {entry->level, entry->resultLevel, entry->inputs.value(0).level, entry->limitsVersion};
}

// A connection of the test's own, as a console would make: no program's rules but the journal's.
class Console
{
public:
    explicit Console(const QString &where)
    {
        if (IsServerAddress(where)) {
            db_ = AddServerDatabase(*ParseLocation(where)->server, name_);
        } else {
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
            db_.setDatabaseName(where);
        }
        db_.open();
    }
    ~Console()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    bool Exec(const QString &statement, QString *error = nullptr)
    {
        QSqlQuery query(db_);
        const bool done = query.exec(statement);
        if (error)
            *error = query.lastError().databaseText();
        return done;
    }
    QString Value(const QString &statement)
    {
        QSqlQuery query(db_);
        return query.exec(statement) && query.next() ? query.value(0).toString() : QString();
    }

private:
    QString name_ = QStringLiteral("console-%1").arg(quintptr(this));
    QSqlDatabase db_;
};

} // namespace

class NormsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void judgedByTheVersionInForce_data();
    void judgedByTheVersionInForce();
    void editorRules_data();
    void editorRules();
    void databaseRules_data();
    void databaseRules();
    void unreachableJournalFails();
    void copyJudgedByTheTarget();
    void exportsTheJudgementAlike();
    void journalTellsTheNorms_data();
    void journalTellsTheNorms();

private:
    void AddStores();

    QTemporaryDir home_;
    test_server::Server *server_ = nullptr;
};

void NormsStoreTest::initTestCase()
{
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toLocal8Bit());
    test_server::Server &server = test_server::Shared();
    if (server.Skip().isEmpty()) {
        QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
        server_ = &server;
    } else {
        qWarning("%s: the server's rows are left out", qPrintable(server.Skip()));
    }
}

void NormsStoreTest::AddStores()
{
    QTest::addColumn<QString>("where");
    static int serial = 0;
    ++serial;
    QTest::newRow("file") << home_.filePath(QStringLiteral("journal-%1.sqlite").arg(serial));
    if (server_) {
        const QString database = server_->CreateDatabase(QStringLiteral("norms"));
        QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
        QTest::newRow("server") << server_->Url(database);
    }
}

void NormsStoreTest::judgedByTheVersionInForce_data()
{
    AddStores();
}

// Entries before the first version are not judged; each later one by the version in force at
// its instant, whenever it is written; an entry keeps its judgement after the limits change.
void NormsStoreTest::judgedByTheVersionInForce()
{
    QFETCH(QString, where);
    NormsEditor editor(where);
    QCOMPARE(editor.AddPoint(QStringLiteral("B2D"), QStringLiteral("Boiler 2 drum")),
             NormsEditor::Result::Done);
    qint64 first = 0;
    // 9.123 is below 9.2 (level 1) but not 9.0; 0.333 ppb of ammonia above 0.3 (level 1).
    QCOMPARE(editor.SaveLimits({},
                               {Set(QStringLiteral("ph-before"), {"9.2", "", "9.0", "", "", ""}),
                                Set(QStringLiteral("ammonia"), {"", "0.3", "", "", "", ""})},
                               &first),
             NormsEditor::Result::Done);
    QCOMPARE(first, 1);
    const std::optional<Norms> one = editor.Read();
    QVERIFY2(one, qPrintable(editor.Error()));
    const QDateTime v1 = one->versions.value(0).madeAt;
    QVERIFY(v1.isValid());

    // One writer throughout, as a Journal's: what it read before the change is not what it judges by
    // after.
    const std::unique_ptr<WriteStore> writer = WriteSideOf(where);
    const QList<qint64> early =
        Write(*writer, {PhRun(QStringLiteral("B2D"), v1.addSecs(-3600), 1),
                      PhRun(QStringLiteral("B2D"), v1, 2), PhRun({}, v1, 3)});
    QCOMPARE(early.size(), 3);

    QVERIFY(ClockPassed(v1));
    qint64 second = 0;
    // 9.123 is normal now; the ammonia's limits end.
    QCOMPARE(editor.SaveLimits({},
                               {Set(QStringLiteral("ph-before"), {"9.0", "", "8.8", "", "", ""}),
                                Set(QStringLiteral("ammonia"), {"", "", "", "", "", ""})},
                               &second),
             NormsEditor::Result::Done);
    QCOMPARE(second, 2);
    const std::optional<Norms> two = editor.Read();
    QVERIFY2(two, qPrintable(editor.Error()));
    const QDateTime v2 = two->versions.value(1).madeAt;
    QVERIFY(v2 > v1);

    // Written after the change, one of them before it: the version of each instant judges.
    const QList<qint64> late = Write(*writer, {PhRun(QStringLiteral("B2D"), v2.addMSecs(-1), 4),
                                             PhRun(QStringLiteral("B2D"), v2.addSecs(60), 5)});
    QCOMPARE(late.size(), 2);

    Reader reader(where);
    QVERIFY2(reader.Error().isEmpty(), qPrintable(reader.Error()));
    const auto check = [&](qint64 id, Judged want) {
        const Judged got = JudgementOf(reader, id);
        QVERIFY2(reader.Error().isEmpty(), qPrintable(reader.Error()));
        QCOMPARE(got.level, want.level);
        QCOMPARE(got.resultLevel, want.resultLevel);
        QCOMPARE(got.ammoniaLevel, want.ammoniaLevel);
        QCOMPARE(got.version, want.version);
    };
    check(early[0], {kNotJudged, kNotJudged, kNotJudged, 0}); // before any limits
    check(early[1], {1, 1, 1, 1});                            // kept after the change
    check(early[2], {kNotJudged, kNotJudged, kNotJudged, 0}); // no point
    check(late[0], {1, 1, 1, 1});
    check(late[1], {0, 0, kNotJudged, 2});

    const std::optional<Norms> read = reader.ReadNorms();
    QVERIFY2(read, qPrintable(reader.Error()));
    QVERIFY(SameNorms(*read, *two));
    QCOMPARE(read->points.value(0).name, QStringLiteral("Boiler 2 drum"));
    QCOMPARE(read->versions.value(1).sets.size(), 2);
    QVERIFY(!read->SetIn(2, u"B2D", u"ammonia"));
}

void NormsStoreTest::editorRules_data()
{
    AddStores();
}

// What the journal's rules refuse changes nothing; a save that changes nothing makes no version.
void NormsStoreTest::editorRules()
{
    QFETCH(QString, where);
    using R = NormsEditor::Result;
    NormsEditor editor(where);
    const SamplingPoint economiser{QStringLiteral("ECO"), QStringLiteral("Economiser inlet")};
    const LimitSet ph = Set(QStringLiteral("ph-after"), {"9.2", "9.6", "", "", "", ""},
                            QStringLiteral("ECO"));
    qint64 version = -1;
    QCOMPARE(editor.SaveLimits({economiser}, {ph}, &version), R::Done);
    QCOMPARE(version, 1);

    struct Case
    {
        const char *name;
        std::function<R()> change;
    };
    const Case refused[] = {
        {"a code taken", [&] { return editor.AddPoint(QStringLiteral("ECO"), QStringLiteral("x")); }},
        {"a bad code", [&] { return editor.AddPoint(QStringLiteral("E C"), QStringLiteral("x")); }},
        {"retiring an unknown point", [&] { return editor.RetirePoint(QStringLiteral("NONE")); }},
        {"limits of an unknown point",
         [&] {
             return editor.SaveLimits({}, {Set(QStringLiteral("ph"), {"9", "", "", "", "", ""},
                                               QStringLiteral("NONE"))});
         }},
        {"limits not nested",
         [&] {
             return editor.SaveLimits(
                 {}, {Set(QStringLiteral("ph-after"), {"9.6", "9.2", "", "", "", ""},
                          QStringLiteral("ECO"))});
         }},
        {"a level-2 limit inside level 1",
         [&] {
             return editor.SaveLimits(
                 {}, {Set(QStringLiteral("ph-after"), {"9.2", "9.6", "9.3", "", "", ""},
                          QStringLiteral("ECO"))});
         }},
    };
    for (const Case &c : refused) {
        QCOMPARE(c.change(), R::Refused);
        QVERIFY2(!editor.Error().isEmpty(), c.name);
    }
    // Nothing of them was kept: still one point and one version.
    std::optional<Norms> norms = editor.Read();
    QVERIFY2(norms, qPrintable(editor.Error()));
    QCOMPARE(norms->points.size(), 1);
    QCOMPARE(norms->Latest(), 1);

    // The same limits again (another reason): nothing differs, no version.
    LimitSet same = ph;
    same.reason = QStringLiteral("checked again");
    QCOMPARE(editor.SaveLimits({economiser}, {same}, &version), R::Done);
    QCOMPARE(version, 0);
    QCOMPARE(editor.Read()->Latest(), 1);

    QCOMPARE(editor.RetirePoint(QStringLiteral("ECO")), R::Done);
    QCOMPARE(editor.RetirePoint(QStringLiteral("ECO")), R::Refused);
    QCOMPARE(editor.SaveLimits({}, {Set(QStringLiteral("ph-after"), {"9", "", "", "", "", ""},
                                        QStringLiteral("ECO"))}),
             R::Refused);
    norms = editor.Read();
    QVERIFY(norms && norms->points.value(0).Retired());
    QVERIFY(!norms->points.value(0).retiredBy.isEmpty());
    QCOMPARE(norms->Latest(), 1);
}

void NormsStoreTest::databaseRules_data()
{
    AddStores();
}

// The rules hold for a console too: no deletion, no change but a point retired once.
void NormsStoreTest::databaseRules()
{
    QFETCH(QString, where);
    const bool server = IsServerAddress(where);
    NormsEditor editor(where);
    QCOMPARE(editor.SaveLimits({{QStringLiteral("B1"), QStringLiteral("Boiler 1")},
                                {QStringLiteral("B2"), QStringLiteral("Boiler 2")}},
                               {Set(QStringLiteral("k"), {"", "5", "", "", "", ""},
                                    QStringLiteral("B1"))}),
             NormsEditor::Result::Done);
    QCOMPARE(editor.RetirePoint(QStringLiteral("B2")), NormsEditor::Result::Done);
    const QStringList broken = {
        "DELETE FROM sampling_point WHERE code = 'B1'",
        "UPDATE sampling_point SET name = 'x' WHERE code = 'B1'",
        "UPDATE sampling_point SET retired = 5, retired_by = 'x' WHERE code = 'B2'",
        "UPDATE sampling_point SET retired = NULL, retired_by = NULL WHERE code = 'B2'",
        "UPDATE limits_version SET made_by = 'x'",
        "DELETE FROM limits_version",
        "UPDATE limit_set SET level1_high = '50'",
        "DELETE FROM limit_set",
        "INSERT INTO limit_set (version, point, quantity, reason) VALUES (1, 'B1', 'ph', 'x')",
        server ? "TRUNCATE limit_set, limits_version, sampling_point CASCADE"
               : "INSERT OR REPLACE INTO sampling_point (code, name, added, added_by, host) "
                 "VALUES ('B1', 'x', 0, 'x', 'x')",
    };
    Console console(where);
    const Norms before = *editor.Read();
    for (const QString &statement : broken)
        QVERIFY2(!console.Exec(statement), qPrintable(statement));
    QVERIFY(SameNorms(*editor.Read(), before));

    if (server) {
        // Who and when are the server's, whatever a client sends.
        QVERIFY(console.Exec(QStringLiteral(
            "INSERT INTO sampling_point (code, name, added, added_by, host) "
            "VALUES ('B3', 'Boiler 3', 0, 'someone else', 'pc')")));
        QCOMPARE(console.Value(QStringLiteral("SELECT added_by FROM sampling_point "
                                              "WHERE code = 'B3'")),
                 console.Value(QStringLiteral("SELECT session_user")));
        QVERIFY(console.Value(QStringLiteral("SELECT added FROM sampling_point "
                                             "WHERE code = 'B3'"))
                    .toLongLong() > 0);
    } else {
        // A retirement once is the only change, also from a console.
        QVERIFY(console.Exec(QStringLiteral(
            "UPDATE sampling_point SET retired = 5, retired_by = 'x' WHERE code = 'B1'")));
    }
}

// A journal that cannot be reached: Failed, naming it; never a password.
void NormsStoreTest::unreachableJournalFails()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath(QStringLiteral("file/journal.sqlite"));
    NormsEditor file(path);
    QCOMPARE(file.AddPoint(QStringLiteral("B1"), QStringLiteral("Boiler 1")),
             NormsEditor::Result::Failed);
    QVERIFY2(file.Error().contains(path), qPrintable(file.Error()));
    QVERIFY(!file.Read());

    // Nothing listens on port 1.
    NormsEditor server(QStringLiteral("postgresql://lab@127.0.0.1:1/journal"));
    QCOMPARE(server.AddPoint(QStringLiteral("B1"), QStringLiteral("Boiler 1")),
             NormsEditor::Result::Failed);
    QVERIFY2(server.Error().contains(QStringLiteral("127.0.0.1")), qPrintable(server.Error()));

    NormsEditor secret(QStringLiteral("postgresql://lab:secret-word@127.0.0.1:1/journal"));
    QCOMPARE(secret.AddPoint(QStringLiteral("B1"), QStringLiteral("Boiler 1")),
             NormsEditor::Result::Failed);
    QVERIFY(!secret.Error().isEmpty());
    QVERIFY2(!secret.Error().contains(QStringLiteral("secret-word")), qPrintable(secret.Error()));
}

// A copy is judged by the target's own limits, not by those the source judged it by.
void NormsStoreTest::copyJudgedByTheTarget()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.sqlite"));
    const QString target = dir.filePath(QStringLiteral("target.sqlite"));
    const auto limits = [](const QString &where, const char *low) {
        NormsEditor editor(where);
        QCOMPARE(editor.SaveLimits({{QStringLiteral("B2D"), QStringLiteral("Boiler 2 drum")}},
                                   {Set(QStringLiteral("ph-before"), {low, "", "", "", "", ""})}),
                 NormsEditor::Result::Done);
    };
    limits(source, "9.5");
    limits(target, "9.0");
    const std::optional<Norms> norms = NormsEditor(source).Read();
    QVERIFY(norms);
    QVERIFY(ClockPassed(norms->versions.value(0).madeAt));
    QCOMPARE(Write(source, {PhRun(QStringLiteral("B2D"), QDateTime::currentDateTimeUtc()
                                                              .addSecs(1), 1)})
                 .size(),
             1);
    {
        Reader reader(source);
        QCOMPARE(reader.Read(reader.Ids().value(0))->level, 1);
    }
    const CopyReport report = CopyJournal(source, target);
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    Reader reader(target);
    const std::optional<Entry> copied = reader.Read(reader.Ids().value(0));
    QVERIFY2(copied, qPrintable(reader.Error()));
    QCOMPARE(copied->level, kNormal);
    QCOMPARE(copied->limitsVersion, 1);
}

// The export's last columns: the point, its name, the level as a word and the version; the same
// bytes from a file and from a server.
void NormsStoreTest::exportsTheJudgementAlike()
{
    QStringList places = {home_.filePath(QStringLiteral("export.sqlite"))};
    if (server_)
        places << server_->Url(server_->CreateDatabase(QStringLiteral("norms_export")));
    QList<QByteArray> exports;
    for (const QString &where : places) {
        NormsEditor editor(where);
        QCOMPARE(editor.SaveLimits({{QStringLiteral("B2D"), QStringLiteral("Boiler, \"2\" drum")}},
                                   {Set(QStringLiteral("ph-before"), {"9.2", "", "", "", "", ""})}),
                 NormsEditor::Result::Done);
        // Later than the version, the same in both.
        const QDateTime made = Utc(2040, 1, 1, 0, 0, 0, 0);
        QCOMPARE(Write(where, {PhRun(QStringLiteral("B2D"), made.addSecs(1), 1),
                               PhRun({}, made.addSecs(2), 2),
                               PhRun(QStringLiteral("OLD"), made.addSecs(3), 3)})
                     .size(),
                 3);
        Reader reader(where);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString error;
        QCOMPARE(ExportCsv(reader, {}, out, {}, &error), ExportStatus::Written);
        exports << WithoutAttribution(out.data());
    }
    const QList<QByteArray> lines = exports[0].split('\n');
    QCOMPARE(lines.size(), 6); // the header, three rows, the chain's head, the last line's end
    QVERIFY2(lines[4].startsWith("# chain head "), lines[4]);
    // Then the signatures, none.
    QVERIFY2(lines[1].endsWith(",B2D,\"Boiler, \"\"2\"\" drum\",level 1,1,\r"), lines[1]);
    QVERIFY2(lines[2].endsWith(",,,,,\r"), lines[2]);
    QVERIFY2(lines[3].endsWith(",OLD,,,1,\r"), lines[3]);
    for (const QByteArray &other : exports)
        QCOMPARE(WithoutHead(other), WithoutHead(exports[0]));
}

void NormsStoreTest::journalTellsTheNorms_data()
{
    AddStores();
}

// A Journal knows the norms from its opening on, reads them again when asked or after a batch,
// and tells NormsChanged only when they differ.
void NormsStoreTest::journalTellsTheNorms()
{
    QFETCH(QString, where);
    NormsEditor editor(where);
    QCOMPARE(editor.AddPoint(QStringLiteral("B1"), QStringLiteral("Boiler 1")),
             NormsEditor::Result::Done);

    Journal journal(where);
    int changes = 0;
    connect(&journal, &Journal::NormsChanged, this, [&changes] { ++changes; });
    QTRY_COMPARE_WITH_TIMEOUT(changes, 1, 30000);
    QCOMPARE(journal.CurrentNorms()->points.value(0).code, QStringLiteral("B1"));

    // Asked to look again: the point added meanwhile.
    QCOMPARE(editor.AddPoint(QStringLiteral("B2"), QStringLiteral("Boiler 2")),
             NormsEditor::Result::Done);
    journal.RefreshNorms();
    QTRY_COMPARE_WITH_TIMEOUT(changes, 2, 30000);
    QCOMPARE(journal.CurrentNorms()->points.size(), 2);

    // After a batch: the limits saved meanwhile, unasked.
    const std::shared_ptr<const Norms> before = journal.CurrentNorms();
    QCOMPARE(editor.SaveLimits({}, {Set(QStringLiteral("k"), {"", "5", "", "", "", ""},
                                        QStringLiteral("B1"))}),
             NormsEditor::Result::Done);
    journal.Record(PhRun(QStringLiteral("B1"), QDateTime::currentDateTimeUtc(), 7));
    QTRY_COMPARE_WITH_TIMEOUT(changes, 3, 30000);
    QCOMPARE(journal.CurrentNorms()->Latest(), 1);
    QCOMPARE(before->Latest(), 0); // a snapshot stays as it was

    // Nothing differs: nothing told, however often asked.
    journal.RefreshNorms();
    journal.Record(PhRun({}, QDateTime::currentDateTimeUtc(), 8));
    QVERIFY(journal.Flush(30s));
    QCoreApplication::processEvents();
    QCOMPARE(changes, 3);
}

QTEST_GUILESS_MAIN(NormsStoreTest)
#include "norms_store_test.moc"
