#include "shell/journal_opening.h"

#include "journal/journal.h"
#include "shell/journal_module.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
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

// The window's class lives in the module, out of qobject_cast's reach: known by its name.
constexpr char kWindowClass[] = "JournalWindow";

bool IsJournalWindow(const QWidget *widget)
{
    return widget && widget->inherits(kWindowClass);
}

// nullptr when the maker could not (it has said why). A renamed class would make every window look
// new: stop rather than stack them.
QDialog *MakeWindow(QWidget *parent)
{
    QDialog *window = Maker()(Current().journal, parent);
    if (window && !IsJournalWindow(window))
        qFatal("The journal window's maker made a %s, not a %s", window->metaObject()->className(),
               kWindowClass);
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
