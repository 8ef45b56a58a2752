/*
 * Turns a journal's Backlog into a short line and a tooltip sentence, and shows them in every
 * top-level window of the program, including windows shown later. One Notices object, owned by the
 * application and installed as its event filter, holds the current notice. ShowJournalNotice
 * stores a new notice and applies it to each existing top-level window; the filter applies it
 * again to each window as it is shown. Apply chooses the place for each window: the main form's
 * own method, a status bar named StatusBar1, or a floating NoticeStrip that follows the window's
 * frame, which an empty notice deletes.
 */
#include "shell/journal_notice.h"

#include "controls/form.h"
#include "controls/status_bar.h"
#include "journal/journal.h"
#include "shell/Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>

namespace {

// Singular only for exactly one: 1 gives "1 entry waits", while 0 and 2 give "0 entries wait" and
// "2 entries wait".
QString Entries(qint64 waiting)
{
    return waiting == 1 ? QStringLiteral("1 entry waits")
                        : QStringLiteral("%1 entries wait").arg(waiting);
}

// Under (or, at the screen's foot, over) a window without a status bar: the window's own
// controls stay as they are, and the strip goes with the window wherever it is moved.
class NoticeStrip : public QLabel
{
public:
    // A frameless tool window owned by `owner` rather than a widget inside it, so it can sit
    // outside the owner's frame without covering its controls. It takes no focus and is not
    // activated when shown, so the keyboard stays in the owner. It watches the owner's events so
    // that it can follow it.
    explicit NoticeStrip(QWidget *owner)
        : QLabel(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QString::fromLatin1(kJournalNoticeStrip));
        setTextFormat(Qt::PlainText); // a server's name is never markup
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFrameShape(QFrame::Box);
        setMargin(2);
        setBackgroundRole(QPalette::ToolTipBase);
        setForegroundRole(QPalette::ToolTipText);
        setAutoFillBackground(true);
        owner->installEventFilter(this);
    }

    void Show(const JournalNotice &notice)
    {
        setText(notice.line);
        setToolTip(notice.detail);
        // Repositions and shows the strip even when the text is unchanged, so a second Show also
        // brings back a strip that was hidden.
        Follow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget()) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
                Follow();
                break;
            case QEvent::Hide:
                hide();
                break;
            default:
                break;
            }
        }
        // The base result is returned and the event is not consumed, so the owner still gets its
        // own Move, Resize, Show and Hide.
        return QLabel::eventFilter(watched, event);
    }

private:
    void Follow()
    {
        const QWidget *owner = parentWidget();
        if (!owner->isVisible()) {
            hide();
            return;
        }
        const QRect frame = owner->frameGeometry();
        const int height = sizeHint().height();
        // As wide as the owner's whole frame, one label line high, starting on the pixel below the
        // frame. Example: frame top 100, bottom 700, strip height 20 gives 701..720; on a screen
        // whose available bottom is 710 it is moved to 80..99, just above the frame.
        QRect strip(frame.left(), frame.bottom() + 1, frame.width(), height);
        if (const QScreen *screen = owner->screen();
            screen && strip.bottom() > screen->availableGeometry().bottom())
            strip.moveBottom(frame.top() - 1);
        setGeometry(strip);
        show();
    }
};

void Apply(QWidget *window, const JournalNotice &notice)
{
    // The strip is a window too and is shown through the application's filter, but it is no Form,
    // so it is left alone here.
    auto *form = dynamic_cast<controls::Form *>(window);
    if (!form)
        return; // the journal window says it in its own status line
    // The main window is checked before the status-bar search, so its own method always takes the
    // notice there.
    if (auto *main = dynamic_cast<TForm1 *>(form)) {
        main->ShowJournalNotice(notice.line, notice.detail);
        return;
    }
    // The controls carry no meta-object of their own: known by name, then by their class.
    if (auto *bar = dynamic_cast<controls::StatusBar *>(
            form->findChild<QWidget *>(QStringLiteral("StatusBar1")))) {
        bar->setNotice(notice.line, notice.detail);
        return;
    }
    auto *strip = dynamic_cast<NoticeStrip *>(form->findChild<QWidget *>(
        QString::fromLatin1(kJournalNoticeStrip), Qt::FindDirectChildrenOnly));
    // An empty notice deletes the strip; delete on nullptr does nothing when the window never had
    // one.
    if (notice.line.isEmpty()) {
        delete strip;
        return;
    }
    if (!strip)
        strip = new NoticeStrip(form);
    strip->Show(notice);
}

// The notice now, and each window of the program given it when it is shown.
class Notices : public QObject
{
public:
    using QObject::QObject;

    // Starts empty; only ShowJournalNotice changes it.
    JournalNotice current;

protected:
    // Every object's events pass through this application filter; only windows being shown are
    // given the notice, and false lets the Show go on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Nothing to say: a window opens exactly as it was designed.
        if (event->type() == QEvent::Show && !current.line.isEmpty() && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow())
                Apply(widget, current);
        }
        return false;
    }
};

// Made once a QApplication exists and owned by it. Returns nullptr before then or after the
// application has deleted it, and every caller then does nothing.
Notices *TheNotices()
{
    static QPointer<Notices> notices;
    if (!notices && qApp) {
        notices = new Notices(qApp);
        qApp->installEventFilter(notices);
    }
    return notices;
}

} // namespace

JournalNotice MakeJournalNotice(qint64 waiting, bool offline, const QString &why,
                                const QString &where)
{
    // While the journal is online the notice is empty, which ends any notice shown.
    if (!offline)
        return {};
    // A leading space, so the tooltip reads "The journal cannot..." when `where` is empty.
    const QString named = where.isEmpty() ? QString() : u' ' + where;
    if (why.isEmpty()) {
        // Example without a reason: 3 waiting at "host:5432/db" gives the line "journal offline (3
        // waiting) — host:5432/db" and the tooltip "The journal host:5432/db cannot be reached: 3
        // entries wait on this computer and go to it when it answers."
        return {
            where.isEmpty()
                ? QStringLiteral("journal offline (%1 waiting)").arg(waiting)
                : QStringLiteral("journal offline (%1 waiting) \u2014 %2").arg(waiting).arg(where),
            QStringLiteral("The journal%1 cannot be reached: %2 on this computer and go to "
                           "it when it answers.")
                .arg(named, Entries(waiting))};
    }
    if (waiting > 0)
        return {QStringLiteral("journal: %1 waiting \u2014 %2").arg(waiting).arg(why),
                QStringLiteral("The journal%1 cannot take entries now (%2): %3 on this computer "
                               "and go into it when it can.")
                    .arg(named, why, Entries(waiting))};
    // A reason with nothing waiting: the line is just "journal: locked", and the tooltip mentions
    // no entries.
    return {QStringLiteral("journal: %1").arg(why),
            QStringLiteral("The journal%1 cannot take entries now (%2).").arg(named, why)};
}

void ShowJournalNotice(const JournalNotice &notice)
{
    Notices *notices = TheNotices();
    // The same notice again is not applied twice, so repeated Backlogs with equal text leave the
    // windows untouched.
    if (!notices || notices->current == notice)
        return;
    // Stored before applying, so a window shown during the loop is given the new notice by the
    // filter.
    notices->current = notice;
    // Ending a notice deletes strips, which are windows of the list too.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows << window;
    // A strip deleted earlier in this loop has become a null QPointer and is skipped.
    for (const QPointer<QWidget> &window : std::as_const(windows)) {
        if (window)
            Apply(window, notice);
    }
}

JournalNotice CurrentJournalNotice()
{
    const Notices *notices = TheNotices();
    return notices ? notices->current : JournalNotice{};
}

void FollowJournalBacklog(journal::Journal *journal)
{
    // Without a QApplication nothing is connected, so this journal's Backlog is never shown.
    if (!journal || !TheNotices())
        return;
    // The journal is the context, so this connection ends with it; Where() is read anew at each
    // signal.
    QObject::connect(journal, &journal::Journal::Backlog, journal,
                     [journal](qint64 waiting, bool offline, const QString &why) {
                         ShowJournalNotice(
                             MakeJournalNotice(waiting, offline, why, journal->Where()));
                     });
    // Whatever the journal said no longer holds once it is gone.
    QObject::connect(journal, &QObject::destroyed, TheNotices(), [] { ShowJournalNotice({}); });
}
