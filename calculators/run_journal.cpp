/*
 * Sends every Run's entry to one target: undecided, off, or a journal. While undecided, entries
 * queue up to kMostWaiting and are replayed when SetRunJournal decides. While off, or once the
 * journal is gone and its QPointer is null, entries are dropped.
 */
#include "calculators/run_journal.h"

#include "calculators/measured_field.h"
#include "calculators/point_choice.h"
#include "journal/journal.h"
#include "journal/run_outcome.h"

#include <QPointer>
#include <variant>
#include <vector>

namespace calculators {

namespace {

// Runs that come before start-up has opened the journal: far more than an operator can make.
constexpr std::size_t kMostWaiting = 256;

struct Undecided
{
    std::vector<journal::Entry> waiting;
};
struct Off
{};

std::variant<Undecided, Off, QPointer<journal::Journal>> &Target()
{
    static std::variant<Undecided, Off, QPointer<journal::Journal>> target = Undecided{};
    return target;
}

void Send(const journal::Entry &entry)
{
    auto &target = Target();
    if (auto *undecided = std::get_if<Undecided>(&target)) {
        // Entries beyond kMostWaiting are dropped, not queued.
        if (undecided->waiting.size() < kMostWaiting)
            undecided->waiting.push_back(entry);
    } else if (auto *journal = std::get_if<QPointer<journal::Journal>>(&target);
               journal && *journal) {
        (*journal)->Record(entry);
    }
}

} // namespace

void SetRunJournal(journal::Journal *journal)
{
    std::vector<journal::Entry> waiting;
    // Only the first decision finds a queue; later calls replay nothing.
    if (auto *undecided = std::get_if<Undecided>(&Target()))
        waiting.swap(undecided->waiting);
    if (journal)
        Target() = QPointer<journal::Journal>(journal);
    else
        Target() = Off{};
    // The target is set before the replay, so waiting entries reach the new journal, or go nowhere
    // when it is null.
    PointChoice::Instance().Follow(journal);
    for (const journal::Entry &entry : waiting)
        Send(entry);
}

journal::Entry BeginRun(const char *calculator, std::initializer_list<const MeasuredField *> fields)
{
    journal::Entry entry;
    entry.instant = QDateTime::currentDateTimeUtc();
    entry.calculator = QString::fromLatin1(calculator);
    entry.unit = QString::fromUtf8(calculations::FindCalculator(calculator)->unit);
    // The point current at Run time, empty when none is chosen or when the chosen one is out of
    // use.
    entry.point = PointChoice::Instance().Current();
    for (const MeasuredField *field : fields)
        entry.inputs << field->committed();
    return entry;
}

void RecordRun(journal::Entry &entry, const calculations::Calculated &run)
{
    journal::SetOutcome(entry, run);
    Send(entry);
}

} // namespace calculators
