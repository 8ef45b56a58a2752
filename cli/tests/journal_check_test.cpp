// `drumwater journal check` through the real program: one line, and the status a script reads
// (0 sound, 5 not sound or not readable, 2 wrong usage); the file is never changed.

#include "journal/file/schema.h"
#include "journal/testing/generate.h"
#include "journal/tests/test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace journal_test;

namespace {

using Stage = std::function<void(const QString &path)>;

// The outcome of one run of the program: its exit status and both output streams, decoded as
// UTF-8.
struct Ran
{
    // Stays -1 when the program did not start, did not answer in time or did not exit normally, so
    // none of the verdict statuses 0, 2 or 5 can match by accident.
    int status = -1;
    QString out, err;
};

Ran Run(const QStringList &arguments)
{
    // Created on the first call and removed when the test process ends; every run points HOME at
    // it, so the program reads no settings or journal of the user's.
    static QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these gone the program finds no display and no journal in the environment; the journal
    // it checks comes only from --journal.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DRUMWATER_JOURNAL", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(DRUMWATER), arguments);
    if (!child.waitForStarted(30000))
        return {-1, {}, QStringLiteral("did not start")};
    // The wait is two minutes because a --full run on the 20,000-entry journal reads far more than
    // the quick check does.
    if (!child.waitForFinished(120000)) {
        // The hung child is killed and reaped before returning, so it does not outlive the test.
        child.kill();
        child.waitForFinished();
        return {-1, {}, QStringLiteral("no answer")};
    }
    // A crash counts as -1, whatever exit code QProcess holds for it.
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromUtf8(child.readAllStandardOutput()),
            QString::fromUtf8(child.readAllStandardError())};
}

// Fills a new journal at `path` through journal::Generate; an empty returned string is success,
// and any other string fails the test showing the message.
void Generate(const QString &path, qint64 count)
{
    QCOMPARE(journal::Generate(path, {.samples = Samples(),
                                      .count = count,
                                      .first = Utc(2020, 1, 1, 0, 0, 0, 0)}),
             QString());
}

// One page of old inputs in the far half of the file overwritten.
void Damage(const QString &path)
{
    // 20,000 entries make entry_input span many leaf pages, so one of them lies beyond the middle
    // of the file.
    Generate(path, 20'000);
    qint64 page = 0, size = 0;
    {
        // The connection lives only in this block, so it is closed before the file is opened for
        // raw writing.
        RawConnection raw(path);
        size = raw.Value(QStringLiteral("PRAGMA page_size")).toLongLong();
        // dbstat lists every page of the file; the query takes the first entry_input leaf in tree
        // order whose page number is above half the highest page.
        page = raw.Value(QStringLiteral(
                             "SELECT pageno FROM dbstat WHERE name = 'entry_input' AND "
                             "pagetype = 'leaf' AND pageno > (SELECT max(pageno) FROM dbstat) / 2 "
                             "ORDER BY path LIMIT 1"))
                   .toLongLong();
    }
    QFile file(path);
    // SQLite numbers pages from 1, so page p starts at byte (p - 1) * size; page 300 of 4096-byte
    // pages starts at 1,224,704. Requiring page > 2 leaves the first two pages untouched.
    QVERIFY(page > 2 && file.open(QIODevice::ReadWrite) && file.seek((page - 1) * size));
    // The eight-byte text repeated size / 8 times fills exactly one page, since SQLite page sizes
    // are powers of two; the write must report the whole page.
    QCOMPARE(file.write(QByteArray("damaged!").repeated(int(size / 8))), size);
}

} // namespace

class JournalCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
};

void JournalCheckTest::verdicts_data()
{
    // Each row gives the staging step, whether --full is passed, the expected status and words the
    // single output line must hold.
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("words");

    const Stage sound = [](const QString &path) { Generate(path, 100); };
    QTest::newRow("sound") << sound << false << 0 << "is sound";
    QTest::newRow("sound, every page") << sound << true << 0 << "every page checked";
    // The quick check does not notice the overwritten page and calls the journal sound; only the
    // row with --full expects 5.
    QTest::newRow("a damaged page, quickly") << Stage(Damage) << false << 0 << "is sound";
    QTest::newRow("a damaged page, every page") << Stage(Damage) << true << 5
                                                << "fails the integrity check";
    QTest::newRow("a text file") << Stage([](const QString &path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("calculator,ph\nph-before,9\n");
    }) << true << 5 << "not an SQLite database";
    // The stage writes nothing, so the path does not exist when the check runs.
    QTest::newRow("no file") << Stage([](const QString &) {}) << false << 5 << "no journal";
    QTest::newRow("a newer layout") << Stage([](const QString &path) {
        Generate(path, 1);
        // A user_version one above kSchemaVersion marks the file as a layout newer than this
        // program's.
        RawConnection(path).Exec(
            QStringLiteral("PRAGMA user_version = %1").arg(journal::detail::kSchemaVersion + 1));
    }) << false << 5 << "newer";
}

void JournalCheckTest::verdicts()
{
    QFETCH(Stage, stage);
    QFETCH(bool, full);
    QFETCH(int, status);
    QFETCH(QString, words);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    stage(path);
    // Both snapshots are taken after staging, so the comparisons below show that the check changed
    // neither the bytes nor the folder.
    const QByteArray before = FileBytes(path);
    const QStringList listing = QDir(dir.path()).entryList(QDir::Files);

    QStringList arguments{QStringLiteral("journal"), QStringLiteral("check"),
                          QStringLiteral("--journal"), path};
    if (full)
        arguments << QStringLiteral("--full");
    const Ran ran = Run(arguments);
    QCOMPARE(ran.status, status);
    // Exactly one newline: every verdict, failures included, is one line on stdout.
    QCOMPARE(ran.out.count(u'\n'), 1);
    QVERIFY2(ran.out.contains(words) && ran.out.contains(path), qPrintable(ran.out + ran.err));
    QCOMPARE(FileBytes(path), before);
    // A journal's reader may leave SQLite's empty log and index beside it; nothing else does.
    QStringList after = QDir(dir.path()).entryList(QDir::Files);
    // Only a file that starts with the SQLite header is opened as a database, so only then are
    // -wal and -shm files forgiven; after the text file or no file, any new file fails the
    // comparison.
    if (before.startsWith("SQLite format 3"))
        after.removeIf([](const QString &name) {
            return name.endsWith(u"-wal") || name.endsWith(u"-shm");
        });
    QCOMPARE(after, listing);
}

QTEST_GUILESS_MAIN(JournalCheckTest)

#include "journal_check_test.moc"
