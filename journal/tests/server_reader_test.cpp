// The journal read from a PostgreSQL server gives what the same entries give from a file: ids,
// counts, trends, Read, Each, EachStored and the CSV export byte for byte, under every filter, also
// for entries whose texts COPY escapes and filters that hold quotes and backslashes; an export
// interrupted or cut off by the server leaves no file; and a server that cannot be read is named,
// never with a password. The window's listing of them is
// journal_window/tests/journal_server_listing_test.cpp's.

#include "journal/export.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "journal/reader.h"
#include "journal/tests/same_entries.h"
#include "journal/tests/test_support.h"
#include "test_server.h"

#include <QBuffer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <thread>
#include <utility>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

// Texts that COPY's text form escapes or that CSV quotes, on the samples' awkward values (the
// extremes, a no-fit, a fault), cycled.
const QStringList kAwkwardNotes = {
    QStringLiteral("comma, \"quote\" and 'apostrophe'"),
    QStringLiteral("tab\there\tand there"),
    QStringLiteral("back\\slash \\N and \\\\ two"),
    QStringLiteral("\\N"),
    QStringLiteral("line\r\nbreak\rand\nmore"),
    QStringLiteral(" padded "),
    QStringLiteral("µS/cm 中 ü"),
    QString(),
    QStringLiteral("\u00a0no-break space first"),
    QStringLiteral("control \x01 and \x7f bytes"),
    QStringLiteral("it's \"fine\"'); DROP TABLE entry; --"),
    QStringLiteral("100% sure_ \\%"),
};
const QDateTime kAwkwardFirst = Utc(2026, 12, 1, 6, 0, 0, 250);

// Entry n's instant: a minute apart, but the seventh shares the sixth's (ties go by id).
QDateTime AwkwardInstant(int n)
{
    return kAwkwardFirst.addSecs(60 * (n == 6 ? 5 : n));
}

QList<Entry> AwkwardEntries()
{
    const QList<Entry> samples = Samples();
    QList<Entry> entries;
    for (int n = 0; n < kAwkwardNotes.size(); ++n) {
        Entry entry = samples[n % samples.size()];
        entry.instant = AwkwardInstant(n);
        entry.note = kAwkwardNotes[n];
        if (n == 2)
            entry.inputs[0].caption = QStringLiteral("pH,\t= \\9.2 \"x\"\r\nnext");
        if (n == 7)
            entry.message = QStringLiteral("a \\ back\tslash,\nand \"more\"");
        entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry.host = QStringLiteral("lab, \"north\"");
        entry.user = QStringLiteral("o'brien\\x");
        entries << entry;
    }
    return entries;
}

// The export without the columns that a file and a server attribute each their own way (who:
// the login or the server's role; when: each one's clock), the rest byte for byte; `recorders`
// (when given) gets each record's recorded_by.
QByteArray WithoutAttribution(const QByteArray &csv, QStringList *recorders = nullptr)
{
    QByteArray out, field;
    QList<QByteArray> fields;
    QList<qsizetype> dropped;
    qsizetype recorder = -1;
    bool quoted = false, header = true;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted || c == '"') {
            field += c;
            if (!quoted)
                quoted = true;
            else if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"')
                field += csv[++i];
            else if (c == '"')
                quoted = false;
        } else if (c == ',') {
            fields << std::exchange(field, {});
        } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            ++i;
            fields << std::exchange(field, {});
            if (header) {
                for (qsizetype f = fields.size() - 1; f >= 0; --f) {
                    if (fields[f] == "recorded_by" || fields[f].startsWith("received_at"))
                        dropped << f;
                }
                recorder = fields.indexOf("recorded_by");
            } else if (recorders && recorder >= 0 && recorder < fields.size()) {
                *recorders << QString::fromUtf8(fields[recorder]);
            }
            header = false;
            for (const qsizetype f : dropped) {
                if (f < fields.size())
                    fields.removeAt(f);
            }
            out += fields.join(',') + "\r\n";
            fields.clear();
        } else {
            field += c;
        }
    }
    return out + field;
}

} // namespace

class ServerReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sameSelections_data();
    void sameSelections();
    void sameEntries();
    void eachStopsWhenAsked();
    void sameExportFile();
    void awkwardEntriesExportAlike_data();
    void awkwardEntriesExportAlike();
    void interruptedExportLeavesNoFile();
    void serverGoneMidExportLeavesNoFile();
    void failuresNameTheServer_data();
    void failuresNameTheServer();

private:
    void AddFilters();

    QTemporaryDir home_;
    QString file_;
    QString url_;
    std::unique_ptr<Reader> fromFile_;
    std::unique_ptr<Reader> fromServer_;
    QString awkwardDatabase_;
    std::unique_ptr<Reader> awkwardFromFile_;
    std::unique_ptr<Reader> awkwardFromServer_;
};

void ServerReaderTest::initTestCase()
{
    test_server::Server &server = test_server::Shared();
    if (!server.Skip().isEmpty())
        QSKIP(qPrintable(server.Skip()));
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    // The server journal's local queue goes beside the default journal: here, not the user's.
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");

    const QString database = server.CreateDatabase(QStringLiteral("reader"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    url_ = server.Url(database);
    file_ = home_.filePath(QStringLiteral("journal.sqlite"));

    RecordBoth(file_, url_, fromFile_, fromServer_);
    QVERIFY(!QTest::currentTestFailed());

    awkwardDatabase_ = server.CreateDatabase(QStringLiteral("awkward"));
    QVERIFY2(!awkwardDatabase_.isEmpty(), qPrintable(server.Error()));
    const QString awkwardFile = home_.filePath(QStringLiteral("awkward.sqlite"));
    const QString awkwardUrl = server.Url(awkwardDatabase_);
    const QList<Entry> awkward = AwkwardEntries(); // one uid each, the same in both
    for (const QString &where : {awkwardFile, awkwardUrl}) {
        Journal journal(where);
        for (const Entry &entry : awkward)
            QVERIFY(journal.Record(entry) > 0);
        QVERIFY(journal.Flush(std::chrono::seconds(60)));
        QCOMPARE(journal.WaitingCount(), 0);
    }
    awkwardFromFile_ = std::make_unique<Reader>(awkwardFile);
    awkwardFromServer_ = std::make_unique<Reader>(awkwardUrl);
    QVERIFY2(awkwardFromServer_->Error().isEmpty(), qPrintable(awkwardFromServer_->Error()));
}

void ServerReaderTest::AddFilters()
{
    QTest::addColumn<Filter>("filter");
    const QDateTime from = kFirst.addDays(5), to = kFirst.addDays(9);
    QTest::newRow("everything") << Filter();
    QTest::newRow("one calculator") << Select(QStringLiteral("ph-after"), {}, {}, {});
    QTest::newRow("a period") << Select({}, from, to, {});
    QTest::newRow("note, ignoring case") << Select({}, {}, {}, QStringLiteral("sPIKE"));
    QTest::newRow("note with % and _ taken literally")
        << Select({}, {}, {}, QStringLiteral("0% sure_"));
    QTest::newRow("a lone _") << Select({}, {}, {}, QStringLiteral("_"));
    QTest::newRow("a lone %") << Select({}, {}, {}, QStringLiteral("%"));
    QTest::newRow("a backslash") << Select({}, {}, {}, QStringLiteral("\\"));
    QTest::newRow("all at once")
        << Select(QStringLiteral("ph-before"), from, to.addDays(20), QStringLiteral("ROUTINE"));
}

void ServerReaderTest::sameSelections_data()
{
    AddFilters();
}

void ServerReaderTest::sameSelections()
{
    QFETCH(Filter, filter);
    const QList<qint64> ids = fromFile_->Ids(filter);
    QVERIFY(!ids.isEmpty() || !filter.noteText.isEmpty());
    QCOMPARE(fromServer_->Ids(filter), ids);
    QCOMPARE(fromServer_->Count(filter), qint64(ids.size()));
    std::vector<TrendPoint> onFile, onServer;
    QVERIFY(fromFile_->Trend(filter, onFile));
    QVERIFY2(fromServer_->Trend(filter, onServer), qPrintable(fromServer_->Error()));
    QVERIFY(!onFile.empty() || ids.isEmpty());
    QVERIFY(onFile == onServer);
    QStringList recorders;
    QCOMPARE(WithoutAttribution(ExportBytes(*fromServer_, filter), &recorders),
             WithoutAttribution(ExportBytes(*fromFile_, filter)));
    QVERIFY(fromServer_->Error().isEmpty());
    // On the server every entry is the role's that wrote it, whatever the program said.
    QCOMPARE(recorders, QStringList(ids.size(), test_server::Shared().Value("PGUSER")));
}

void ServerReaderTest::sameEntries()
{
    QList<std::pair<qint64, Entry>> onFile, onServer;
    QVERIFY(fromFile_->Each({}, [&](const Entry &entry, qint64 id) {
        onFile.append({id, entry});
        return true;
    }));
    QVERIFY2(fromServer_->Each({}, [&](const Entry &entry, qint64 id) {
        onServer.append({id, entry});
        return true;
    }), qPrintable(fromServer_->Error()));
    QCOMPARE(onServer.size(), qsizetype(kEntries));
    QCOMPARE(onServer.size(), onFile.size());
    for (qsizetype i = 0; i < onFile.size(); ++i) {
        const auto &[id, want] = onFile[i];
        QCOMPARE(onServer[i].first, id);
        for (const Entry &got : {onServer[i].second, *fromServer_->Read(id)}) {
            const QString differences = Differences(got, want);
            QVERIFY2(differences.isEmpty(), qPrintable(differences));
            QCOMPARE(got.uid, want.uid);
            QCOMPARE(got.host, want.host);
            QCOMPARE(got.user, want.user);
        }
    }
    QVERIFY(!fromServer_->Read(kEntries + 1).has_value());
    QVERIFY(fromServer_->Error().isEmpty());
}

void ServerReaderTest::eachStopsWhenAsked()
{
    int visited = 0;
    QVERIFY(fromServer_->Each({}, [&](const Entry &, qint64) { return ++visited < 3; }));
    QCOMPARE(visited, 3);
    visited = 0;
    QVERIFY(fromServer_->EachStored({}, [&](const StoredEntry &) { return ++visited < 1500; }));
    QCOMPARE(visited, 1500);
    // The server was told to stop: the connection is free for the next call.
    QVERIFY2(fromServer_->Error().isEmpty(), qPrintable(fromServer_->Error()));
    QCOMPARE(fromServer_->Count(), qint64(kEntries));
    visited = 0;
    QVERIFY(fromServer_->EachStored({}, [&](const StoredEntry &) { return ++visited < 2; }));
    QCOMPARE(visited, 2);
    QCOMPARE(fromServer_->Ids().size(), qsizetype(kEntries));
}

void ServerReaderTest::sameExportFile()
{
    const QString fromFile = home_.filePath(QStringLiteral("file.csv"));
    const QString fromServer = home_.filePath(QStringLiteral("server.csv"));
    QString error;
    QCOMPARE(ExportCsvFile(file_, {}, fromFile, {}, &error), ExportStatus::Written);
    QCOMPARE(ExportCsvFile(url_, {}, fromServer, {}, &error), ExportStatus::Written);
    QVERIFY(error.isEmpty());
    QCOMPARE(WithoutAttribution(FileBytes(fromServer)), WithoutAttribution(FileBytes(fromFile)));
    QCOMPARE(CountEntries(url_, {}, &error), qint64(kEntries));
}

void ServerReaderTest::awkwardEntriesExportAlike_data()
{
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<int>("count");
    const QString phAfter = QStringLiteral("ph-after");
    QTest::newRow("everything") << Filter() << int(kAwkwardNotes.size());
    QTest::newRow("one calculator") << Select(phAfter, {}, {}, {}) << 4;
    QTest::newRow("a calculator with SQL in it")
        << Select(QStringLiteral("ph-after' OR '1'='1"), {}, {}, {}) << 0;
    QTest::newRow("a period, from included, to not")
        << Select({}, AwkwardInstant(3), AwkwardInstant(7), {}) << 4;
    QTest::newRow("from only") << Select({}, AwkwardInstant(10), {}, {}) << 2;
    QTest::newRow("to only") << Select({}, {}, AwkwardInstant(1), {}) << 1;
    QTest::newRow("note: an apostrophe") << Select({}, {}, {}, QStringLiteral("'")) << 2;
    QTest::newRow("note: a quote") << Select({}, {}, {}, QStringLiteral("\"")) << 2;
    QTest::newRow("note: a backslash") << Select({}, {}, {}, QStringLiteral("\\")) << 3;
    QTest::newRow("note: backslash N") << Select({}, {}, {}, QStringLiteral("\\N")) << 2;
    QTest::newRow("note: two backslashes")
        << Select({}, {}, {}, QStringLiteral("\\\\")) << 1;
    QTest::newRow("note: SQL")
        << Select({}, {}, {}, QStringLiteral("'); DROP TABLE entry; --")) << 1;
    QTest::newRow("note: a backslash and a percent")
        << Select({}, {}, {}, QStringLiteral("\\%")) << 1;
    QTest::newRow("note: a tab, ignoring case")
        << Select({}, {}, {}, QStringLiteral("TAB\tHERE")) << 1;
    QTest::newRow("note: a line break") << Select({}, {}, {}, QStringLiteral("\r\n")) << 1;
    QTest::newRow("note: beyond ASCII") << Select({}, {}, {}, QStringLiteral("µS/CM 中")) << 1;
    QTest::newRow("all at once")
        << Select(phAfter, AwkwardInstant(3), AwkwardInstant(11), QStringLiteral("'")) << 1;
}

void ServerReaderTest::awkwardEntriesExportAlike()
{
    QFETCH(Filter, filter);
    QFETCH(int, count);
    QCOMPARE(awkwardFromFile_->Count(filter), qint64(count));
    QCOMPARE(awkwardFromServer_->Count(filter), qint64(count));
    const QByteArray fromFile = ExportBytes(*awkwardFromFile_, filter);
    QVERIFY(fromFile.count("\r\n") > count);
    QCOMPARE(WithoutAttribution(ExportBytes(*awkwardFromServer_, filter)),
             WithoutAttribution(fromFile));
    QVERIFY2(awkwardFromServer_->Error().isEmpty(), qPrintable(awkwardFromServer_->Error()));
}

void ServerReaderTest::interruptedExportLeavesNoFile()
{
    const Reader reader(url_);
    const QString csv = home_.filePath(QStringLiteral("interrupted.csv"));
    QFile earlier(csv);
    QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("kept") == 4);
    earlier.close();
    QString error;
    // As the window's Cancel does: from another thread, while the export waits or writes.
    const auto progress = [&reader](qint64 done) {
        if (done == 10)
            std::thread([&reader] { reader.Interrupt(); }).join();
        return true;
    };
    QCOMPARE(ExportCsvFile(reader, {}, csv, progress, &error), ExportStatus::Failed);
    QVERIFY2(error.startsWith(QStringLiteral("The journal server %1 ")
                                  .arg(ParseLocation(url_)->Name())),
             qPrintable(error));
    QCOMPARE(FileBytes(csv), QByteArray("kept"));
    QCOMPARE(QDir(home_.path()).entryList({QStringLiteral("interrupted.csv*")}, QDir::Files),
             QStringList{QStringLiteral("interrupted.csv")});
}

void ServerReaderTest::serverGoneMidExportLeavesNoFile()
{
    test_server::Server &server = test_server::Shared();
    const Reader reader(server.Url(awkwardDatabase_));
    QVERIFY2(reader.Error().isEmpty(), qPrintable(reader.Error()));
    const QString csv = home_.filePath(QStringLiteral("gone.csv"));
    bool ended = false;
    const auto progress = [&](qint64) {
        // The administrator ends every session of the journal's database.
        if (!ended)
            ended = server.AsSuperuser(
                QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                               "datname = current_database() AND pid <> pg_backend_pid()"),
                awkwardDatabase_);
        return true;
    };
    QString error;
    QCOMPARE(ExportCsvFile(reader, {}, csv, progress, &error), ExportStatus::Failed);
    QVERIFY2(ended, qPrintable(server.Error()));
    QVERIFY2(error.contains(QStringLiteral(" cannot be reached: ")), qPrintable(error));
    QVERIFY(!QFile::exists(csv));
}

void ServerReaderTest::failuresNameTheServer_data()
{
    test_server::Server &server = test_server::Shared();
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("says");
    QTest::newRow("no server at the port")
        << QStringLiteral("postgresql://nobody@127.0.0.1:1/journal")
        << QStringLiteral("The journal server postgresql://nobody@127.0.0.1:1/journal cannot be "
                          "reached: ");
    const QString empty = server.CreateDatabase(QStringLiteral("empty"));
    QTest::newRow("a database without a journal")
        << server.Url(empty)
        << QStringLiteral("The journal server %1 holds no journal yet.")
               .arg(ParseLocation(server.Url(empty))->Name());
    QTest::newRow("a password in the URL")
        << QStringLiteral("postgresql://nobody:s3cret-word@127.0.0.1:1/journal")
        << QStringLiteral("The journal address holds a password");
}

void ServerReaderTest::failuresNameTheServer()
{
    QFETCH(QString, where);
    QFETCH(QString, says);
    const Reader reader(where);
    QVERIFY2(reader.Error().startsWith(says), qPrintable(reader.Error() + u'|' + says));
    QVERIFY(!reader.Error().contains(QStringLiteral("s3cret")));
    QVERIFY(reader.Ids().isEmpty());
    QCOMPARE(reader.Count(), qint64(-1));
    QString error;
    QCOMPARE(ExportCsvFile(where, {}, home_.filePath(QStringLiteral("failed.csv")), {}, &error),
             ExportStatus::Failed);
    QVERIFY2(error.startsWith(says), qPrintable(error));
    QVERIFY(!QFile::exists(home_.filePath(QStringLiteral("failed.csv"))));
}

QTEST_GUILESS_MAIN(ServerReaderTest)
#include "server_reader_test.moc"
