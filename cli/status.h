#pragma once

#include <QString>
#include <initializer_list>
#include <span>

namespace cli {

// What a script reads from the exit status.
enum Status : int
{
    kResult = 0,        // done: a result, a whole batch of them, an export, a copy, an import
    kNoFit = 1,         // no pH fits: the window's message
    kUsage = 2,         // wrong usage, a refused input, a file that cannot be read or written
    kFault = 3,         // the fault box's case
    kIncomplete = 4,    // a CSV batch with a row that gave no result
    kJournalFailed = 5, // a journal could not be read or written, or refused a change by a rule or
                        // a right (named): calc --record's entry is lost
    kRecordWaits = 6,   // calc --record's result stands; its entry waits in a queue or spool
};

struct StatusMeaning
{
    Status status;
    const char *meaning; // lower case, no full stop: it stands after the number
};

// Every status in order, with what it means in --help's words. drumwater(1)'s EXIT STATUS entry
// and the README's row for each open with the same words (exit_status_test holds them to it).
std::span<const StatusMeaning> Statuses();

// "Exit status: 0 ...; 2 ....": the table's meaning of each of `statuses`, for a command's --help.
QString StatusHelp(std::initializer_list<Status> statuses);
// The same, in a command's own narrower words ("0 sound").
QString StatusHelp(std::initializer_list<StatusMeaning> meanings);

} // namespace cli
