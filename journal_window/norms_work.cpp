/*
 * Runs norms-editor calls one at a time on a worker thread and posts each answer back to the
 * owner's thread. ReadAfter adds the norms read after a call to its result.
 */
#include "journal_window/norms_work.h"

#include <QThread>

NormsAnswer ReadAfter(journal::NormsEditor &editor, journal::NormsEditor::Result result)
{
    NormsAnswer answer;
    answer.result = result;
    // A refused or failed change reads nothing: its error is the whole answer.
    if (result != journal::NormsEditor::Result::Done) {
        answer.error = editor.Error();
        return answer;
    }
    answer.norms = editor.Read();
    // A change that was made but cannot be read back is reported as Failed, with the editor's
    // error.
    if (!answer.norms) {
        answer.result = journal::NormsEditor::Result::Failed;
        answer.error = editor.Error();
    }
    return answer;
}

NormsWork::NormsWork(const QString &where, QObject *parent) : QObject(parent), where_(where) {}

NormsWork::~NormsWork()
{
    if (thread_)
        thread_->wait();
}

bool NormsWork::Run(Work work, Done done)
{
    if (busy_)
        return false;
    // Once busy_ is false the previous thread has already handed back its answer, so this wait
    // only joins a thread that is finishing.
    if (thread_) {
        thread_->wait();
        thread_.reset();
    }
    busy_ = true;
    thread_.reset(QThread::create([this, where = where_, work = std::move(work),
                                   done = std::move(done)] {
        NormsAnswer answer;
        {
            journal::NormsEditor editor(where);
            answer = work(editor);
        } // its connection closed on the thread that opened it
        // Dropped with this object's posted events if it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, done, answer] {
                // Cleared before `done`, so a `done` that calls Run again is accepted.
                busy_ = false;
                emit BusyChanged(false);
                done(answer);
            },
            Qt::QueuedConnection);
    }));
    thread_->setObjectName(QStringLiteral("norms"));
    thread_->start();
    emit BusyChanged(true);
    return true;
}
