// A control looked up by a wrong name or kind is a fault in the window's own code: the program
// stops, in every build, and says which window and which name. Run in a child process, since the
// stop is the point.

#include "controls/form.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <cstring>

using namespace controls;

namespace {

const ControlRow kControls[] = {
    {.kind = Kind::Edit, .name = "Edit1", .rect = {10, 10, 80, 24}},
    {.kind = Kind::Label, .name = "Label1", .rect = {10, 40, 0, 0}, .text = "caption"},
};
const FormLayout kForm = {.caption = "   Look-ups ", .position = {0, 0}, .clientSize = {100, 80}};

// In the child: look up what argv names, then say "found" if the program is still running.
int LookUp(const char *what)
{
    Form form(kForm, kControls, nullptr);
    if (std::strcmp(what, "wrong-name") == 0)
        form.control<QLineEdit>("Edit2");
    else if (std::strcmp(what, "wrong-kind") == 0)
        form.control<QLineEdit>("Label1");
    else
        form.control<QLineEdit>("Edit1");
    std::fputs("found\n", stdout);
    return 0;
}

} // namespace

class ControlLookupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookUp_data();
    void lookUp();
};

void ControlLookupTest::lookUp_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("stops");
    QTest::addColumn<QString>("name");
    QTest::newRow("right name and kind") << "right" << false << "Edit1";
    QTest::newRow("wrong name") << "wrong-name" << true << "Edit2";
    QTest::newRow("wrong kind") << "wrong-kind" << true << "Label1";
}

void ControlLookupTest::lookUp()
{
    QFETCH(QString, what);
    QFETCH(bool, stops);
    QFETCH(QString, name);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--look-up"), what});
    QVERIFY(child.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    if (!stops) {
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(out, "found\n");
        return;
    }
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY2(!out.contains("found"), qPrintable(out));
    QVERIFY2(err.contains("\"Look-ups\"") && err.contains('"' + name + '"'), qPrintable(err));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--look-up") == 0)
        return LookUp(argv[2]);
    ControlLookupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "control_lookup_test.moc"
