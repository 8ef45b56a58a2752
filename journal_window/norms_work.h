#pragma once

#include "journal/norms_editor.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// What a change of the norms answers: whether it was made (and why not), the norms read after it,
// and the version SaveLimits made (0 for none).
struct NormsAnswer
{
    journal::NormsEditor::Result result = journal::NormsEditor::Result::Done;
    QString error; // when not Done
    std::optional<journal::Norms> norms;
    qint64 version = 0;
};

// Reads the norms after `result` (when Done) with the same editor, so a dialog shows what the
// journal now holds in one round trip.
NormsAnswer ReadAfter(journal::NormsEditor &editor, journal::NormsEditor::Result result);

// The norms dialogs' calls to a journal, one at a time on a thread of their own: the window's
// thread never waits for a disk or a server. Each call has an editor of its own, opened and closed
// on that thread (a Qt SQL connection belongs to one). Destroying this object drops the answer not
// yet given and joins the thread, which a call leaves within the journal's busy or connect
// timeout.
class NormsWork : public QObject
{
    Q_OBJECT

public:
    using Work = std::function<NormsAnswer(journal::NormsEditor &editor)>;
    using Done = std::function<void(const NormsAnswer &answer)>;

    explicit NormsWork(const QString &where, QObject *parent = nullptr);
    ~NormsWork() override;

    // Runs `work` there, then `done` on this object's thread. False, running nothing, while a
    // call is under way.
    bool Run(Work work, Done done);
    bool Busy() const { return busy_; }

signals:
    void BusyChanged(bool busy);

private:
    QString where_;
    std::unique_ptr<QThread> thread_;
    bool busy_ = false;
};
