// The journal window as the program opens it: from its module, loaded at the first Ctrl+J by an
// executable built like the program, beside which the module linked for it lies. Also what the
// loader says about a file that is not that module.

#include "controls/tests/modal_watchdog.h"
#include "journal/journal.h"
#include "shell/journal_module.h"
#include "shell/journal_opening.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <dlfcn.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kEntries = 12;

const QStringList kWindowsLibraries = {QStringLiteral("libQt6Charts"),
                                       QStringLiteral("libQt6PrintSupport"),
                                       QStringLiteral("libQt6OpenGL")};

QString Maps()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

QDialog *OpenWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("JournalWindow") && widget->isVisible())
            return static_cast<QDialog *>(widget);
    return nullptr;
}

journal::Entry Make(int n)
{
    journal::Entry entry;
    entry.instant = QDateTime(QDate(2026, 12, 1), QTime(12, 0)).addSecs(n * 3600);
    entry.calculator = QStringLiteral("conductivity-after");
    for (const QString &field : journal::FieldsOf(entry.calculator))
        entry.inputs.append({field, field + QStringLiteral(" = 1"), 1});
    entry.unit = QStringLiteral("µS/cm");
    entry.resultText = QString::number(n);
    entry.resultValue = n;
    entry.outcome = QStringLiteral("result");
    return entry;
}

} // namespace

class JournalModuleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensTheWindowFromTheModule();
    void refusesWhatIsNotTheModule_data();
    void refusesWhatIsNotTheModule();
};

void JournalModuleTest::initTestCase()
{
    // A module that does not load answers with a box: a failure, not a wait.
    ModalWatchdog::start();
}

void JournalModuleTest::opensTheWindowFromTheModule()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    journal::Journal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    for (int n = 1; n <= kEntries; ++n)
        QVERIFY(journal.Record(Make(n)) > 0);
    QVERIFY(journal.Flush(30s));
    SetWindowJournal(&journal);

    const QString module = JournalModulePath(QCoreApplication::applicationDirPath());
    QString maps = Maps();
    QVERIFY(!maps.isEmpty());
    QVERIFY2(!maps.contains(module), qPrintable(module));
    for (const QString &library : kWindowsLibraries)
        QVERIFY2(!maps.contains(library), qPrintable(library + " mapped before the window"));

    OpenJournalWindow();
    QDialog *window = OpenWindow();
    QVERIFY(window);
    auto *table = window->findChild<QTableView *>(QStringLiteral("entries"));
    QVERIFY(table);
    QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), kEntries, 5000);

    maps = Maps();
    QVERIFY2(maps.contains(module), qPrintable(module));
    QVERIFY(maps.contains(QStringLiteral("libQt6Charts")));
    // The window's class is the module's own...
    Dl_info where{};
    QVERIFY(dladdr(window->metaObject(), &where));
    QCOMPARE(QString::fromLocal8Bit(where.dli_fname), module);
    // ...and the journal's is the program's: a copy in the module would make qobject_cast and
    // the journal's statics disagree between the two.
    void *handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(handle);
    QVERIFY(!dlsym(handle, "_ZN7journal7Journal16staticMetaObjectE"));
    QVERIFY(dlsym(RTLD_DEFAULT, "_ZN7journal7Journal16staticMetaObjectE"));
    dlclose(handle);

    // Ctrl+J again raises that one.
    OpenJournalWindow();
    int open = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        open += widget->inherits("JournalWindow") && widget->isVisible();
    QCOMPARE(open, 1);

    delete window;
    SetWindowJournal(nullptr);
}

void JournalModuleTest::refusesWhatIsNotTheModule_data()
{
    QTest::addColumn<QString>("copied"); // put where the module would be; empty: nothing there
    QTest::addColumn<QString>("because");
    QTest::newRow("missing") << QString() << QStringLiteral("is missing");
    QTest::newRow("not a library") << QStringLiteral(TEXT_FILE) << QStringLiteral("Cannot load");
    QTest::newRow("another library") << QStringLiteral(STUB_WITHOUT_ENTRY)
                                     << QStringLiteral("is not this program's journal window");
    QTest::newRow("needs what the program lacks")
        << QStringLiteral(STUB_NEEDING_MORE) << QStringLiteral("undefined symbol");
    QTest::newRow("another version of the interface")
        << QStringLiteral(STUB_OTHER_VERSION)
        << QStringLiteral("offers version %1 of the journal window's interface")
               .arg(kJournalWindowInterface + 1);
    // The program's own module: its symbols are all here, but it was linked for drumwater.
    QTest::newRow("built for another program")
        << QStringLiteral(PROGRAMS_MODULE) << QStringLiteral("built for another build");
}

void JournalModuleTest::refusesWhatIsNotTheModule()
{
    QFETCH(QString, copied);
    QFETCH(QString, because);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!copied.isEmpty())
        QVERIFY(QFile::copy(copied, dir.filePath(QStringLiteral(JOURNAL_MODULE_FILE))));
    const QString path = JournalModulePath(dir.path());
    const LoadedJournalModule loaded = LoadJournalModule(dir.path());
    QVERIFY(!loaded.make);
    QVERIFY2(loaded.problem.contains(path), qPrintable(loaded.problem));
    QVERIFY2(loaded.problem.contains(because), qPrintable(loaded.problem));
}

QTEST_MAIN(JournalModuleTest)
#include "journal_module_test.moc"
