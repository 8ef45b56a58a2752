#include "controls/clock_text.h"

#include <QTest>

using namespace controls;

class ClockTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void longTime_data();
    void longTime();
    void shortDate_data();
    void shortDate();
};

void ClockTextTest::longTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    const QLocale us(QStringLiteral("en_US"));
    const QString am = us.amText(), pm = us.pmText();
    QTest::newRow("de_DE morning, leading zero") << "de_DE" << QTime(9, 5, 7) << "09:05:07";
    QTest::newRow("de_DE evening, 24 hours") << "de_DE" << QTime(21, 5, 7) << "21:05:07";
    QTest::newRow("en_GB midnight") << "en_GB" << QTime(0, 0, 0) << "00:00:00";
    QTest::newRow("en_US morning, no leading zero") << "en_US" << QTime(9, 5, 7) << "9:05:07 " + am;
    QTest::newRow("en_US evening, 12 hours") << "en_US" << QTime(21, 5, 7) << "9:05:07 " + pm;
    QTest::newRow("en_US midnight is 12") << "en_US" << QTime(0, 0, 59) << "12:00:59 " + am;
    QTest::newRow("en_US noon is 12 PM") << "en_US" << QTime(12, 30, 0) << "12:30:00 " + pm;
    QTest::newRow("fi_FI own separator") << "fi_FI" << QTime(9, 5, 7) << "9.05.07";
    const QLocale ko(QStringLiteral("ko_KR"));
    QTest::newRow("ko_KR marker first") << "ko_KR" << QTime(15, 0, 1) << ko.pmText() + " 3:00:01";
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
    // The locale's own pattern, whatever it is; a fixed pattern here would pin Qt's CLDR data.
    for (const char *name : {"de_DE", "en_GB", "en_US"}) {
        const QLocale l(QString::fromLatin1(name));
        QTest::newRow(name) << name
                            << QDate(2026, 3, 4).toString(l.dateFormat(QLocale::ShortFormat));
    }
    QTest::newRow("C, the POSIX short date") << "C"
                                             << "03/04/26";
}

void ClockTextTest::shortDate()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    const QString text = ShortDateText(QLocale(locale), QDate(2026, 3, 4));
    QCOMPARE(text, expected);
    QVERIFY(text.contains(u'4')); // it is a date, not an empty text
}

QTEST_MAIN(ClockTextTest)
#include "clock_text_test.moc"
