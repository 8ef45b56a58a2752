/*
 * Checks the clock's long-time and short-date texts against fixed locales, and checks that the
 * system locale used for them follows the time-format environment variables. The fixed-locale rows
 * call LongTimeText and ShortDateText directly. The environment rows run this same program again
 * with a print argument, under an environment stripped of every locale variable and given only the
 * row's settings, and compare the two lines it prints. main chooses between the child role and the
 * test role from its arguments.
 */
#include "controls/clock_text.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <cstdio>

using namespace controls;

namespace {

// The argument that makes this program print the clock's texts in the system locale instead of
// testing: the child run of ClockTextTest::followsTheTimeCategory.
constexpr char kPrintArgument[] = "--print-clock-texts";
// Day 4 and month 3 differ, so the order shows: de_DE prints 04.03.26 (day first), en_US prints
// 3/4/26 (month first).
const QDate kDate(2026, 3, 4);
// Hour 21 shows whether a locale counts to 24 (21:05:07) or uses 12 hours (9:05:07 PM).
const QTime kTime(21, 5, 7);

int PrintClockTexts()
{
    // A window's locale() is the default locale, which is the system's.
    const QLocale locale;
    // The date goes on the first line and the time on the second; the parent reads them back in
    // that order.
    std::printf("%s\n%s\n", qUtf8Printable(ShortDateText(locale, kDate)),
                qUtf8Printable(LongTimeText(locale, kTime)));
    // The parent requires exit code 0.
    return 0;
}

} // namespace

class ClockTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void longTime_data();
    void longTime();
    void shortDate_data();
    void shortDate();
    void followsTheTimeCategory_data();
    void followsTheTimeCategory();
};

void ClockTextTest::longTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    // Each row fixes one trait of the long time: a leading zero, 24 or 12 hours, how midnight and
    // noon read on a 12-hour clock, a locale's own separator, and a day-period marker placed
    // before the time.
    QTest::newRow("de_DE morning, leading zero") << "de_DE" << QTime(9, 5, 7) << "09:05:07";
    QTest::newRow("de_DE evening, 24 hours") << "de_DE" << QTime(21, 5, 7) << "21:05:07";
    QTest::newRow("en_GB midnight") << "en_GB" << QTime(0, 0, 0) << "00:00:00";
    QTest::newRow("en_US morning, no leading zero") << "en_US" << QTime(9, 5, 7) << "9:05:07 AM";
    QTest::newRow("en_US evening, 12 hours") << "en_US" << QTime(21, 5, 7) << "9:05:07 PM";
    // On a 12-hour clock hour 0 reads as 12 AM, not 0.
    QTest::newRow("en_US midnight is 12") << "en_US" << QTime(0, 0, 59) << "12:00:59 AM";
    QTest::newRow("en_US noon is 12 PM") << "en_US" << QTime(12, 30, 0) << "12:30:00 PM";
    // Finnish uses dots between the fields and drops the hour's leading zero.
    QTest::newRow("fi_FI own separator") << "fi_FI" << QTime(9, 5, 7) << "9.05.07";
    QTest::newRow("ko_KR marker first")
        << "ko_KR" << QTime(15, 0, 1) << QStringLiteral("오후 3:00:01");
}

void ClockTextTest::longTime()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    QCOMPARE(LongTimeText(QLocale(locale), time), expected);
}

void ClockTextTest::shortDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    // en_GB keeps a four-digit year, while de_DE and en_US use two digits. The C locale gives
    // month/day/two-digit year.
    QTest::newRow("de_DE") << "de_DE"
                           << "04.03.26";
    QTest::newRow("en_GB") << "en_GB"
                           << "04/03/2026";
    QTest::newRow("en_US") << "en_US"
                           << "3/4/26";
    QTest::newRow("C, the POSIX short date") << "C"
                                             << "03/04/26";
}

void ClockTextTest::shortDate()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(ShortDateText(QLocale(locale), kDate), expected);
}

void ClockTextTest::followsTheTimeCategory_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    // Qt's system locale takes its language from LC_ALL, LC_MESSAGES or LANG, but its formats
    // from LC_ALL, LC_TIME or LANG: the rows where the two disagree are the ones that matter.
    QTest::newRow("nothing set") << QStringList{} << "03/04/26"
                                 << "21:05:07";
    // The C, C.UTF-8 and POSIX settings all fall back to the same output as having nothing set.
    QTest::newRow("LANG=C") << QStringList{"LANG=C"} << "03/04/26"
                            << "21:05:07";
    QTest::newRow("LANG=C.UTF-8") << QStringList{"LANG=C.UTF-8"} << "03/04/26"
                                  << "21:05:07";
    QTest::newRow("LANG=POSIX") << QStringList{"LANG=POSIX"} << "03/04/26"
                                << "21:05:07";
    QTest::newRow("LANG=de_DE") << QStringList{"LANG=de_DE.UTF-8"} << "04.03.26"
                                << "21:05:07";
    // LC_TIME overrides LANG for formats: C alone would give 03/04/26, but the German time
    // category gives 04.03.26.
    QTest::newRow("LANG=C, LC_TIME=de_DE")
        << QStringList{"LANG=C", "LC_TIME=de_DE.UTF-8"} << "04.03.26"
        << "21:05:07";
    QTest::newRow("LANG=C, LC_TIME=en_US")
        << QStringList{"LANG=C", "LC_TIME=en_US.UTF-8"} << "3/4/26"
        << "9:05:07 PM";
    QTest::newRow("LANG=C, LC_TIME=fi_FI")
        << QStringList{"LANG=C", "LC_TIME=fi_FI.UTF-8"} << "4.3.2026"
        << "21.05.07";
    QTest::newRow("LANG=de_DE, LC_TIME=C")
        << QStringList{"LANG=de_DE.UTF-8", "LC_TIME=C"} << "03/04/26"
        << "21:05:07";
    QTest::newRow("LANG=de_DE, LC_TIME=POSIX")
        << QStringList{"LANG=de_DE.UTF-8", "LC_TIME=POSIX"} << "03/04/26"
        << "21:05:07";
    // LC_MESSAGES changes only the language, so the German formats from LANG remain.
    QTest::newRow("LANG=de_DE, LC_MESSAGES=C")
        << QStringList{"LANG=de_DE.UTF-8", "LC_MESSAGES=C"} << "04.03.26"
        << "21:05:07";
    // LC_ALL outranks both LC_TIME and LANG.
    QTest::newRow("LC_ALL=C over LC_TIME=de_DE")
        << QStringList{"LANG=de_DE.UTF-8", "LC_TIME=de_DE.UTF-8", "LC_ALL=C"} << "03/04/26"
        << "21:05:07";
    QTest::newRow("LC_ALL=en_US over LC_TIME=de_DE")
        << QStringList{"LANG=C", "LC_TIME=de_DE.UTF-8", "LC_ALL=en_US.UTF-8"} << "3/4/26"
        << "9:05:07 PM";
    QTest::newRow("LC_ALL=de_DE over LC_TIME=C")
        << QStringList{"LANG=C", "LC_TIME=C", "LC_ALL=de_DE.UTF-8"} << "04.03.26"
        << "21:05:07";
}

// The system locale is read from the environment the program starts with, so each row runs this
// program again with its own.
void ClockTextTest::followsTheTimeCategory()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, date);
    QFETCH(QString, time);

    // Every locale variable is removed first, so the outer run's settings cannot leak into a row;
    // the "nothing set" row therefore tests the bare fallback.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LANG", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    for (const QString &setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    QProcess child;
    child.setProcessEnvironment(env);
    // The child is this same executable, given only the print argument.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPrintArgument)});
    // A bound, not a timing: a child that never ends fails the row instead of hanging the run.
    const bool finished = child.waitForFinished(60000);
    // The child is killed before the check fails, so a hung child does not outlive the row.
    if (!finished)
        child.kill();
    QVERIFY2(finished, "the child run did not end");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The output "date\ntime\n" splits into three parts, the last one empty. value() returns an
    // empty string for a missing line, so short output fails the comparison instead of indexing
    // out of range.
    const QStringList printed = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
    QCOMPARE(printed.value(0), date);
    QCOMPARE(printed.value(1), time);
}

int main(int argc, char *argv[])
{
    // The child role needs no windows, so it builds only a QCoreApplication and exits once it has
    // printed.
    if (argc == 2 && qstrcmp(argv[1], kPrintArgument) == 0) {
        QCoreApplication app(argc, argv);
        return PrintClockTexts();
    }
    QApplication app(argc, argv);
    ClockTextTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "clock_text_test.moc"
