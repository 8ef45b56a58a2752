#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

// What the windows and the command line share of the program's options.
namespace cli {

// Where Runs are recorded and what `journal export` reads: --journal PATH, else the
// DRUMWATER_JOURNAL environment variable, else journal.sqlite in the program's data folder;
// --no-journal records nothing.
struct JournalChoice
{
    bool off = false;
    QString path;
};

// --journal PATH and --no-journal.
void AddJournalOptions(QCommandLineParser &parser);
// The choice those options (parsed) and the environment make. The default path depends on the
// application's name: read it before anything renames the application.
JournalChoice ChosenJournal(const QCommandLineParser &parser);

// The program's own parser: its description with every command, --help, --version and the
// journal options. The windows take exactly these; each command adds its own.
void DescribeProgram(QCommandLineParser &parser);

// The windows' options from the program's arguments (after Qt has taken its own): prints the
// usage and exits for --help, the version for --version, and one line with status 2 for anything
// else it does not know (a command after an option among them: commands come first).
JournalChoice ChooseJournal(const QStringList &arguments);

// Qt's own options for a windowed program (-platform, -style, ...): QApplication takes them.
bool IsQtWindowOption(const QString &name);

// The one line every usage error is told in, on stderr: "drumwater: <message>".
void TellUsage(const QString &message);

} // namespace cli
