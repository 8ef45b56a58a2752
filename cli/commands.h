#pragma once

#include <QStringList>
#include <initializer_list>
#include <string>
#include <vector>

// The commands, each given the program's arguments without the command's own word(s), and
// returning the exit status.
namespace cli {

// What a script reads from the exit status. --help, the README and drumwater(1) tell the same.
enum Status : int
{
    kResult = 0,        // done: a result, a whole batch of them, an export or a copy
    kNoFit = 1,         // no pH fits: the window's message
    kUsage = 2,         // wrong usage, a refused input, a file that cannot be read or written
    kFault = 3,         // the fault box's case
    kIncomplete = 4,    // a CSV batch with a row that gave no result
    kJournalFailed = 5, // a journal could not be read or written: calc --record's entry is lost
    kRecordWaits = 6,   // calc --record's result stands; its entry waits in a queue or spool
};

// "Exit status: 0 ..., 2 ...": what each of `statuses` means, for a command's --help.
QString StatusHelp(std::initializer_list<Status> statuses);

// `raw` holds the same arguments as the bytes the program was given: a field's text is read as
// given, bytes that are not UTF-8 included.
int Calc(const QStringList &arguments, const std::vector<std::string> &raw);
int JournalCommand(const QStringList &arguments);

} // namespace cli
