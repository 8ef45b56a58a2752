// The sender of a server's journal: it waits longer and longer between attempts while nobody
// answers, tells the status bar whenever being online changes, has a note on its way before
// Flush returns, and lets a program leave while its server hangs.

#include "journal/journal.h"
#include "journal/location.h"
#include "journal/server/queue.h"
#include "journal/tests/test_support.h"
#include "test_server.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <future>
#include <thread>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

class SenderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void backsOffWhileNobodyAnswers();
    void toldWhenOnlyBeingOnlineChanges();
    void flushWaitsForANote();
    void leavesWhileItsServerHangs();

private:
    QTemporaryDir data_;
    test_server::Server *server_ = nullptr;
};

void SenderTest::initTestCase()
{
    qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
    server_ = &test_server::Shared();
    if (!server_->Skip().isEmpty())
        QSKIP(qPrintable(server_->Skip()));
    QVERIFY2(server_->Error().isEmpty(), qPrintable(server_->Error()));
}

// A host that takes every connection and hangs up at once, as a server starting up would: the
// sender must not knock again and again. Over three seconds the back-off (0.5, 1, 2 s) allows
// four attempts of two connections each (and a few more on a slow machine); a sender without it makes hundreds.
void SenderTest::backsOffWhileNobodyAnswers()
{
    QTcpServer host;
    QVERIFY(host.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&host, &QTcpServer::newConnection, &host, [&] {
        while (QTcpSocket *socket = host.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    Journal journal(QStringLiteral("postgresql://nobody@127.0.0.1:%1/journal").arg(host.serverPort()));
    QVERIFY(journal.Record(Samples()[0]) != 0);
    QTRY_VERIFY_WITH_TIMEOUT(connections > 0, 30'000);
    QTest::qWait(3000);
    QVERIFY2(connections <= 20, qPrintable(QString::number(connections)));
    QVERIFY(journal.Offline());
    QCOMPARE(journal.WaitingCount(), 1);
}

// The count stays at nought while the server goes away and comes back: Backlog is told each
// time all the same, or the status bar would say "offline" of a server long back.
void SenderTest::toldWhenOnlyBeingOnlineChanges()
{
    test_server::OwnServer own;
    test_server::Server &server = own.server();
    QVERIFY2(server.Skip().isEmpty() && server.Error().isEmpty(),
             qPrintable(server.Skip() + server.Error()));
    const QString database = server.CreateDatabase(QStringLiteral("online"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    Journal journal(server.Url(database));
    QSignalSpy backlog(&journal, &Journal::Backlog);
    QSignalSpy committed(&journal, &Journal::Committed);
    QVERIFY(journal.Record(Samples()[0]) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, 30'000);
    const qint64 id = committed.first().at(1).toLongLong();
    QVERIFY(journal.Flush(30s));
    QTRY_VERIFY_WITH_TIMEOUT(!backlog.isEmpty() && !backlog.last().at(1).toBool(), 30'000);

    QVERIFY(own.Pause());
    // An attempt, the count unchanged; with a reason, as it replaces the sample's note.
    journal.SetNote(id, QStringLiteral("while away"), QStringLiteral("rechecked"));
    QTRY_VERIFY_WITH_TIMEOUT(backlog.last().at(1).toBool(), 30'000);
    QCOMPARE(backlog.last().at(0).toLongLong(), 0);
    QVERIFY(own.Resume());
    QTRY_VERIFY_WITH_TIMEOUT(!backlog.last().at(1).toBool(), 60'000);
    QCOMPARE(backlog.last().at(0).toLongLong(), 0);
    // The note waited for the server rather than being lost.
    QTRY_COMPARE_WITH_TIMEOUT(server.Column(QStringLiteral("SELECT note FROM entry"), database),
                              QStringList{QStringLiteral("while away")}, 60'000);
}

// Flush returns only once the note it was given is on the server.
void SenderTest::flushWaitsForANote()
{
    const QString database = server_->CreateDatabase(QStringLiteral("note"));
    QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
    Journal journal(server_->Url(database));
    QSignalSpy committed(&journal, &Journal::Committed);
    QVERIFY(journal.Record(Samples()[0]) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, 30'000);
    QVERIFY(journal.Flush(30s));
    for (int n = 1; n <= 5; ++n) {
        const QString note = QStringLiteral("note %1").arg(n);
        journal.SetNote(committed.first().at(1).toLongLong(), note, QStringLiteral("rechecked"));
        QVERIFY(journal.Flush(30s));
        QCOMPARE(server_->Column(QStringLiteral("SELECT note FROM entry"), database),
                 QStringList{note});
    }
}

// The server stops answering (its processes stopped) while the sender waits on it: destroying
// the Journal breaks the connection off and joins the sender, long before any network timeout,
// and the entry recorded meanwhile is kept in the local queue.
void SenderTest::leavesWhileItsServerHangs()
{
    test_server::OwnServer own;
    test_server::Server &server = own.server();
    QVERIFY2(server.Skip().isEmpty() && server.Error().isEmpty(),
             qPrintable(server.Skip() + server.Error()));
    const QString database = server.CreateDatabase(QStringLiteral("hangs"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    const QString url = server.Url(database);
    std::atomic<bool> thawedByGuard = false;
    std::promise<void> left;
    std::thread guard([&, done = left.get_future()] {
        // Whatever happens, the server goes on after a minute, so the test cannot hang.
        if (done.wait_for(60s) == std::future_status::timeout) {
            thawedByGuard = true;
            own.Thaw();
        }
    });
    const auto release = qScopeGuard([&] {
        left.set_value();
        guard.join();
        own.Thaw();
    });
    {
        auto journal = std::make_unique<Journal>(url);
        QSignalSpy committed(journal.get(), &Journal::Committed);
        QVERIFY(journal->Record(Samples()[0]) != 0);
        QTRY_COMPARE_WITH_TIMEOUT(committed.size(), 1, 30'000);
        QVERIFY(own.Freeze());
        QVERIFY(journal->Record(Samples()[1]) != 0);
        // In the local queue, and the sender stuck on its way to the frozen server.
        QVERIFY(!journal->Flush(2s));
        journal.reset();
    }
    QVERIFY2(!thawedByGuard, "leaving waited for the frozen server");
    detail::Queue queue(QueuePath(ParseLocation(url)->server.value()));
    QString problem;
    QVERIFY2(queue.Open(problem), qPrintable(problem));
    QCOMPARE(queue.Count(), 1);
}

QTEST_GUILESS_MAIN(SenderTest)
#include "sender_test.moc"
