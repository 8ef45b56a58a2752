// The journal as a record from the command line: notes with their reasons, signatures, the hash
// chain verified and the export with its history and head. The real program in child processes,
// journal files in a temporary folder, sqlite3's own words where a console would break a rule.

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <pwd.h>
#include <unistd.h>

namespace {

struct Ran
{
    int status = -1;
    QString out, err;
};

// The program as a script runs it: no display, no journal from the environment, a home of the
// test's.
Ran Run(const QStringList &arguments, const QString &home)
{
    // QT_QPA_PLATFORM is removed as well, so no platform chosen by the caller's environment
    // reaches the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DRUMWATER_JOURNAL", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(DRUMWATER), arguments);
    if (!child.waitForStarted(30000))
        return {-1, {}, QStringLiteral("did not start")};
    // Stdin is closed at once, so a command that reads input gets end of input instead of waiting
    // until the 60-second limit.
    child.closeWriteChannel();
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return {-1, {}, QStringLiteral("no answer")};
    }
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromUtf8(child.readAllStandardOutput()),
            QString::fromUtf8(child.readAllStandardError())};
}

// RFC 4180 as the export writes it.
QList<QStringList> ParseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Walks the text one character at a time with a quoted flag: inside quotes a doubled quote is
    // one literal quote, and commas and line breaks are field text; outside, a comma ends a field
    // and CRLF ends a row. For example `a,"b""c"` followed by CRLF gives the row {a, b"c}.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << field;
            field.clear();
            rows << row;
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Text after the last CRLF is never added, so a row counts only if the export ends it, the
    // head line included, with CRLF.
    return rows;
}

// The effective user's name from the password database, or an empty string when there is none; the
// tests expect entries and signatures to be attributed to this login.
QString Login()
{
    const passwd *login = getpwuid(geteuid());
    return login ? QString::fromLocal8Bit(login->pw_name) : QString();
}

// The line verify prints, which the export also carries after "# ": a count with no leading zero
// and a SHA-256 in 64 lowercase hex digits.
const QRegularExpression kHead(QStringLiteral("^chain head [1-9][0-9]* sha256 [0-9a-f]{64}$"));

} // namespace

class JournalRecordTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, so every one starts from a fresh folder holding a journal
    // with exactly two entries.
    void init();
    void cleanup();
    void wrongUsage_data();
    void wrongUsage();
    void noteNeedsAReasonToReplaceAnother();
    void signsAllOrNone();
    void approvedBySecondPerson();
    void verifyNamesTheFirstBrokenRow();
    void exportWithHistory();
    void setup();

private:
    // Takes the arguments by value, so appending --journal does not touch the caller's list.
    Ran Journal(QStringList arguments) const;
    // The export's rows by header name, its head line apart.
    QList<QMap<QString, QString>> Export(QStringList options, QString *head = nullptr) const;
    QString Uid(int row) const;
    // A copy of entry 1 as `login` recorded it at `instant` (UTC ms), written as a console
    // could: a file's attribution is the writer's, not a rule.
    void RecordedBy(const QString &login, qint64 instant) const;

    // Held by pointer so that cleanup can delete the folder and init can make a new one for each
    // test function.
    std::unique_ptr<QTemporaryDir> dir_;
    QString journal_;
    // One day either side of today, so a range from from_ to to_ holds every entry init recorded,
    // whatever the hour.
    QString from_, to_; // today's entries
};

void JournalRecordTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    journal_ = dir_->filePath(QStringLiteral("journal.sqlite"));
    // Two calculations with different ammonia give entries 1 and 2; a failing record stops init
    // and so the test function.
    for (const QStringList &calc : {QStringList{"calc", "ph-before", "--ammonia", "100"},
                                    QStringList{"calc", "ph-before", "--ammonia", "200"}}) {
        const Ran ran = Journal(calc + QStringList{"--record"});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
    }
    from_ = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    to_ = QDate::currentDate().addDays(1).toString(Qt::ISODate);
}

void JournalRecordTest::cleanup()
{
    dir_.reset();
}

Ran JournalRecordTest::Journal(QStringList arguments) const
{
    // The test's folder is the home for every run, so each test function has its own local state.
    return Run(arguments << QStringLiteral("--journal") << journal_, dir_->path());
}

QList<QMap<QString, QString>> JournalRecordTest::Export(QStringList options, QString *head) const
{
    const Ran ran = Journal(QStringList{"journal", "export"} + options);
    // QVERIFY and QCOMPARE return from the function they are written in, which must return void;
    // the lambda lets this function record the failure and still return what was read.
    [&] { QVERIFY2(ran.status == 0, qPrintable(ran.err)); }();
    QList<QStringList> rows = ParseCsv(ran.out);
    if (rows.isEmpty())
        return {};
    // The last parsed row is the head line, a single field starting with "# "; it is taken off
    // before the rows are mapped.
    const QStringList last = rows.takeLast();
    [&] {
        QCOMPARE(last.size(), 1);
        QVERIFY2(last.first().startsWith(QStringLiteral("# ")), qPrintable(last.first()));
    }();
    if (head)
        *head = last.first().mid(2);
    QList<QMap<QString, QString>> records;
    // Row 0 is the header; each later row becomes a map from header name to field. A row of
    // another width fails the test, and only columns present in both are mapped.
    for (qsizetype r = 1; r < rows.size(); ++r) {
        QMap<QString, QString> record;
        [&] { QCOMPARE(rows[r].size(), rows[0].size()); }();
        for (qsizetype c = 0; c < rows[0].size() && c < rows[r].size(); ++c)
            record.insert(rows[0][c], rows[r][c]);
        records << record;
    }
    return records;
}

QString JournalRecordTest::Uid(int row) const
{
    const QList<QMap<QString, QString>> rows = Export({});
    // A row out of range gives an empty uid, which callers check before using it.
    return row < rows.size() ? rows[row].value(QStringLiteral("uid")) : QString();
}

void JournalRecordTest::RecordedBy(const QString &login, qint64 instant) const
{
    const QString name = QStringLiteral("console");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(journal_);
        QVERIFY(db.open());
        QStringList columns;
        QSqlQuery info(db);
        // The columns are read from the table itself, so the copy follows whatever columns entry
        // has.
        QVERIFY(info.exec(QStringLiteral("PRAGMA table_info(entry)")));
        while (info.next())
            columns << info.value(1).toString();
        // Values start as the same names, so the INSERT ... SELECT copies each column of entry 1
        // unchanged, except uid, recorded_by and instant, which become bound parameters.
        QStringList values = columns;
        for (QString &value : values) {
            if (value == u"uid")
                value = QStringLiteral(":uid");
            else if (value == u"recorded_by")
                value = QStringLiteral(":login");
            else if (value == u"instant")
                value = QStringLiteral(":instant");
        }
        // id is dropped from both lists so that SQLite gives the new row an id of its own.
        columns.removeAll(QStringLiteral("id"));
        values.removeAll(QStringLiteral("id"));
        QSqlQuery insert(db);
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO entry (%1) SELECT %2 FROM entry WHERE "
                                              "id = 1")
                                   .arg(columns.join(u", "), values.join(u", "))));
        // A fresh uid, so the copy does not share entry 1's uid.
        insert.bindValue(QStringLiteral(":uid"),
                         QUuid::createUuid().toString(QUuid::WithoutBraces));
        insert.bindValue(QStringLiteral(":login"), login);
        insert.bindValue(QStringLiteral(":instant"), instant);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        // The connection is closed and its handle goes out of scope before removeDatabase, which
        // otherwise would find the connection still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void JournalRecordTest::wrongUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("told");
    // A well-formed uid that no entry holds, so the "note of no entry" row gets past the uid's
    // form to the lookup.
    const QString uid = QStringLiteral("00000000-0000-4000-8000-000000000001");
    QTest::newRow("note without text") << QStringList{"note", uid} << "needs the entry's UID";
    QTest::newRow("note of no uid") << QStringList{"note", "12", "x"} << "is not an entry's uid";
    QTest::newRow("note of no entry") << QStringList{"note", uid, "x"} << "holds no entry";
    QTest::newRow("sign without --to")
        << QStringList{"sign", "--from", "2026-12-16", "--meaning", "reviewed"}
        << "needs --from DATE and --to DATE";
    QTest::newRow("sign without a meaning")
        << QStringList{"sign", "--from", "2026-12-16", "--to", "2026-12-16"} << "--meaning";
    QTest::newRow("sign with another meaning")
        << QStringList{"sign", "--from", "2026-12-16", "--to", "2026-12-16", "--meaning", "seen"}
        << "unknown meaning \"seen\"";
    QTest::newRow("sign with a bad date")
        << QStringList{"sign",       "--from",    "16.12.2026", "--to",
                       "2026-12-16", "--meaning", "reviewed"}
        << "is not a date";
    QTest::newRow("verify with an argument") << QStringList{"verify", "now"} << "unexpected";
    QTest::newRow("roles of a file") << QStringList{"setup", "--roles"} << "a file has no roles";
}

void JournalRecordTest::wrongUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, told);
    const Ran ran = Journal(QStringList{"journal"} + arguments);
    // Status 2 is wrong usage: one message on stderr with the program's prefix, nothing on stdout.
    QCOMPARE(ran.status, 2);
    QVERIFY2(ran.err.startsWith(QStringLiteral("drumwater: ")) && ran.err.contains(told),
             qPrintable(ran.err));
    QCOMPARE(ran.out, QString());
}

// A first note needs no reason; one that replaces it does, and a refusal changes nothing.
void JournalRecordTest::noteNeedsAReasonToReplaceAnother()
{
    // Row 0 of the plain export is the first entry.
    const QString uid = Uid(0);
    QVERIFY(!uid.isEmpty());
    Ran ran = Journal({"journal", "note", uid, "first look"});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    ran = Journal({"journal", "note", uid, "resampled"});
    // Status 5 is a refusal; the export that follows shows that the first note stayed.
    QCOMPARE(ran.status, 5);
    QVERIFY2(ran.err.contains(QStringLiteral("needs a reason")), qPrintable(ran.err));
    QCOMPARE(Export({}).at(0).value(QStringLiteral("note")), QStringLiteral("first look"));
    ran = Journal({"journal", "note", uid, "resampled", "--reason", "bottle mislabelled"});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    const QList<QMap<QString, QString>> rows = Export({"--history"});
    // With --history each entry's row is followed by its changes, oldest first; the entry row
    // shows the latest note, and the other entry has no change.
    QCOMPARE(rows.size(), 4); // the entry, its two notes, the other entry
    QCOMPARE(rows[0].value(QStringLiteral("note")), QStringLiteral("resampled"));
    QCOMPARE(rows[1].value(QStringLiteral("change")), QStringLiteral("note"));
    QCOMPARE(rows[1].value(QStringLiteral("old_value")), QString());
    QCOMPARE(rows[1].value(QStringLiteral("new_value")), QStringLiteral("first look"));
    QCOMPARE(rows[2].value(QStringLiteral("old_value")), QStringLiteral("first look"));
    QCOMPARE(rows[2].value(QStringLiteral("new_value")), QStringLiteral("resampled"));
    QCOMPARE(rows[2].value(QStringLiteral("reason")), QStringLiteral("bottle mislabelled"));
    QCOMPARE(rows[3].value(QStringLiteral("change")), QString());
}

// Whoever recorded an entry may review it, never approve it: such an approval signs nothing.
void JournalRecordTest::signsAllOrNone()
{
    // Both entries were recorded by this login, so approving fails for each, and the command signs
    // neither.
    Ran ran = Journal({"journal", "sign", "--from", from_, "--to", to_, "--meaning", "approved"});
    QCOMPARE(ran.status, 5);
    QVERIFY2(ran.err.contains(QStringLiteral("approved by a second person")), qPrintable(ran.err));
    for (const QMap<QString, QString> &row : Export({}))
        QCOMPARE(row.value(QStringLiteral("signatures")), QString());

    ran = Journal({"journal", "sign", "--from", from_, "--to", to_, "--meaning", "reviewed",
                   "--comment", "shift B"});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QCOMPARE(ran.out, QStringLiteral("signed 2 entries (reviewed)\n"));
    // Signed so already: left as it is.
    ran = Journal({"journal", "sign", "--from", from_, "--to", to_, "--meaning", "reviewed"});
    QCOMPARE(ran.out, QStringLiteral("signed 0 entries (reviewed)\n"));
    // The login is escaped so any regex characters in it match literally; the instant is UTC with
    // milliseconds.
    const QRegularExpression signature(
        QStringLiteral("^reviewed by %1 at \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
            .arg(QRegularExpression::escape(Login())));
    for (const QMap<QString, QString> &row : Export({})) {
        const QString text = row.value(QStringLiteral("signatures"));
        QVERIFY2(signature.match(text).hasMatch(), qPrintable(text));
    }
}

void JournalRecordTest::approvedBySecondPerson()
{
    // The day is taken from this instant in local time, so the ranges below fit the copied entry
    // wherever the test runs.
    const QDateTime night(QDate(2026, 1, 5), QTime(3, 0), Qt::UTC);
    RecordedBy(QStringLiteral("rita"), night.toMSecsSinceEpoch());
    const QString day = night.toLocalTime().date().toString(Qt::ISODate);
    // Rita's entry comes first, then two of this login's: all or none.
    Ran ran = Journal({"journal", "sign", "--from", day, "--to", to_, "--meaning", "approved"});
    QCOMPARE(ran.status, 5);
    QCOMPARE(ran.out, QString());
    for (const QMap<QString, QString> &row : Export({"--history"}))
        QCOMPARE(row.value(QStringLiteral("change")), QString());
    // With both ends on rita's day, the range holds only rita's entry, recorded by another login,
    // so the approval goes through.
    ran = Journal({"journal", "sign", "--from", day, "--to", day, "--meaning", "approved"});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QCOMPARE(ran.out, QStringLiteral("signed 1 entry (approved)\n"));
    const QList<QMap<QString, QString>> rows = Export({"--history"});
    QCOMPARE(rows.size(), 4); // rita's entry and its signature first: the oldest
    QCOMPARE(rows[0].value(QStringLiteral("recorded_by")), QStringLiteral("rita"));
    QVERIFY2(rows[0]
                 .value(QStringLiteral("signatures"))
                 .startsWith(QStringLiteral("approved by ") + Login()),
             qPrintable(rows[0].value(QStringLiteral("signatures"))));
    QCOMPARE(rows[1].value(QStringLiteral("change")), QStringLiteral("signature"));
    QCOMPARE(rows[1].value(QStringLiteral("new_value")), QStringLiteral("approved"));
    QCOMPARE(rows[1].value(QStringLiteral("recorded_by")), Login());
}

void JournalRecordTest::verifyNamesTheFirstBrokenRow()
{
    // A note on entry 2 adds a history row before the first verify.
    QVERIFY(Journal({"journal", "note", Uid(1), "checked"}).status == 0);
    Ran ran = Journal({"journal", "verify"});
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QVERIFY2(kHead.match(ran.out.trimmed()).hasMatch(), qPrintable(ran.out));

    // A console that drops the rules first can change a result; the chain still tells.
    QProcess console;
    // A first sqlite3 run prints a DROP TRIGGER statement for each trigger on entry; its output
    // becomes the start of the second run's input.
    console.start(QStringLiteral("sqlite3"), {journal_});
    QVERIFY(console.waitForStarted(30000));
    console.write("SELECT 'DROP TRIGGER ' || name || ';' FROM sqlite_master WHERE type = "
                  "'trigger' AND tbl_name = 'entry';\n");
    console.closeWriteChannel();
    QVERIFY(console.waitForFinished(30000));
    const QByteArray drops = console.readAllStandardOutput();
    QProcess edit;
    edit.start(QStringLiteral("sqlite3"), {journal_});
    QVERIFY(edit.waitForStarted(30000));
    // The drops come before the UPDATE in the same session, so entry 2's result is changed with
    // the triggers gone.
    edit.write(drops + "UPDATE entry SET result_text = '9.99999' WHERE id = 2;\n");
    edit.closeWriteChannel();
    QVERIFY(edit.waitForFinished(30000));
    // A zero exit shows the database took the change; on failure sqlite3's stderr is printed.
    QVERIFY2(edit.exitCode() == 0, edit.readAllStandardError().constData());

    ran = Journal({"journal", "verify"});
    QCOMPARE(ran.status, 5);
    // Verify exits 5 and names entry 2, the first row whose stored data no longer fits the chain.
    QVERIFY2(ran.out.startsWith(QStringLiteral("broken: entry 2 ")), qPrintable(ran.out));
}

// The history after each entry's row, oldest first, and the chain's head verify gives.
void JournalRecordTest::exportWithHistory()
{
    const QString uid = Uid(1);
    QVERIFY(Journal({"journal", "note", uid, "drift"}).status == 0);
    // A first note, a reviewed signature over both entries, then a replacing note with its reason,
    // in this order.
    QVERIFY(Journal({"journal", "sign", "--from", from_, "--to", to_, "--meaning", "reviewed"})
                .status == 0);
    QVERIFY(Journal({"journal", "note", uid, "no drift", "--reason", "recalibrated"}).status == 0);
    QString head;
    const QList<QMap<QString, QString>> rows = Export({"--history"}, &head);
    const Ran verified = Journal({"journal", "verify"});
    QCOMPARE(verified.status, 0);
    QCOMPARE(head, verified.out.trimmed());
    QVERIFY2(kHead.match(head).hasMatch(), qPrintable(head));

    QStringList kinds;
    for (const QMap<QString, QString> &row : rows)
        kinds << row.value(QStringLiteral("change"));
    // An empty change marks an entry's own row: entry 1 and its signature, then entry 2 with its
    // first note, its signature and the replacing note.
    QCOMPARE(kinds, (QStringList{"", "signature", "", "note", "signature", "note"}));
    const QString id = rows[2].value(QStringLiteral("id"));
    // Rows 3 to 5 are entry 2's history: each carries the entry's id and uid and this login, with
    // the entry's own fields such as calculator and note left empty.
    for (int r = 3; r < 6; ++r) {
        const QMap<QString, QString> &row = rows[r];
        QCOMPARE(row.value(QStringLiteral("id")), id);
        QCOMPARE(row.value(QStringLiteral("uid")), uid);
        QCOMPARE(row.value(QStringLiteral("user")), Login());
        QCOMPARE(row.value(QStringLiteral("recorded_by")), Login());
        QVERIFY(!row.value(QStringLiteral("time_utc")).isEmpty());
        QVERIFY(!row.value(QStringLiteral("received_at")).isEmpty());
        QCOMPARE(row.value(QStringLiteral("calculator")), QString());
        QCOMPARE(row.value(QStringLiteral("note")), QString());
    }
    QCOMPARE(rows[5].value(QStringLiteral("old_value")), QStringLiteral("drift"));
    QCOMPARE(rows[5].value(QStringLiteral("reason")), QStringLiteral("recalibrated"));
    QVERIFY2(rows[2]
                 .value(QStringLiteral("signatures"))
                 .startsWith(QStringLiteral("reviewed by ") + Login()),
             qPrintable(rows[2].value(QStringLiteral("signatures"))));
    // Without --history: the entries alone, the same head.
    QString plain;
    // Without --history only the two entries' rows remain.
    QCOMPARE(Export({}, &plain).size(), 2);
    QCOMPARE(plain, head);
}

void JournalRecordTest::setup()
{
    // The folder is made first and the file is left for setup to create.
    const QString fresh = dir_->filePath(QStringLiteral("new/fresh.sqlite"));
    QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("new"))));
    // Run is called directly because Journal would append journal_ instead of the new path.
    const Ran ran = Run({"journal", "setup", "--journal", fresh}, dir_->path());
    QVERIFY2(ran.status == 0, qPrintable(ran.err));
    QVERIFY(QFileInfo(fresh).isFile());
    // A freshly set up journal must already verify with status 0.
    const Ran verified = Run({"journal", "verify", "--journal", fresh}, dir_->path());
    QCOMPARE(verified.status, 0);
}

QTEST_GUILESS_MAIN(JournalRecordTest)

#include "journal_record_test.moc"
