/*
 * Checks four information windows, the About window and three help windows, each opened through
 * controls::ShowModalWindow with its own global instance pointer. RunModal queues a zero-delay
 * timer before opening, so its action runs inside the modal loop and finds the dialog as the
 * active modal widget. The table kWindows drives the three data-driven slots by index through
 * AddWindowRows. Those slots compare each window's caption, frame corner, client size,
 * closing-button text, default-button state and focus, and check how the window closes by button
 * and by Esc. Two more slots check that each opening makes a window that is destroyed afterwards,
 * and that a pixmap cached while it was open is gone.
 */
#include "calculators/Unit10.h"
#include "calculators/Unit9.h"
#include "controls/modal.h"
#include "controls/tests/modal_watchdog.h"
#include "shell/Unit2.h"
#include "shell/Unit7.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <iterator>

namespace {

// Opens a window the way its opener does and hands the open (modal) window to `act` from inside the
// modal loop. Returns the dialog result; the window is gone again when this returns.
using Opener = int (*)(QWidget *owner);

// Instance is a reference to the global pointer that holds the window, so each instantiation binds
// one window class to its pointer at compile time and yields a plain function that matches Opener.
template <class W, W *&Instance> int Open(QWidget *owner)
{
    return controls::ShowModalWindow(Instance, owner);
}

int RunModal(Opener open, const std::function<void(QDialog *)> &act)
{
    // A zero-delay timer fires only once an event loop runs, and here that loop is the modal one
    // started by open below, so the lambda sees the dialog already shown.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // QVERIFY returns only from this lambda: with no dialog found, a failure is recorded and
        // act is skipped.
        QVERIFY(dialog);
        act(dialog);
        // Whatever the action did, never leave the loop hanging.
        if (dialog->isVisible())
            QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    return open(nullptr);
}

QAbstractButton *ClosingButton(QDialog *dialog)
{
    // Found by object name; each window is expected to name its closing button BitBtn1, and
    // findChild returns null when no child has that name.
    return dialog->findChild<QAbstractButton *>("BitBtn1");
}

struct WindowCase
{
    const char *name;
    Opener open;
    const char *caption;
    QRect client; // position of the outer corner and client size
    const char *closeText;
    bool answersEsc; // a Cancel button answers Esc; the About window's Close does not
    // Dialog result expected after clicking the closing button: Accepted for About, Rejected for
    // the three Cancel windows.
    int closeResult;
};

// Rows are addressed by index, so a new entry becomes a row in all three data-driven slots.
const WindowCase kWindows[] = {
    {"About",
     &Open<TAbout, About>,
     "About ",
     {167, 76, 329, 158},
     "Close",
     false,
     QDialog::Accepted},
    {"Help_general",
     &Open<THelp_general, Help_general>,
     "          Help about program",
     {161, 69, 346, 356},
     "Cancel",
     true,
     QDialog::Rejected},
    {"Help_after",
     &Open<THelp_after, Help_after>,
     "                 Help about it",
     {159, 63, 398, 452},
     "Cancel",
     true,
     QDialog::Rejected},
    {"Help_pH_before",
     &Open<THelp_pH_before, Help_pH_before>,
     "    Short Help ",
     {160, 68, 373, 127},
     "Cancel",
     true,
     QDialog::Rejected},
};

void AddWindowRows()
{
    QTest::addColumn<int>("index");
    // std::size gives 4 here, so rows 0 to 3 are created, each named by its entry's name.
    for (int i = 0; i < int(std::size(kWindows)); ++i)
        QTest::newRow(kWindows[i].name) << i;
}

} // namespace

class InformationWindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data() { AddWindowRows(); }
    void layout();
    void closesByItsButton_data() { AddWindowRows(); }
    void closesByItsButton();
    void escClosesOnlyWithCancel_data() { AddWindowRows(); }
    void escClosesOnlyWithCancel();
    void everyOpeningIsFresh();
    void closedWindowLeavesNoDrawnFaces();
};

void InformationWindowsTest::layout()
{
    QFETCH(int, index);
    const WindowCase &w = kWindows[index];
    QString caption, closeText;
    QRect geometry;
    bool anyDefault = false, closeFocused = false;
    RunModal(w.open, [&](QDialog *dialog) {
        caption = dialog->windowTitle();
        // The top-left comes from the frame geometry, which includes the window frame, while the
        // size is the client area, matching the mixed meaning of client; About must have its outer
        // corner at 167,76 and a 329 by 158 client.
        geometry = QRect(dialog->frameGeometry().topLeft(), dialog->size());
        closeText = ClosingButton(dialog)->text();
        for (auto *button : dialog->findChildren<QPushButton *>())
            anyDefault = anyDefault || button->isDefault() || button->autoDefault();
        closeFocused = dialog->focusWidget() == ClosingButton(dialog);
    });
    // Captions are compared verbatim, leading spaces included.
    QCOMPARE(caption, QString::fromLatin1(w.caption));
    QCOMPARE(geometry, w.client);
    QCOMPARE(closeText, QString::fromLatin1(w.closeText));
    QVERIFY(!anyDefault);
    QVERIFY(closeFocused); // its only focusable control
}

void InformationWindowsTest::closesByItsButton()
{
    QFETCH(int, index);
    const WindowCase &w = kWindows[index];
    bool closed = false;
    const int result = RunModal(w.open, [&](QDialog *dialog) {
        ClosingButton(dialog)->click();
        // Read right after the click, before RunModal's fallback reject could hide the window.
        closed = !dialog->isVisible();
    });
    QVERIFY(closed);
    QCOMPARE(result, w.closeResult);
}

void InformationWindowsTest::escClosesOnlyWithCancel()
{
    QFETCH(int, index);
    const WindowCase &w = kWindows[index];
    bool closed = false;
    RunModal(w.open, [&](QDialog *dialog) {
        // For About, Esc must leave the window open; RunModal's fallback then rejects it so the
        // loop still ends.
        QTest::keyClick(dialog, Qt::Key_Escape);
        closed = !dialog->isVisible();
    });
    QCOMPARE(closed, w.answersEsc);
}

void InformationWindowsTest::everyOpeningIsFresh()
{
    QPointer<THelp_after> first, second;
    // The lambda copies the global pointer while the window exists; a QPointer clears itself when
    // its object is destroyed, so isNull afterwards shows deletion rather than mere hiding.
    RunModal(&Open<THelp_after, Help_after>, [&](QDialog *) { first = Help_after; });
    QVERIFY(first.isNull()); // destroyed when its modal loop ended
    QVERIFY(Help_after == nullptr);
    // A second opening is destroyed the same way and leaves the global pointer null again.
    RunModal(&Open<THelp_after, Help_after>, [&](QDialog *) { second = Help_after; });
    QVERIFY(second.isNull());
    QVERIFY(Help_after == nullptr);
}

// The style keeps each button face it draws in the pixmap cache; a closed window's are let go.
void InformationWindowsTest::closedWindowLeavesNoDrawnFaces()
{
    // The key outlives the lambda so the cache can be probed after the window has closed.
    QPixmapCache::Key face;
    RunModal(&Open<THelp_after, Help_after>, [&](QDialog *dialog) {
        const QPixmap drawn = dialog->grab();
        QVERIFY(!drawn.isNull());
        face = QPixmapCache::insert(drawn);
        QPixmap found;
        QVERIFY(QPixmapCache::find(face, &found));
    });
    QPixmap found;
    // find fails once the key's entry has left the cache.
    QVERIFY(!QPixmapCache::find(face, &found));
}

QTEST_MAIN(InformationWindowsTest)
#include "information_windows_test.moc"
