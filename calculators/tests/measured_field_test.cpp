#include <QtTest>

class MeasuredFieldTest : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(MeasuredFieldTest)
#include "measured_field_test.moc"
