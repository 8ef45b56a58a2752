// The journal read from a PostgreSQL server gives what the same entries give from a file: ids,
// counts, trends, Read, Each, EachStored and the CSV export byte for byte, under every filter; and
// a server that cannot be read is named, never with a password. The window's listing of them is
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

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

QByteArray Export(const Reader &reader, const Filter &filter)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (ExportCsv(reader, filter, buffer, {}, &error) != ExportStatus::Written)
        qWarning("export failed: %s", qPrintable(error));
    return bytes;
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
    void failuresNameTheServer_data();
    void failuresNameTheServer();

private:
    void AddFilters();

    QTemporaryDir home_;
    QString file_;
    QString url_;
    std::unique_ptr<Reader> fromFile_;
    std::unique_ptr<Reader> fromServer_;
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
    QCOMPARE(Export(*fromServer_, filter), Export(*fromFile_, filter));
    QVERIFY(fromServer_->Error().isEmpty());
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
}

void ServerReaderTest::sameExportFile()
{
    const QString fromFile = home_.filePath(QStringLiteral("file.csv"));
    const QString fromServer = home_.filePath(QStringLiteral("server.csv"));
    QString error;
    QCOMPARE(ExportCsvFile(file_, {}, fromFile, {}, &error), ExportStatus::Written);
    QCOMPARE(ExportCsvFile(url_, {}, fromServer, {}, &error), ExportStatus::Written);
    QVERIFY(error.isEmpty());
    QCOMPARE(FileBytes(fromServer), FileBytes(fromFile));
    QCOMPARE(CountEntries(url_, {}, &error), qint64(kEntries));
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
