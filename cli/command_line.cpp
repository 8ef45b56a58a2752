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

bool IsCommand(int argc, char *argv[], const char *command)
{
    return argc >= 2 && std::strcmp(argv[1], command) == 0;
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
    if (IsCommand(argc, argv, "calc") || IsCommand(argc, argv, "journal"))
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
    QStringList arguments;
    std::vector<std::string> raw;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
        raw.emplace_back(argv[i]);
    }
    if (IsCommand(argc, argv, "calc")) {
        arguments.removeAt(1);
        raw.erase(raw.begin() + 1);
        return Calc(arguments, raw);
    }
    if (IsCommand(argc, argv, "journal")) {
        arguments.removeAt(1);
        return JournalCommand(arguments);
    }
    // Help, the version or a usage error: each ends the program here.
    ChooseJournal(arguments);
    return kUsage;
}

} // namespace cli
