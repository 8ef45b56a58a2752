// A program whose journal window's module is not where it looks (this test's folder has none):
// Ctrl+J says so, naming the file, and opens nothing; the main window stays, and the next Ctrl+J
// tries again.

#include "controls/tests/modal_watchdog.h"
#include "shell/Unit1.h"
#include "shell/journal_module.h"
#include "shell/journal_opening.h"
#include "shell/start_up.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

class JournalModuleMissingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ctrlJSaysWhyAndOpensNothing();
};

void JournalModuleMissingTest::initTestCase()
{
    StartUp();
    ModalWatchdog::start();
    InstallJournalKey();
    QVERIFY2(!QFileInfo::exists(JournalModulePath(QCoreApplication::applicationDirPath())),
             "a module where this test expects none");
}

void JournalModuleMissingTest::ctrlJSaysWhyAndOpensNothing()
{
    TForm1 form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString module = JournalModulePath(QCoreApplication::applicationDirPath());
    // Ctrl+J on `target`; what the box it opens said.
    const auto ctrlJ = [](QWidget *target) {
        QString said;
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                said = box->text();
                box->accept();
            }
        });
        QTest::keyClick(target, Qt::Key_J, Qt::ControlModifier);
        return said;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString said = ctrlJ(&form);
        QVERIFY2(said.contains(module), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("is missing")), qPrintable(said));
        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY(!widget->inherits("JournalWindow"));
        QVERIFY(form.isVisible());
    }

    // Over a calculator too; the calculator stays, and works.
    QWidget *calculator = nullptr;
    QString said;
    QTimer::singleShot(0, [&] {
        calculator = QApplication::activeModalWidget();
        if (!calculator)
            return;
        QWidget *focus = calculator->focusWidget() ? calculator->focusWidget() : calculator;
        said = ctrlJ(focus);
        if (QApplication::activeModalWidget() == calculator)
            calculator->close();
        else
            calculator = nullptr;
    });
    form.control<QAbstractButton>("SpeedButton1")->click();
    QVERIFY(calculator);
    QVERIFY2(said.contains(module), qPrintable(said));
}

QTEST_MAIN(JournalModuleMissingTest)
#include "journal_module_missing_test.moc"
