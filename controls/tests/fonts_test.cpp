#include <QFont>
#include <QFontInfo>
#include <QTest>

// Every layout table was measured with Times New Roman and Arial; without their metric twins the
// captions no longer fit their controls, so this must fail loudly rather than let the layout drift.
class FontsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void metricTwinsAreInstalled_data();
    void metricTwinsAreInstalled();
};

void FontsTest::metricTwinsAreInstalled_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("twin");
    QTest::newRow("Times New Roman") << "Times New Roman"
                                     << "Liberation Serif";
    QTest::newRow("Arial") << "Arial"
                           << "Liberation Sans";
}

void FontsTest::metricTwinsAreInstalled()
{
    QFETCH(QString, family);
    QFETCH(QString, twin);
    const QString resolved = QFontInfo(QFont(family)).family();
    QVERIFY2(resolved == twin,
             qPrintable(QStringLiteral("%1 resolves to %2, not %3: install fonts-liberation")
                            .arg(family, resolved, twin)));
}

QTEST_MAIN(FontsTest)
#include "fonts_test.moc"
