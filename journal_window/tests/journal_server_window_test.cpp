// The journal window on a PostgreSQL server: it lists a page at a time, filters on the server,
// says in its status line when the server cannot be read and lists again once it answers; and
// the main window's status bar tells how many entries wait while the server is offline.

#include "controls/status_bar.h"
#include "controls/tests/modal_watchdog.h"
#include "journal/audit.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "journal_window/listing.h"
#include "journal_window/window.h"
#include "shell/Unit1.h"
#include "shell/journal_opening.h"
#include "shell/journal_start.h"
#include "shell/start_up.h"
#include "test_server.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The pH-before entries, with `note` in their note when given.
journal::Filter PhBefore(const QString &note = {})
{
    journal::Filter filter;
    filter.calculator = QStringLiteral("ph-before");
    filter.noteText = note;
    return filter;
}

// More than two pages.
constexpr int kEntries = 2 * journal::Listing::kPage + 100;
const QDateTime kFirst(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

journal::Entry Make(int n)
{
    journal::Entry entry;
    entry.instant = kFirst.addSecs(qint64(n) * 600);
    entry.calculator = n % 3 == 0 ? QStringLiteral("ph-before") : QStringLiteral("conductivity-after");
    for (const QString &field : journal::FieldsOf(entry.calculator))
        entry.inputs.append({field, field + QStringLiteral(" = 1"), 1});
    entry.unit =
        entry.calculator.startsWith(u"ph") ? QStringLiteral("pH") : QStringLiteral("µS/cm");
    if (entry.unit == u"pH")
        entry.stop = QStringLiteral("settled");
    entry.resultText = QString::number(n * 1.5, 'f', 4);
    entry.resultValue = n * 1.5L;
    entry.outcome = QStringLiteral("result");
    entry.note = n % 10 == 0 ? QStringLiteral("Spike %1").arg(n) : QString();
    return entry;
}

QAbstractItemModel *ListingOf(JournalWindow &window)
{
    return static_cast<QAbstractProxyModel *>(
               window.findChild<QTableView *>("entries")->model())
        ->sourceModel();
}

// Whether the window's reading threads have answered everything asked of them.
bool Idle(JournalWindow &window)
{
    return QTest::qWaitFor([&window] { return !window.Reading(); }, 30000);
}

QList<qint64> ListedIds(JournalWindow &window)
{
    QAbstractItemModel *model = ListingOf(window);
    // Each page comes from the reading thread: the next is asked for once the last has come.
    Idle(window);
    while (model->canFetchMore({})) {
        model->fetchMore({});
        Idle(window);
    }
    QList<qint64> ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->index(row, journal::ViewId).data().toLongLong();
    return ids;
}

QList<qint64> NewestFirst(QList<qint64> ids)
{
    std::reverse(ids.begin(), ids.end());
    return ids;
}

QString StatusOf(JournalWindow &window)
{
    const auto *status = window.findChild<QLabel *>("status");
    return status->isVisible() ? status->text() : QString();
}

// Stops `server`'s processes; lets them go on when it ends, or after thirty seconds.
class ThawLater
{
public:
    explicit ThawLater(test_server::OwnServer &server) : server_(server)
    {
        frozen_ = server_.Freeze();
        watch_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_for(lock, 30s, [this] { return done_; }))
                server_.Thaw();
        });
    }
    ~ThawLater()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watch_.join();
        server_.Thaw();
    }
    bool Frozen() const { return frozen_; }

private:
    test_server::OwnServer &server_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool frozen_ = false;
    std::thread watch_;
};

} // namespace

class JournalServerWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void listsAPageAtATimeAndFilters();
    void unreachableServerIsSaid();
    void offlineAndBackAgain();
    void answersWhileItsServerHangs();
    void rolesDisableWhatTheyMayNot_data();
    void rolesDisableWhatTheyMayNot();

private:
    QTemporaryDir home_;
};

void JournalServerWindowTest::initTestCase()
{
    test_server::Server &server = test_server::Shared();
    if (!server.Skip().isEmpty())
        QSKIP(qPrintable(server.Skip()));
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    // The local queue goes beside the default journal: here, not the user's.
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toLocal8Bit());
    StartUp();
    ModalWatchdog::start();
}

void JournalServerWindowTest::cleanup()
{
    SetWindowJournal(nullptr);
}

void JournalServerWindowTest::listsAPageAtATimeAndFilters()
{
    test_server::Server &server = test_server::Shared();
    const QString url = server.Url(server.CreateDatabase(QStringLiteral("window")));
    journal::Journal journal(url);
    for (int n = 1; n <= kEntries; ++n)
        QVERIFY(journal.Record(Make(n)) > 0);
    QVERIFY(journal.Flush(60s));
    QCOMPARE(journal.WaitingCount(), 0);
    const journal::Reader reader(url);

    JournalWindow window(&journal);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Idle(window));
    QCOMPARE(StatusOf(window), QString());
    QAbstractItemModel *listing = ListingOf(window);
    // One page read, not the whole journal.
    QCOMPARE(listing->rowCount(), journal::Listing::kPage);
    QVERIFY(listing->canFetchMore({}));
    QCOMPARE(ListedIds(window), NewestFirst(reader.Ids()));

    auto *calculator = window.findChild<QComboBox *>("calculator");
    calculator->setCurrentIndex(calculator->findData(QStringLiteral("ph-before")));
    QCOMPARE(ListedIds(window),
             NewestFirst(reader.Ids(PhBefore())));
    window.findChild<QLineEdit *>("noteText")->setText(QStringLiteral("sPIKE"));
    const QList<qint64> spikes = NewestFirst(reader.Ids(PhBefore(QStringLiteral("spike"))));
    QVERIFY(!spikes.isEmpty());
    QTRY_COMPARE(ListedIds(window), spikes);
}

void JournalServerWindowTest::unreachableServerIsSaid()
{
    const QString url = QStringLiteral("postgresql://nobody@127.0.0.1:1/journal");
    journal::Journal journal(url);
    JournalWindow window(&journal);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // In the reader's words, or in the journal's once it has tried (below).
    QTRY_VERIFY2_WITH_TIMEOUT(StatusOf(window).startsWith(
                 QStringLiteral("The journal server %1 cannot be reached: ").arg(url)) ||
                 StatusOf(window).startsWith(QStringLiteral("The journal server %1 cannot be reached;")
                                                 .arg(journal.Where())),
             qPrintable(StatusOf(window)), 30000);
    QCOMPARE(ListingOf(window)->rowCount(), 0);

    // Once the journal knows the server is away, a window opened or refreshed does not try it
    // again itself (a host that never answers would hold the window for the connect timeout):
    // it says so from the journal's own attempts.
    QTRY_VERIFY_WITH_TIMEOUT(journal.Offline(), 30000);
    const QStringList connections = QSqlDatabase::connectionNames();
    JournalWindow later(&journal);
    later.show();
    QVERIFY(QTest::qWaitForWindowExposed(&later));
    // Named as the operator may read it: nobody@127.0.0.1:1/journal.
    QCOMPARE(journal.Where(), QStringLiteral("nobody@127.0.0.1:1/journal"));
    QCOMPARE(StatusOf(later), QStringLiteral("The journal server nobody@127.0.0.1:1/journal cannot "
                                             "be reached; 0 entries of this computer wait for it."));
    QCOMPARE(ListingOf(later)->rowCount(), 0);
    QCOMPARE(QSqlDatabase::connectionNames(), connections); // no reader tried the server
}

// A server of the test's own, stopped and started again under the windows.
void JournalServerWindowTest::offlineAndBackAgain()
{
    // Its folder is named after the application, whose name StartUp gave blanks that a URL's
    // passfile cannot carry.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("journal_server_window_test"));
    test_server::OwnServer own;
    QCoreApplication::setApplicationName(name);
    test_server::Server &server = own.server();
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    const QString url = server.Url(server.CreateDatabase(QStringLiteral("offline")));

    TForm1 form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *bar = form.control<controls::StatusBar>("StatusBar1");
    const QString plant = bar->panelText(0);
    std::unique_ptr<journal::Journal> journal;
    OpenJournalAfterFirstPaint(&form, {.off = false, .path = url, .refused = {}, .given = true},
                               journal);
    QTRY_VERIFY(journal);
    QVERIFY(journal->Record(Make(1)) > 0);
    QVERIFY(journal->Flush(30s));
    QCOMPARE(journal->WaitingCount(), 0);

    auto window = std::make_unique<JournalWindow>(journal.get());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(ListedIds(*window).size(), 1);

    QVERIFY(own.Pause());
    for (int n = 2; n <= 3; ++n)
        QVERIFY(journal->Record(Make(n)) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(bar->panelText(0),
                              QStringLiteral("journal offline (2 waiting) \u2014 %1").arg(journal->Where()),
                              30000);
    QTRY_VERIFY_WITH_TIMEOUT(StatusOf(*window).contains(QStringLiteral("cannot be reached")),
                             30000);

    QVERIFY(own.Resume());
    QTRY_COMPARE_WITH_TIMEOUT(bar->panelText(0), plant, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(StatusOf(*window), QString(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(ListedIds(*window).size(), 3, 30000);
    window.reset();
    SetWindowJournal(nullptr);
    journal.reset();
}

// A server that stops answering (its processes stopped, so it takes connections and says
// nothing) under an open window: the window answers clicks and keys at once and says it is
// reading; the rows come once the server answers again; a window closed while its read waits
// lets go at once.
void JournalServerWindowTest::answersWhileItsServerHangs()
{
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("journal_server_window_test"));
    test_server::OwnServer own;
    QCoreApplication::setApplicationName(name);
    test_server::Server &server = own.server();
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    const QString url = server.Url(server.CreateDatabase(QStringLiteral("hangs")));
    auto journal = std::make_unique<journal::Journal>(url);
    for (int n = 1; n <= 6; ++n)
        QVERIFY(journal->Record(Make(n)) > 0);
    QVERIFY(journal->Flush(30s));
    const QList<qint64> all = NewestFirst(journal::Reader(url).Ids());
    const QList<qint64> ph = NewestFirst(journal::Reader(url).Ids(PhBefore()));

    auto window = std::make_unique<JournalWindow>(journal.get());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(ListedIds(*window), all);
    auto *reading = window->findChild<QLabel *>("reading");
    QVERIFY(!reading->isVisible());

    // Were the window's thread to wait for the server, the test would wait with it: the server
    // goes on after a while whatever happens, and the timings below fail.
    std::optional<ThawLater> thaw(std::in_place, own);
    QVERIFY(thaw->Frozen());

    auto *calculator = window->findChild<QComboBox *>("calculator");
    auto *note = window->findChild<QLineEdit *>("noteText");
    auto *fromOn = window->findChild<QCheckBox *>("fromOn");
    QElapsedTimer answered;
    answered.start();
    calculator->setCurrentIndex(calculator->findData(QStringLiteral("ph-before")));
    QTRY_VERIFY_WITH_TIMEOUT(reading->isVisible(), 5000);
    QTest::mouseClick(fromOn, Qt::LeftButton, {}, QPoint(4, fromOn->height() / 2));
    QTest::mouseClick(fromOn, Qt::LeftButton, {}, QPoint(4, fromOn->height() / 2));
    QTest::keyClicks(note, QStringLiteral("x"));
    QTest::keyClick(note, Qt::Key_Backspace);
    // The connect timeout is ten seconds, TCP's minutes: the window answered long before.
    const qint64 ms = answered.elapsed();
    QVERIFY2(ms < 3000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QVERIFY(!fromOn->isChecked());
    QCOMPARE(note->text(), QString());
    QVERIFY(reading->isVisible());
    QVERIFY(window->Reading());

    thaw.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!reading->isVisible(), 30000);
    QCOMPARE(ListedIds(*window), ph);

    // Closed while its read waits for the server: it lets go at once, and nothing is left
    // running that a later thaw could trip over.
    thaw.emplace(own);
    QVERIFY(thaw->Frozen());
    calculator->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(window->Reading(), 5000);
    answered.restart();
    window.reset();
    const qint64 closing = answered.elapsed();
    QVERIFY2(closing < 3000, qPrintable(QStringLiteral("%1 ms").arg(closing)));
    thaw.reset();
    SetWindowJournal(nullptr);
    journal.reset();
}

QTEST_MAIN(JournalServerWindowTest)
#include "journal_server_window_test.moc"

void JournalServerWindowTest::rolesDisableWhatTheyMayNot_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("editNorms");
    QTest::newRow("operator") << QStringLiteral("PG_OPERATOR") << QStringLiteral("drumwater_operator") << false << false;
    QTest::newRow("reviewer") << QStringLiteral("PG_REVIEWER") << QStringLiteral("drumwater_reviewer") << true << false;
    QTest::newRow("chemist") << QStringLiteral("PG_CHEMIST") << QStringLiteral("drumwater_chemist") << true << true;
}

void JournalServerWindowTest::rolesDisableWhatTheyMayNot()
{
    QFETCH(QString, login);
    QFETCH(QString, group);
    QFETCH(bool, sign);
    QFETCH(bool, editNorms);
    test_server::Server &server = test_server::Shared();
    const QString database = server.CreateDatabase(QStringLiteral("rights"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    {
        journal::Journal owner(server.Url(database));
        for (int n = 1; n <= 3; ++n)
            QVERIFY(owner.Record(Make(n)) > 0);
        QVERIFY(owner.Flush(60s));
    }
    const journal::ChangeOutcome roles = journal::SetupRoles(server.Url(database));
    QVERIFY2(roles.status == journal::ChangeStatus::Done, qPrintable(roles.message));
    const QString role = server.Value(login.toLatin1().constData());
    QVERIFY2(server.AsSuperuser(QStringLiteral("GRANT %1 TO %2").arg(group, role)),
             qPrintable(server.Error()));

    journal::Journal journal(server.Url(database, role));
    JournalWindow window(&journal);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Idle(window));
    QTRY_COMPARE_WITH_TIMEOUT(ListingOf(window)->rowCount(), 3, 10000);
    const auto *note = window.findChild<QPushButton *>("noteButton");
    // Every role may note: the button as it always was.
    QTRY_VERIFY_WITH_TIMEOUT(note->isEnabled(), 10000);
    QCOMPARE(note->toolTip(), QString());
    const auto allowed = [&](const char *name, bool may, const char *right) {
        const auto *action = window.findChild<QAction *>(name);
        QVERIFY(action);
        QTRY_COMPARE_WITH_TIMEOUT(action->isEnabled(), may, 10000);
        // Refused, the tooltip names the role and the group that holds the right.
        QCOMPARE(action->toolTip().contains(QLatin1String(right)) &&
                     action->toolTip().contains(role),
                 !may);
    };
    allowed("sign", sign, "drumwater_reviewer");
    allowed("samplingPoints", editNorms, "drumwater_chemist");
    allowed("limits", editNorms, "drumwater_chemist");
}
