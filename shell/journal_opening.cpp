#include "shell/journal_opening.h"

#include "journal/journal.h"
#include "shell/journal_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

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

QPointer<JournalWindow> &Ordinary()
{
    static QPointer<JournalWindow> window;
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
    if (auto *journalWindow = qobject_cast<JournalWindow *>(modal)) {
        journalWindow->raise();
        journalWindow->activateWindow();
        return;
    }
    if (modal) {
        // The modal window blocks every other one, the ordinary journal window too.
        JournalWindow window(Current().journal, modal);
        window.setWindowModality(Qt::ApplicationModal);
        window.exec();
        return;
    }
    QPointer<JournalWindow> &window = Ordinary();
    if (!window) {
        window = new JournalWindow(Current().journal);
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
