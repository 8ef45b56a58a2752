#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <memory>

// The operator copies a result into a report: the result box's number, exactly as shown, as plain
// text, by keyboard and by the context menu.
namespace {

using Make = std::unique_ptr<controls::Form> (*)();
template <class W> std::unique_ptr<controls::Form> MakeWindow()
{
    return std::make_unique<W>(nullptr);
}

struct Calculator
{
    const char *name;
    Make make;
};

const Calculator kCalculators[] = {
    {"Conductivity_before", &MakeWindow<TConductivity_before>},
    {"Conductivity_after", &MakeWindow<TConductivity_after>},
    {"pH_before", &MakeWindow<TpH_before>},
    {"pH_after", &MakeWindow<TpH_after>},
};

enum class Way
{
    CtrlC,       // select all, Ctrl+C
    TabThenCopy, // Tab into the box selects its text; then Ctrl+C
    ContextMenu, // the box's own menu: Select All, then Copy
};

// Triggers the enabled item of the box's context menu that reads `item` (mnemonic and shortcut
// aside); false if the menu has no such item.
bool TriggerMenuItem(QLineEdit *box, const QString &item)
{
    std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    for (QAction *action : menu->actions()) {
        if (action->text().remove(u'&').section(u'\t', 0, 0) == item && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// The text the clipboard holds after `way`, or a note of what went wrong.
QString CopyResult(QLineEdit *box, Way way)
{
    QApplication::clipboard()->setText(QStringLiteral("stale"));
    switch (way) {
    case Way::CtrlC:
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        break;
    case Way::TabThenCopy: {
        // A box entered by Tab selects all its text, as every line edit does.
        QWidget *before = box->previousInFocusChain();
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        if (box->window()->focusWidget() != box)
            return QStringLiteral("Tab did not reach the result box");
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        break;
    }
    case Way::ContextMenu: {
        // First Select All from the menu, then Copy from the menu as it shows with the selection.
        if (!TriggerMenuItem(box, QStringLiteral("Select All")))
            return QStringLiteral("no Select All in the menu");
        if (!box->hasSelectedText())
            return QStringLiteral("Select All selected nothing");
        if (!TriggerMenuItem(box, QStringLiteral("Copy")))
            return QStringLiteral("no Copy in the menu");
        break;
    }
    }
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (data->hasHtml())
        return QStringLiteral("copied as rich text");
    return data->text();
}

} // namespace

Q_DECLARE_METATYPE(Way)

class ResultCopyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copiesExactlyWhatIsShown_data();
    void copiesExactlyWhatIsShown();
};

void ResultCopyTest::copiesExactlyWhatIsShown_data()
{
    QTest::addColumn<int>("calculator");
    QTest::addColumn<Way>("way");
    for (int i = 0; i < int(std::size(kCalculators)); ++i) {
        const QByteArray name = kCalculators[i].name;
        QTest::newRow(name + " Ctrl+C") << i << Way::CtrlC;
        QTest::newRow(name + " Tab") << i << Way::TabThenCopy;
        QTest::newRow(name + " menu") << i << Way::ContextMenu;
    }
}

void ResultCopyTest::copiesExactlyWhatIsShown()
{
    QFETCH(int, calculator);
    QFETCH(Way, way);
    auto window = kCalculators[calculator].make();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->control<QAbstractButton>("BitBtn1")->click(); // Run
    auto *box = window->control<QLineEdit>("Edit6");
    const QString shown = box->displayText();
    QVERIFY(!shown.trimmed().isEmpty());
    // Selectable and reachable like any edit box; copying must not change it.
    QCOMPARE(box->echoMode(), QLineEdit::Normal);
    QVERIFY(box->focusPolicy() & Qt::TabFocus);
    QCOMPARE(CopyResult(box, way), shown);
    QCOMPARE(box->displayText(), shown);
}

QTEST_MAIN(ResultCopyTest)
#include "result_copy_test.moc"
