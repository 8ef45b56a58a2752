// The dialogs that edit a journal's norms, on a real journal file: points added (checked as they
// are typed) and retired after a confirmation, never deleted; limits checked cell by cell, Save
// refused while anything is wrong or no reason is given, a save read back as a new version with
// the old one kept; a change the journal refuses leaves what was typed. And the journal window
// opens them whether or not a point exists.

#include "controls/tests/modal_answer.h"
#include "journal/journal.h"
#include "journal/norms_editor.h"
#include "journal_window/limits_dialog.h"
#include "journal_window/points_dialog.h"
#include "journal_window/window.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Upper bound, in milliseconds, on how long Settled waits for the dialog's status to leave
// "reading…" or "saving…"; past it, Settled returns a "still …" text so the comparison fails
// instead of hanging.
constexpr int kWaitMs = 10000;

// Linear search of one version's own sets; it returns a pointer into version.sets, valid only
// while that version lives, or nullptr when the version holds no set for the quantity. Used to
// show what a single version stores, as opposed to what is in force at it.
const journal::LimitSet *FindSet(const journal::LimitsVersion &version, const QString &quantity)
{
    for (const journal::LimitSet &set : version.sets)
        if (set.quantity == quantity)
            return &set;
    return nullptr;
}

} // namespace

// Each private slot is a Qt Test case; init runs before every one of them, so each case starts on
// a new, empty journal file in a fresh directory.
class NormsDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void addAndRetirePoints();
    void saveLimitsAsNewVersions();
    void badLimitsRefused_data();
    void badLimitsRefused();
    void refusedSaveKeepsTheTable();
    void windowOpensTheDialogs();

private:
    // Lives for the whole run; initTestCase points user-scope QSettings at it, so whatever the
    // dialogs store lands in this temporary directory.
    QTemporaryDir settings_;
    // Replaced in init before every case; the previous QTemporaryDir is destroyed with it, and the
    // journal file goes with it.
    std::unique_ptr<QTemporaryDir> dir_;
    // The one path given both to the dialogs and to every NormsEditor here, so what one writes the
    // other reads.
    QString path() const { return dir_->filePath(QStringLiteral("journal.sqlite")); }
    // A point made beside the dialogs, as another computer would.
    bool AddPoint(const QString &code);
    // Waits for the dialog's reading or saving to end; its status then.
    static QString Settled(QDialog &dialog);
    // Types through key events rather than setText, so the dialog reacts as it would to a person
    // typing; selecting all and pressing Backspace empties the field first.
    static void Type(QLineEdit *edit, const QString &text);
    // Sets cells directly with setText, without opening an editor, and only columns 0 to size-1. A
    // shorter list such as {"9.0", "9.5"} leaves the later cells of the row as they were. Each
    // cell is expected to hold an item already.
    static void SetRow(QDialog &dialog, int row, const QStringList &limits);
};

void NormsDialogsTest::initTestCase()
{
    QVERIFY(settings_.isValid());
    // Both the native and the INI format are redirected, so neither store reaches the real user's
    // settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    ModalWatchdog::start();
}

void NormsDialogsTest::init()
{
    // A new directory per case, so a case never sees another case's points or versions;
    // addAndRetirePoints relies on this when it expects zero rows.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

bool NormsDialogsTest::AddPoint(const QString &code)
{
    // An editor of its own on the same file, outside any dialog, so the dialog under test must
    // read the point from the journal.
    journal::NormsEditor editor(path());
    // Any result other than Done counts as failure and logs the editor's error. The name is "Point
    // " plus the code, e.g. "Point A1".
    const bool done = editor.AddPoint(code, QStringLiteral("Point ") + code) ==
                      journal::NormsEditor::Result::Done;
    if (!done)
        qWarning("%s", qPrintable(editor.Error()));
    return done;
}

QString NormsDialogsTest::Settled(QDialog &dialog)
{
    auto *status = dialog.findChild<QLabel *>("status");
    // Only these two exact texts count as busy; any other text, the empty one included, is taken
    // as settled.
    const auto busy = [&] {
        return status->text() == QStringLiteral("reading…") ||
               status->text() == QStringLiteral("saving…");
    };
    // qWaitFor keeps processing events while it polls, so the dialog's finished reads and saves
    // can reach it; it gives up after kWaitMs.
    if (!QTest::qWaitFor([&] { return !busy(); }, kWaitMs))
        return QStringLiteral("still ") + status->text();
    return status->text();
}

void NormsDialogsTest::Type(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void NormsDialogsTest::SetRow(QDialog &dialog, int row, const QStringList &limits)
{
    auto *table = dialog.findChild<QTableWidget *>("limits");
    for (int column = 0; column < limits.size(); ++column)
        table->item(row, column)->setText(limits[column]);
}

void NormsDialogsTest::addAndRetirePoints()
{
    PointsDialog dialog(path(), nullptr);
    // Counts Changed signals: the checks below expect one per successful add or retire and none
    // for a cancelled retire.
    QSignalSpy changed(&dialog, &PointsDialog::Changed);
    dialog.show();
    // An empty status once reading ends means the dialog reported nothing.
    QCOMPARE(Settled(dialog), QString());
    auto *points = dialog.findChild<QTableWidget *>("points");
    auto *code = dialog.findChild<QLineEdit *>("code");
    auto *name = dialog.findChild<QLineEdit *>("name");
    auto *add = dialog.findChild<QPushButton *>("add");
    auto *retire = dialog.findChild<QPushButton *>("retire");
    auto *message = dialog.findChild<QLabel *>("message");
    QCOMPARE(points->rowCount(), 0);
    QVERIFY(!add->isEnabled());

    // Checked as typed, with the model's own sentences.
    Type(code, QStringLiteral("B2 D"));
    Type(name, QStringLiteral("Boiler 2 drum"));
    QVERIFY(!add->isEnabled());
    // The message must be exactly the model's own text for that code, so the dialog and
    // journal::CheckPointCode cannot disagree.
    QCOMPARE(message->text(), journal::CheckPointCode(QStringLiteral("B2 D")));
    Type(code, QStringLiteral("B2D"));
    QVERIFY(message->text().isEmpty());
    QVERIFY(add->isEnabled());

    QTest::mouseClick(add, Qt::LeftButton);
    // Read straight after the click, before any events run: the save is still under way, and Add
    // stays disabled until it ends.
    QCOMPARE(dialog.findChild<QLabel *>("status")->text(), QStringLiteral("saving…"));
    QVERIFY(!add->isEnabled());
    QCOMPARE(Settled(dialog), QStringLiteral("Point B2D added."));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(points->rowCount(), 1);
    QCOMPARE(points->item(0, 0)->text(), QStringLiteral("B2D"));
    QCOMPARE(points->item(0, 1)->text(), QStringLiteral("Boiler 2 drum"));
    // Column 2 is filled for a new point, column 3 left empty; it fills only once the point is
    // retired, as checked after retiring.
    QVERIFY(!points->item(0, 2)->text().isEmpty());
    QVERIFY(points->item(0, 3)->text().isEmpty());
    // A successful add empties the code field, ready for the next point.
    QVERIFY(code->text().isEmpty());

    // A code names one point for ever.
    Type(code, QStringLiteral("B2D"));
    Type(name, QStringLiteral("Another"));
    QVERIFY(!add->isEnabled());
    // A code already in the list is refused even with a different name.
    QVERIFY(message->text().contains(QStringLiteral("taken")));
    code->clear();
    name->clear();

    // Retired after a confirmation: Cancel keeps it, Yes retires it, and it stays listed.
    QVERIFY(!retire->isEnabled());
    points->selectRow(0);
    QVERIFY(retire->isEnabled());
    // Cancel first, then Yes, on the same row; each time the question must name the code.
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        bool asked = false;
        // The lambda marks the question as asked only when the widget it gets is a message box
        // whose text names B2D, and then clicks the chosen answer.
        AnswerNextModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            asked = box && box->text().contains(QStringLiteral("B2D"));
            if (box)
                box->button(answer)->click();
        });
        QTest::mouseClick(retire, Qt::LeftButton);
        QVERIFY(asked);
        // After Cancel nothing may have changed: still only the add's signal.
        if (answer == QMessageBox::Cancel)
            QCOMPARE(changed.count(), 1);
    }
    QCOMPARE(Settled(dialog), QStringLiteral("Point B2D retired."));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(points->rowCount(), 1);
    // The row stays, with column 3 now filled: retiring marks the point and never removes it.
    QVERIFY(!points->item(0, 3)->text().isEmpty());
    // A retired point cannot be retired again, even while its row is still selected.
    QVERIFY(!retire->isEnabled());

    // What the journal itself holds.
    journal::NormsEditor editor(path());
    // Read back through a fresh editor, so these checks cover what was written to the file and not
    // the dialog's own copy.
    const std::optional<journal::Norms> norms = editor.Read();
    QVERIFY2(norms, qPrintable(editor.Error()));
    QCOMPARE(norms->points.size(), 1);
    QVERIFY(norms->points[0].Retired());
    QVERIFY(norms->ActivePoints().isEmpty());
}

void NormsDialogsTest::saveLimitsAsNewVersions()
{
    // Both points are made before the dialog opens, so it finds them in its first read.
    QVERIFY(AddPoint(QStringLiteral("A1")));
    QVERIFY(AddPoint(QStringLiteral("B2D")));
    // The third argument picks B2D as the point shown first.
    LimitsDialog dialog(path(), nullptr, QStringLiteral("B2D"));
    QSignalSpy changed(&dialog, &LimitsDialog::Changed);
    dialog.show();
    QCOMPARE(Settled(dialog), QString());
    auto *point = dialog.findChild<QComboBox *>("point");
    auto *version = dialog.findChild<QLabel *>("version");
    auto *reason = dialog.findChild<QLineEdit *>("reason");
    auto *save = dialog.findChild<QPushButton *>("save");
    auto *message = dialog.findChild<QLabel *>("message");
    QCOMPARE(point->currentData().toString(), QStringLiteral("B2D"));
    QCOMPARE(version->text(), QStringLiteral("No limits are set at B2D yet."));
    QVERIFY(!save->isEnabled());

    // ph-before is the third quantity; sodium the sixth.
    QCOMPARE(QString::fromLatin1(journal::Quantities()[2].name), QStringLiteral("ph-before"));
    QCOMPARE(QString::fromLatin1(journal::Quantities()[6].name), QStringLiteral("sodium"));
    // Six cells, one for each limit index below LimitCount, in index order.
    SetRow(dialog, 2, {"9.0", "9.6", "8.8", "9.8", "8.5", "10"});
    // Empty cells leave those limits unset; sodium gets only two values.
    SetRow(dialog, 6, {"", "5", "", "10", "", ""});
    // No reason, no save.
    QVERIFY(!save->isEnabled());
    QVERIFY(message->isVisibleTo(&dialog));
    // Once a reason is given, the otherwise valid table can be saved.
    Type(reason, QStringLiteral("plant norms of 2026"));
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(dialog.findChild<QLabel *>("status")->text(), QStringLiteral("saving…"));
    QVERIFY(!save->isEnabled());
    QCOMPARE(Settled(dialog), QStringLiteral("Saved as version 1."));
    QCOMPARE(changed.count(), 1);
    QVERIFY2(version->text().startsWith(QStringLiteral("Version 1 in force since ")),
             qPrintable(version->text()));
    // A successful save empties the reason and disables Save until something is changed again.
    QVERIFY(reason->text().isEmpty());
    QVERIFY(!save->isEnabled()); // nothing changed since

    // A narrower range: a second version, the first kept as it was.
    SetRow(dialog, 2, {"9.0", "9.5"});
    Type(reason, QStringLiteral("tighter after the audit"));
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(Settled(dialog), QStringLiteral("Saved as version 2."));

    journal::NormsEditor editor(path());
    const std::optional<journal::Norms> norms = editor.Read();
    QVERIFY2(norms, qPrintable(editor.Error()));
    QCOMPARE(norms->Latest(), 2);
    // SetIn takes a version number, a point and a quantity, and gives the set in force at that
    // version.
    const auto first = norms->SetIn(1, u"B2D", u"ph-before");
    const auto second = norms->SetIn(2, u"B2D", u"ph-before");
    QVERIFY(first && second);
    QCOMPARE(first->limits[journal::Level1High], QStringLiteral("9.6"));
    QCOMPARE(second->limits[journal::Level1High], QStringLiteral("9.5"));
    // Cells not retyped keep their values in the new version: 10 still stands at Level3High.
    QCOMPARE(second->limits[journal::Level3High], QStringLiteral("10"));
    QCOMPARE(first->reason, QStringLiteral("plant norms of 2026"));
    QCOMPARE(second->reason, QStringLiteral("tighter after the audit"));
    // Only the changed row went into version 2; sodium still in force from version 1.
    QCOMPARE(norms->versions.size(), 2);
    // versions[1] is the second record. It holds no sodium set, yet SetIn still finds sodium in
    // force at version 2, so SetIn looks back through earlier versions.
    QVERIFY(!FindSet(norms->versions[1], QStringLiteral("sodium")));
    QVERIFY(norms->SetIn(2, u"B2D", u"sodium"));
    // A1 never had limits of its own, and B2D's do not carry over to it.
    QVERIFY(!norms->SetIn(2, u"A1", u"ph-before"));

    // The other point shows its own (none).
    point->setCurrentIndex(point->findData(QStringLiteral("A1")));
    QCOMPARE(version->text(), QStringLiteral("No limits are set at A1 yet."));
    QVERIFY(dialog.findChild<QTableWidget *>("limits")->item(2, 1)->text().isEmpty());
}

void NormsDialogsTest::badLimitsRefused_data()
{
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<int>("offending");
    // Each row gives six cells and the index of the one cell the check should blame.
    QTest::newRow("not a number") << QStringList{"9.0", "9.6", "", "", "", "ten"}
                                  << int(journal::Level3High);
    QTest::newRow("level 1 below level 2") << QStringList{"9.0", "9.6", "9.1", "", "", ""}
                                           << int(journal::Level1Low);
    QTest::newRow("high below low") << QStringList{"9.6", "9.0", "", "", "", ""}
                                    << int(journal::Level1High);
    QTest::newRow("level 3 inside level 2") << QStringList{"", "9.6", "", "9.8", "", "9.7"}
                                            << int(journal::Level3High);
}

void NormsDialogsTest::badLimitsRefused()
{
    QFETCH(QStringList, limits);
    QFETCH(int, offending);
    QVERIFY(AddPoint(QStringLiteral("B2D")));
    LimitsDialog dialog(path(), nullptr);
    dialog.show();
    QCOMPARE(Settled(dialog), QString());
    auto *table = dialog.findChild<QTableWidget *>("limits");
    auto *save = dialog.findChild<QPushButton *>("save");
    auto *message = dialog.findChild<QLabel *>("message");
    // The background of an untouched cell, kept as the look of an unmarked cell.
    const QBrush plain = table->item(2, 0)->background();
    // The reason is typed first, so whether Save is enabled depends on the limits alone.
    Type(dialog.findChild<QLineEdit *>("reason"), QStringLiteral("norms"));
    // The offending cell typed last, and checked while it is still being typed.
    const QString typed = limits[offending];
    // With the offending cell blank, the rest of the row is valid on its own, so Save must be
    // enabled before the bad text goes in.
    limits[offending].clear();
    SetRow(dialog, 2, limits);
    QVERIFY(save->isEnabled());
    table->setCurrentCell(2, offending);
    // Opens the cell's editor, a QLineEdit inside the table's viewport, so the text can be typed
    // without being committed.
    table->editItem(table->item(2, offending));
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTest::keyClicks(editor, typed);
    QCOMPARE(editor->text(), typed);
    // Restored so the set built below holds exactly what is on screen.
    limits[offending] = typed;

    journal::LimitSet set;
    set.point = QStringLiteral("B2D");
    set.quantity = QStringLiteral("ph-before");
    for (int i = 0; i < journal::LimitCount; ++i)
        set.limits[i] = limits[i];
    // The dialog must show the model's own check result for the same set, prefixed with the
    // quantity's display name.
    const QString fault = journal::CheckLimitSet(set);
    QVERIFY(!fault.isEmpty());
    QVERIFY(!save->isEnabled());
    QVERIFY(message->isVisibleTo(&dialog));
    QCOMPARE(message->text(), QStringLiteral("pH-before: ") + fault);
    // Only the offending cell may differ from the plain background.
    for (int column = 0; column < journal::LimitCount; ++column) {
        const bool marked = table->item(2, column)->background() != plain;
        QVERIFY2(marked == (column == offending), qPrintable(QString::number(column)));
    }
    QCOMPARE(table->item(2, offending)->toolTip(), fault);

    // Mended, it may be saved, the mark gone.
    QTest::keyClick(editor, Qt::Key_Escape);
    table->item(2, offending)->setText(QString());
    QVERIFY(save->isEnabled());
    QVERIFY(!message->isVisibleTo(&dialog));
    QCOMPARE(table->item(2, offending)->background(), plain);
}

void NormsDialogsTest::refusedSaveKeepsTheTable()
{
    QVERIFY(AddPoint(QStringLiteral("B2D")));
    LimitsDialog dialog(path(), nullptr, QStringLiteral("B2D"));
    QSignalSpy changed(&dialog, &LimitsDialog::Changed);
    dialog.show();
    QCOMPARE(Settled(dialog), QString());
    // Row 0, the first quantity, gets three of its six limits.
    SetRow(dialog, 0, {"", "0.2", "", "0.35", "", "0.5"});
    Type(dialog.findChild<QLineEdit *>("reason"), QStringLiteral("norms"));
    // Another computer retires the point meanwhile: the journal refuses the save.
    {
        journal::NormsEditor editor(path());
        QCOMPARE(editor.RetirePoint(QStringLiteral("B2D")), journal::NormsEditor::Result::Done);
    }
    QTest::mouseClick(dialog.findChild<QPushButton *>("save"), Qt::LeftButton);
    const QString status = Settled(dialog);
    // The refusal's wording is not fixed; any status counts except an empty one or one starting
    // with "Saved".
    QVERIFY2(!status.isEmpty() && !status.startsWith(QStringLiteral("Saved")), qPrintable(status));
    QCOMPARE(changed.count(), 0);
    auto *table = dialog.findChild<QTableWidget *>("limits");
    // The typed limits and the reason stay in place, so the user can try again without retyping.
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("0.2"));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("0.5"));
    QCOMPARE(dialog.findChild<QLineEdit *>("reason")->text(), QStringLiteral("norms"));
    journal::NormsEditor editor(path());
    const std::optional<journal::Norms> norms = editor.Read();
    QVERIFY2(norms, qPrintable(editor.Error()));
    // Latest is still 0: the refused save wrote no version.
    QCOMPARE(norms->Latest(), 0);
}

void NormsDialogsTest::windowOpensTheDialogs()
{
    // No point yet: the entries are there, since this is where the first one is made.
    journal::Journal journal(path());
    JournalWindow window(&journal);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each action must exist, be enabled and be among the window's own actions; it is then offered
    // in the window's context menu.
    for (const char *name : {"samplingPoints", "limits"}) {
        auto *action = window.findChild<QAction *>(name);
        QVERIFY2(action && action->isEnabled() && window.actions().contains(action), name);
        QString opened;
        // Records the object name of the next modal widget, so it is clear which dialog the action
        // opened.
        AnswerNextModal([&](QWidget *modal) {
            if (modal)
                opened = modal->objectName();
        });
        action->trigger();
        QCOMPARE(opened, QString::fromLatin1(name) == u"limits" ? QStringLiteral("limitsDialog")
                                                                : QStringLiteral("pointsDialog"));
    }
    // With ActionsContextMenu, the window's actions make up its right-click menu.
    QCOMPARE(window.contextMenuPolicy(), Qt::ActionsContextMenu);
}

// Creates the application and runs every slot; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(NormsDialogsTest)
#include "norms_dialogs_test.moc"
