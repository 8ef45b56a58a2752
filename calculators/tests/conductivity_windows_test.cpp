#include <QtTest>

class ConductivityWindowsTest : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(ConductivityWindowsTest)
#include "conductivity_windows_test.moc"
