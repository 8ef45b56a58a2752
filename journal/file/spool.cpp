/*
 * Empties the spool into the file one batch at a time. Each pass reads the oldest rows and writes
 * them in one store call. Only then are they removed from the spool up through the last row's seq.
 * A stop between those steps leaves rows that the next drain writes again.
 */
#include "journal/file/spool.h"

#include <vector>

namespace journal::detail {

bool DrainSpool(WriteStore &store, Queue &spool, int batch, QString &problem,
                const std::function<void(const QString &uid, qint64 id)> &written,
                const std::function<void(const SetAside &setAside)> &setAside)
{
    for (;;) {
        QList<Waiting> waiting;
        SetAside aside;
        // Rows set aside before a read failed are told all the same: they are no longer waiting.
        const bool read = spool.Oldest(batch, waiting, aside, problem);
        if (aside.count > 0)
            setAside(aside);
        if (!read)
            return false;
        if (waiting.isEmpty())
            return true;
        std::vector<const Entry *> entries;
        for (const Waiting &w : waiting)
            entries.push_back(&w.entry);
        QList<qint64> ids;
        if (store.WriteBatch(entries, ids, problem) != Outcome::Done ||
            !spool.RemoveThrough(waiting.back().seq, problem))
            return false;
        // ids[i] is taken as the file id of waiting[i]. The loop ends only when Oldest returns no
        // rows or a step fails.
        for (qsizetype i = 0; i < waiting.size(); ++i)
            written(waiting[i].entry.uid, ids[i]);
    }
}

} // namespace journal::detail
