#pragma once

#include "journal/norms.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace journal {

namespace detail {
class WriteStore;
enum class Step;
}

// Changes a journal's sampling points and limits: for the command line, and for a window's
// worker thread (never the GUI thread: every call waits for the journal). One connection of its
// own, one transaction per change; a file or a server (location.h), created or migrated as a
// Journal would. Who made a change is the login (on a server, the server's own role), when is now.
class NormsEditor
{
public:
    enum class Result
    {
        Done,
        Refused, // by the journal's rules: an unknown or retired point, a code taken, bad limits
        Failed,  // the journal could not be opened, read or written: nothing changed
    };

    explicit NormsEditor(const QString &where);
    ~NormsEditor();
    NormsEditor(const NormsEditor &) = delete;
    NormsEditor &operator=(const NormsEditor &) = delete;

    // After a call that was not Done: why, in one sentence naming the journal or the rule.
    QString Error() const;

    std::optional<Norms> Read();
    Result AddPoint(const QString &code, const QString &name);
    Result RetirePoint(const QString &code);
    // One new version holding `sets` (each CheckLimitSet'd; an Empty set ends one in force),
    // defining first each point of `newPoints` that the journal does not know. Sets equal to
    // those in force are left out; when none is left no version is made and `version` gets 0.
    Result SaveLimits(const QList<SamplingPoint> &newPoints, const QList<LimitSet> &sets,
                      qint64 *version = nullptr);

private:
    Result Change(const std::function<detail::Step(QSqlDatabase &db, QSqlError &error)> &change);

    QString where_;
    QString error_;
    std::unique_ptr<detail::WriteStore> store_;
};

} // namespace journal
