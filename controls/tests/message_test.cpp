/*
 * Checks the boxes that ShowMessage and ShowFaultBox open, and the window that ShowModalWindow
 * runs. Each test registers its answer with AnswerNextModal before making the call that opens the
 * window, and that answer runs inside the window's modal loop. The answer records what is shown
 * and dismisses the window, and the assertions run only after the call returns.
 */
#include "controls/message.h"
#include "controls/modal.h"
#include "modal_answer.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>

using namespace controls;

namespace {

class Probe : public QDialog
{
public:
    explicit Probe(QWidget *owner) : QDialog(owner) {}
};
// The test expects ShowModalWindow to create the Probe through this pointer during the modal loop
// and to reset it to null once the window is gone.
Probe *ProbeInstance = nullptr;

} // namespace

class MessageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any test runs, since every box is expected to carry this name as its title.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Demonstratuin programm..."));
    }
    void box_data();
    void box();
    void modalWindowIsDestroyedAfterwards();
};

void MessageTest::box_data()
{
    QTest::addColumn<bool>("fault");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("icon");
    const QString notice = QStringLiteral("You inputted pH <7. Please, repeat again");
    const QString fault = QStringLiteral("Floating point overflow");
    QTest::newRow("message, Enter")
        << false << int(Qt::Key_Return) << notice << int(QMessageBox::NoIcon);
    QTest::newRow("message, Esc") << false << int(Qt::Key_Escape) << notice
                                  << int(QMessageBox::NoIcon);
    // A fault is shown with a full stop appended and the Critical icon, while a message is shown
    // unchanged with no icon.
    QTest::newRow("fault, Enter") << true << int(Qt::Key_Return) << fault + u'.'
                                  << int(QMessageBox::Critical);
    QTest::newRow("fault, Esc") << true << int(Qt::Key_Escape) << fault + u'.'
                                << int(QMessageBox::Critical);
}

void MessageTest::box()
{
    QFETCH(bool, fault);
    QFETCH(int, key);
    QFETCH(QString, shown);
    QFETCH(int, icon);

    QString title, text, buttonText;
    int shownIcon = -1, buttons = 0;
    bool answered = false, centred = false;
    // Results are captured by reference and checked after the box closes, because a failing
    // QVERIFY inside the lambda only returns from the lambda.
    AnswerNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        shownIcon = box->icon();
        buttons = int(box->buttons().size());
        buttonText = box->buttons().value(0)->text();
        // A distance of one pixel is allowed, since halving an odd size rounds.
        centred = box->frameGeometry().center() == box->screen()->geometry().center() ||
                  (box->frameGeometry().center() - box->screen()->geometry().center())
                          .manhattanLength() <= 1;
        QTest::keyClick(box, Qt::Key(key));
        // Counts only if the key itself closed the box; otherwise AnswerNextModal would close it
        // afterwards.
        answered = !box->isVisible();
    });
    if (fault)
        ShowFaultBox(QStringLiteral("Floating point overflow"));
    else
        ShowMessage(QStringLiteral("You inputted pH <7. Please, repeat again"));

    QCOMPARE(title, QStringLiteral("Demonstratuin programm..."));
    QCOMPARE(text, shown);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(buttons, 1);
    QCOMPARE(buttonText, QStringLiteral("OK"));
    QVERIFY(centred);
    QVERIFY(answered);
}

void MessageTest::modalWindowIsDestroyedAfterwards()
{
    QPointer<Probe> seen;
    bool modal = false;
    AnswerNextModal([&](QWidget *w) {
        seen = ProbeInstance;
        modal = w && w == ProbeInstance;
        // Accepting ends the modal loop, so ShowModalWindow returns QDialog::Accepted.
        ProbeInstance->accept();
    });
    const int result = ShowModalWindow(ProbeInstance, nullptr);
    QVERIFY(modal);
    QCOMPARE(result, int(QDialog::Accepted));
    // The QPointer becomes null only if the dialog was deleted, not merely hidden.
    QVERIFY(seen.isNull()); // destroyed
    QVERIFY(ProbeInstance == nullptr);
}

QTEST_MAIN(MessageTest)
#include "message_test.moc"
