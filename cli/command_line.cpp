#include "cli/command_line.h"

#include "cli/commands.h"
#include "cli/options.h"
#include "journal/entry.h"
#include "journal/location.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstring>

namespace cli {

namespace {

bool IsCommand(const char *word)
{
    return std::strcmp(word, "calc") == 0 || std::strcmp(word, "journal") == 0 ||
           std::strcmp(word, "limits") == 0;
}

// Where the command's word stands: first, or after the journal options, which --help lists
// among the program's own and each command takes too. 0 when no command is asked for.
int CommandAt(int argc, char *argv[])
{
    for (int i = 1; i < argc;) {
        if (IsCommand(argv[i]))
            return i;
        if (std::strcmp(argv[i], "--journal") == 0)
            i += 2;
        else if (std::strncmp(argv[i], "--journal=", 10) == 0 ||
                 std::strcmp(argv[i], "--no-journal") == 0)
            ++i;
        else
            break;
    }
    return 0;
}

// The command's arguments without its word, the journal options that came before it placed
// after the command's own first word (journal's export or copy, limits' import, calc's calculator),
// where the command's parser takes them as its own.
template <class List> List CommandArguments(const List &all, int at)
{
    List arguments(all.begin(), all.begin() + 1);
    auto rest = all.begin() + at + 1;
    if (rest != all.end() && !rest->empty() && (*rest)[0] != '-')
        arguments.push_back(*rest++);
    arguments.insert(arguments.end(), all.begin() + 1, all.begin() + at);
    arguments.insert(arguments.end(), rest, all.end());
    return arguments;
}

bool AsksForText(const QCommandLineParser &parser)
{
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
           parser.isSet(QStringLiteral("version"));
}

// A journal URL that cannot be one is a usage error, told without a display.
bool RefusesJournal(const QCommandLineParser &parser)
{
    if (parser.isSet(QStringLiteral("no-journal")))
        return false;
    const QString where = parser.isSet(QStringLiteral("journal"))
                              ? parser.value(QStringLiteral("journal"))
                              : qEnvironmentVariable("DRUMWATER_JOURNAL");
    return !journal::ParseLocation(where);
}

} // namespace

bool RunsWithoutDisplay(int argc, char *argv[])
{
    if (CommandAt(argc, argv) > 0)
        return true;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    DescribeProgram(parser);
    if (parser.parse(arguments))
        return AsksForText(parser) || !parser.positionalArguments().isEmpty() ||
               RefusesJournal(parser);
    // Qt's own options (-platform offscreen, -style ...) are the windows' to take; any other
    // unknown option is a usage error, told without a display.
    const QStringList unknown = parser.unknownOptionNames();
    return unknown.isEmpty() || !std::all_of(unknown.cbegin(), unknown.cend(), IsQtWindowOption);
}

int RunWithoutDisplay(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(journal::ProgramVersion());
    // The journal's log lines too begin as every line a script reads on stderr does (unless
    // QT_MESSAGE_PATTERN asks for another form).
    qSetMessagePattern(QStringLiteral("drumwater: %{message}"));
    const std::vector<std::string> raw(argv, argv + argc);
    const int at = CommandAt(argc, argv);
    if (at > 0) {
        const std::vector<std::string> command = CommandArguments(raw, at);
        QStringList arguments;
        for (const std::string &argument : command)
            arguments << QString::fromLocal8Bit(argument.data(), qsizetype(argument.size()));
        if (std::strcmp(argv[at], "calc") == 0)
            return Calc(arguments, command);
        if (std::strcmp(argv[at], "limits") == 0)
            return LimitsCommand(arguments);
        return JournalCommand(arguments);
    }
    // Help, the version or a usage error: each ends the program here.
    QStringList arguments;
    for (const std::string &argument : raw)
        arguments << QString::fromLocal8Bit(argument.data(), qsizetype(argument.size()));
    JournalChoice unused;
    return ChooseJournal(arguments, unused).value_or(kUsage);
}

} // namespace cli
