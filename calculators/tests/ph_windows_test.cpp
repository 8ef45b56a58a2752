#include <QtTest>

class PhWindowsTest : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(PhWindowsTest)
#include "ph_windows_test.moc"
