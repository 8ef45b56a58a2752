#pragma once

#include "cli/status.h"

#include <QString>
#include <QStringList>
#include <optional>

class QCommandLineParser;

// What the windows and the command line share of the program's options.
namespace cli {

// Where Runs are recorded and what `journal export` reads: --journal PATH|URL, else the
// DRUMWATER_JOURNAL environment variable, else journal.sqlite in the program's data folder
// (journal::DataFolder);
// --no-journal records nothing. A URL (postgresql://user@host:port/database?sslmode=...) names a
// laboratory's shared journal on a PostgreSQL server.
struct JournalChoice
{
    bool off = false;
    QString path; // the file's path or the server's URL, as given
    // Why the chosen URL cannot be a journal (journal::ParseLocation's sentence, which never
    // repeats a password); empty when it can, and for a file. A usage error wherever it is used.
    QString refused;
    bool given = false; // named by --journal, not by the environment or the default

    bool IsServer() const;
};

// --journal PATH|URL and --no-journal.
void AddJournalOptions(QCommandLineParser &parser);
// The choice those options (parsed) and the environment make.
JournalChoice ChosenJournal(const QCommandLineParser &parser);

// The program's own parser: its description with every command, --help, --version and the
// journal options. The windows take exactly these; each command adds its own.
void DescribeProgram(QCommandLineParser &parser);

// The windows' options from the program's arguments (after Qt has taken its own). Prints the
// usage for --help, the version for --version, and one line for anything else it does not know (a
// command after an option among them: commands come first), and returns the status to end the
// program with (kResult, or kUsage); else sets `choice` and returns nothing: the windows go on.
std::optional<Status> ChooseJournal(const QStringList &arguments, JournalChoice &choice);

// Qt's own options for a windowed program (-platform, -style, ...): QApplication takes them.
bool IsQtWindowOption(const QString &name);

// The one line every usage error is told in, on stderr: "drumwater: <message>".
void TellUsage(const QString &message);

// Tells the refusal and returns true when `choice` names a URL that cannot be a journal.
bool RefusedJournal(const JournalChoice &choice);

// For a command that reads a journal (`command` as the usage names it): tells why `choice` names
// none it can read (--no-journal, no folder known, a refused URL) and returns false then.
bool NamesAJournal(const JournalChoice &choice, const QString &command);

// Parses a journal command's `arguments` into `parser`, and prints its --help under `usage` (the
// "Usage: ..." line) when asked. A status to return at once (the help printed, or a usage error
// told), or nothing when the command goes on.
std::optional<Status> ParseJournalCommand(QCommandLineParser &parser, const QStringList &arguments,
                                          const QString &usage);

} // namespace cli
