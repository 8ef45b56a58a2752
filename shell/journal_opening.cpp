#include "shell/journal_opening.h"

#include "journal/journal.h"
#include "shell/journal_module.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>
#include <memory>

namespace {

// Ctrl+J, whichever window has the keyboard.
class JournalKey : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Key events reach a widget after its window; reacting to the widget's alone opens once.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_J || key->isAutoRepeat() ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
            return false;
        OpenJournalWindow();
        return true;
    }
};

struct WindowJournal
{
    QPointer<journal::Journal> journal;
    QString problem;
};

WindowJournal &Current()
{
    static WindowJournal current;
    return current;
}

QPointer<QDialog> &Ordinary()
{
    static QPointer<QDialog> window;
    return window;
}

JournalWindowMaker &Maker()
{
    static JournalWindowMaker maker = &MakeJournalWindowFromModule;
    return maker;
}

// The windows made here: a journal window is known by where it came from, never by its class,
// which lives in the module.
QList<QPointer<QDialog>> &Made()
{
    static QList<QPointer<QDialog>> made;
    return made;
}

bool IsJournalWindow(const QWidget *widget)
{
    Made().removeAll(nullptr);
    return widget &&
           std::any_of(Made().cbegin(), Made().cend(),
                       [widget](const QPointer<QDialog> &made) { return made == widget; });
}

// nullptr when the maker could not (it has said why).
QDialog *MakeWindow(QWidget *parent)
{
    const JournalWindowHost host{.version = kJournalWindowInterface,
                                 .journal = Current().journal,
                                 .lastProblem = &WindowJournalProblem};
    QDialog *window = Maker()(host, parent);
    if (window)
        Made().append(window);
    return window;
}

} // namespace

void SetWindowJournal(journal::Journal *journal)
{
    Current() = {journal, {}};
    if (journal)
        QObject::connect(journal, &journal::Journal::Problem, journal,
                         [](const QString &message) { Current().problem = message; });
}

void SetJournalWindowMaker(JournalWindowMaker maker)
{
    if (!maker)
        qFatal("SetJournalWindowMaker: no maker");
    Maker() = maker;
}

void InstallJournalKey()
{
    static QPointer<JournalKey> key;
    if (!key && qApp) {
        key = new JournalKey(qApp);
        qApp->installEventFilter(key);
    }
}

void OpenJournalWindow()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (IsJournalWindow(modal)) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    if (modal) {
        // The modal window blocks every other one, the ordinary journal window too.
        const std::unique_ptr<QDialog> window(MakeWindow(modal));
        if (!window)
            return;
        window->setWindowModality(Qt::ApplicationModal);
        window->exec();
        return;
    }
    QPointer<QDialog> &window = Ordinary();
    if (!window) {
        window = MakeWindow(nullptr);
        if (!window)
            return;
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Closing the main window ends the program, this one with it.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window,
                         [raw = window.data()] { delete raw; });
    }
    window->show();
    window->raise();
    window->activateWindow();
}

QString WindowJournalProblem()
{
    return Current().problem;
}
