#include "cli/status.h"

#include <QStringList>

namespace cli {

namespace {

constexpr StatusMeaning kStatuses[] = {
    {kResult, "done: a result, a batch whose every row gave one, an export, a copy or an "
              "import"},
    {kNoFit, "no pH fits"},
    {kUsage, "wrong usage, a refused input, or a file that cannot be read or written"},
    {kFault, "a floating point fault"},
    {kIncomplete, "a CSV batch with a row that gave no result"},
    {kJournalFailed, "a journal that could not be read or written, or refused a change by a rule "
                     "or a right (calc --record: its entry is lost)"},
    {kRecordWaits, "a result whose journal entry waits in the spool or local queue, not yet in "
                   "the journal"},
};

// A status is its row's index: --help and the documents list them in this order.
constexpr bool InOrder()
{
    for (int i = 0; i < int(std::size(kStatuses)); ++i) {
        if (kStatuses[i].status != i)
            return false;
    }
    return true;
}
static_assert(InOrder());

} // namespace

std::span<const StatusMeaning> Statuses()
{
    return kStatuses;
}

QString StatusHelp(std::initializer_list<StatusMeaning> meanings)
{
    QStringList parts;
    for (const StatusMeaning &row : meanings)
        parts << QStringLiteral("%1 %2").arg(int(row.status)).arg(QLatin1StringView(row.meaning));
    return QStringLiteral("Exit status: ") + parts.join(QStringLiteral("; ")) + u'.';
}

QString StatusHelp(std::initializer_list<Status> statuses)
{
    QStringList parts;
    for (const Status status : statuses)
        parts << QStringLiteral("%1 %2")
                     .arg(int(status))
                     .arg(QLatin1StringView(kStatuses[status].meaning));
    return QStringLiteral("Exit status: ") + parts.join(QStringLiteral("; ")) + u'.';
}

} // namespace cli
