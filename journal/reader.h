#pragma once

#include "journal/entry.h"
#include "journal/history.h"
#include "journal/norms.h"
#include "journal/trend.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class QSqlError;
class QSqlQuery;
class QSqlQueryModel;

namespace journal {

namespace detail {
class ReadStore;
}

// Which entries a listing holds.
struct Filter
{
    QString calculator; // one of CalculatorNames(); empty for every calculator
    QDateTime from;     // entries at or after this instant; invalid for no lower bound
    QDateTime to;       // entries before this instant; invalid for no upper bound
    // Entries whose note contains this text, taken literally (% and _ too); in a file SQLite's
    // LIKE ignores the case of ASCII letters only, on a server ILIKE that of every letter. Empty
    // for every note.
    QString noteText;
    // Entries recorded at this sampling point (its code); empty for every point and none.
    QString point;
    // Entries judged at this level or beyond (norms.h: 1 is "outside normal"); kNotJudged (-1)
    // for every entry, judged or not.
    int minLevel = -1;
};

// The columns of the journal listing (the view entry_view), in order. The first eight are what
// the window shows; the rest are there for the export and for sorting or filtering.
enum ViewColumn : int
{
    ViewId,             // the entry's id, for SetNote
    ViewTime,           // UTC, "2026-12-16T08:30:00.123Z"
    ViewCalculator,     // "ph-after"
    ViewInputs,         // the captions on one line each, "; " between them
    ViewResult,         // the result text trimmed, a blank and the unit; NULL without a result
    ViewNotices,        // how often the chloride was cut
    ViewOutcome,        // "result", "no-fit" or "fault"
    ViewNote,           // the operator's note
    ViewMessage,        // the no-fit or fault message; '' with a result
    ViewChlorideLeft,   // the chloride the cuts left, 21 digits; NULL without notices
    ViewStop,           // "settled", "cycled", "budget" or ''
    ViewSteps,          // the solver's steps
    ViewProgramVersion, // the program that recorded it
    ViewInstant,        // UTC milliseconds since 1970
    ViewPoint,          // the sampling point's code; '' for none
    ViewLevel,          // the level the entry met (norms.h); NULL when not judged
    ViewRecordedBy,     // who the journal says recorded it (history.h); NULL before attribution
    ViewReceivedAt,     // when the journal received it, UTC milliseconds; NULL before attribution
    ViewSignatures,     // SignaturesText of its history; NULL when unsigned
    ViewAmended,        // 1 when its note changed after a signature, else 0
    ViewColumnCount
};

// One entry as the file stores it, each column its text as SQLite gives it (UTF-8; empty for
// NULL), valid only during the call that receives it. The full values are the 21-digit decimals
// stored beside their ten bytes. What the export writes, without making an Entry of each row.
struct StoredEntry
{
    struct Input
    {
        std::string_view field, caption, decimal;
    };
    // Each column the export writes, in the column table's order (columns.h, CsvRowLayout); the
    // instant's place is empty: its number is `instant`.
    std::span<const std::string_view> texts;
    qint64 instant = 0;
    Input inputs[5]; // in their order; a calculator has at most the five fields
    int inputCount = 0;
};

// Reading a journal, in the thread that creates the Reader (Qt SQL connections belong to one
// thread): the window's listing, the export, tests. A file or a server (a postgresql:// URL,
// location.h), with the same answers for the same entries. Never writes (PRAGMA query_only; on a
// server a read-only session), so it cannot disturb the Journal writing the same journal, and
// never creates or migrates one: open it once Journal::Opened has come. Every call is synchronous
// and waits at most the busy timeout for a writer in another program; on a server, at most the
// URL's timeouts (location.h) for an answer.
class Reader
{
public:
    // Opens the journal at `where`: a file's path or a server's URL. It must exist and have this
    // program's layout; otherwise Error() says why and every call below returns its empty answer.
    explicit Reader(const QString &where);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Empty while all is well; otherwise the last failure, naming the file, or the server by its
    // Name() (never a password). A server that cannot be reached is said so in those words
    // ("The journal server postgresql://... cannot be reached: ..."). After a failure every call
    // returns its empty answer: open a new Reader to try again.
    QString Error() const;

    // Whether the journal is on a server.
    bool IsServer() const;

    // The ids of the entries `filter` selects, oldest first; empty on failure (Error says).
    QList<qint64> Ids(const Filter &filter = {}) const;

    // Entry `id` with every value as recorded, bit for bit; nothing when there is no such entry
    // or it cannot be read (Error then says why).
    std::optional<Entry> Read(qint64 id) const;

    // Gives `model` the listing (every ViewColumn) of the entries `filter` selects, ordered by
    // `sortColumn` in `order`, ties by time in the same order (by default newest first).
    // The model fetches rows lazily, as its view scrolls, through this Reader's connection: the
    // Reader must outlive the model's query. False (Error says why) on failure. A `sortColumn`
    // that is not a ViewColumn sorts by time. On a server Qt's driver fetches the whole listing
    // at once: a window lists through a Listing (listing.h), which asks for Page after Page.
    bool Show(QSqlQueryModel &model, const Filter &filter = {}, int sortColumn = ViewTime,
              Qt::SortOrder order = Qt::DescendingOrder) const;

    // The listing Show gives, as a forward-only query started in `rows`, each row every
    // ViewColumn in order: for a thread that reads it a batch at a time and hands the rows on.
    // `rows` runs on this Reader's connection and must end before it. False (Error says why) on
    // failure.
    bool Select(QSqlQuery &rows, const Filter &filter, int sortColumn, Qt::SortOrder order) const;

    // Rows `offset` to `offset + count` of what Show lists, each with every ViewColumn in order
    // (values as Show's model gives them), appended to `rows`: fewer than `count` at the end.
    // `previous`, when given, is the last row of the page before: on a server in time order the
    // page then starts right after it, whatever `offset`, so that entries recorded meanwhile
    // never show a row twice. False (Error says why) on failure.
    bool Page(const Filter &filter, int sortColumn, Qt::SortOrder order, qint64 offset, int count,
              QList<QVariantList> &rows, const QVariantList &previous = {}) const;

    // The results of the entries `filter` selects, oldest first: each as the number its result
    // box showed; one beyond double's range, or recorded infinite, as an infinity, and one
    // recorded as no number as NaN, so that a chart can mark them. Reads two narrow columns, so
    // a year of one calculator comes in a fraction of a second. False (Error says why) on
    // failure.
    bool Trend(const Filter &filter, std::vector<TrendPoint> &points) const;

    // The same results as a chart `columns` pixels wide draws them, reduced by the store itself
    // (in SQL), so only a few points per column travel: `trend` gets the period, from the
    // filter's `from` (or the first result's instant) to just before its `to` (or the last
    // result's instant), and exactly what Reduce would keep of Trend's points in it. False
    // (Error says why) on failure; for columns < 1, true with no points.
    bool Trend(const Filter &filter, int columns, ReducedTrend &trend) const;

    // How many entries `filter` selects (what Each would visit now); -1 on failure (Error says).
    qint64 Count(const Filter &filter = {}) const;

    // Calls `visit` with each entry `filter` selects and its id, oldest first (by time, then id),
    // every value as Read gives it, until `visit` returns false. One read snapshot: entries a
    // Journal commits meanwhile are not half seen. Memory stays flat however long the journal.
    // True when every entry was visited or `visit` stopped; false on failure (Error says why).
    bool Each(const Filter &filter,
              const std::function<bool(const Entry &entry, qint64 id)> &visit) const;

    // As Each, but each entry as StoredEntry: in a file through SQLite's own interface beneath
    // Qt's connection, which a million entries leave seconds faster than Qt's values would; on a
    // server the same texts, the stored decimals as they are.
    bool EachStored(const Filter &filter,
                    const std::function<bool(const StoredEntry &entry)> &visit) const;

    // The journal's sampling points and every version of its limits; nothing on failure (Error
    // says why).
    std::optional<Norms> ReadNorms() const;

    // Entry `id`'s history, oldest first (empty for none); nothing on failure (Error says why).
    std::optional<QList<Change>> History(qint64 id) const;
    // The histories of the entries `filter` selects, in one query: by entry id, each oldest
    // first; nothing on failure. For the export, which asks only entries that have one.
    std::optional<QList<Change>> Changes(const Filter &filter) const;
    // The changes of the norms (entryId 0), oldest first.
    std::optional<QList<Change>> NormsHistory() const;
    // The hash chain's newest link now; nothing on failure.
    std::optional<ChainHead> Head() const;
    // What the connected role may do (history.h); nothing on failure.
    std::optional<Rights> ReadRights() const;

    // Ends, from any thread, whatever this Reader waits for now and everything it would wait
    // for later: a server's answer (its connection is shut down, so a host that stopped
    // answering lets go at once), a file's statement (sqlite3_interrupt). The call in progress
    // fails, and so does every later one: open a new Reader to read again. The caller keeps the
    // Reader alive during the call.
    void Interrupt() const;

private:
    friend class ListingRows; // says a failure of the query Select started

    bool Fail(const QSqlError &error) const;

    std::unique_ptr<detail::ReadStore> store_; // the file's or the server's
};

} // namespace journal
