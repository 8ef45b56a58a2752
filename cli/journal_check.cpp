/*
 * Runs the check subcommand. It parses the options, refuses extra positional arguments and server
 * locations, then passes the file path and the --full flag to journal::CheckFile and prints the
 * verdict's text as one line on stdout. The exit status depends only on the verdict's kind: Sound
 * gives kResult and any other kind gives kJournalFailed. Every argument problem is told through
 * TellUsage and returns kUsage before the file is opened.
 */
#include "cli/journal_check.h"

#include "cli/commands.h"
#include "cli/options.h"
#include "journal/file/check.h"

#include <QCommandLineParser>
#include <cstdio>

namespace cli {

Status CheckJournal(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Checks the journal file without changing it and prints one line with the verdict. "
            "By default the quick checks each opening makes: SQLite's header, the layout and the "
            "tables. --full reads every page too (PRAGMA integrity_check: a minute or more for a "
            "large journal). ") +
        StatusHelp({{kResult, "sound"},
                    {kUsage, "wrong usage"},
                    {kJournalFailed, "not sound or not readable"}}));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("full"), QStringLiteral("Reads every page of the file.")});
    AddJournalOptions(parser);
    parser.addPositionalArgument(QStringLiteral("check"),
                                 QStringLiteral("Whether the journal file is sound."));
    // A status from ParseJournalCommand ends the command as it is. Only when it yields nothing do
    // the checks below run.
    if (const std::optional<Status> status = ParseJournalCommand(
            parser, arguments,
            QStringLiteral("Usage: drumwater journal check [--full] [--journal PATH]")))
        return *status;
    // The word check is the first positional argument, so anything after it is unexpected.
    if (parser.positionalArguments().size() > 1) {
        TellUsage(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().at(1)));
        return kUsage;
    }
    const JournalChoice choice = ChosenJournal(parser);
    if (!NamesAJournal(choice, QStringLiteral("journal check")))
        return kUsage;
    // Only files are checked here, so a server location is a usage error rather than a journal
    // failure.
    if (choice.IsServer()) {
        TellUsage(QStringLiteral("journal check checks a file; a server keeps its own journal "
                                 "sound"));
        return kUsage;
    }
    const journal::FileVerdict verdict =
        journal::CheckFile(choice.path, parser.isSet(QStringLiteral("full")));
    std::printf("%s\n", verdict.text.toUtf8().constData());
    return verdict.kind == journal::FileVerdict::Sound ? kResult : kJournalFailed;
}

} // namespace cli
