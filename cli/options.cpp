/*
 * Builds and reads the journal options that the windows and every command share. AddJournalOptions
 * registers --journal and --no-journal, and ChosenJournal turns them, the environment and the
 * default path into a JournalChoice, keeping ParseLocation's refusal for the caller.
 * RefusedJournal and NamesAJournal turn a choice into usage errors. ChooseJournal parses the
 * windows' arguments with DescribeProgram's parser; it prints help and the version itself and
 * refuses any positional word. TellUsage is the one stderr line that every usage message goes
 * through.
 */
#include "cli/options.h"

#include "cli/commands.h"
#include "journal/journal.h"
#include "journal/location.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace cli {

namespace {

// Both option names are kept here once, so that adding an option and reading it always use the
// same word.
const char kFileOption[] = "journal";
const char kOffOption[] = "no-journal";

} // namespace

void AddJournalOptions(QCommandLineParser &parser)
{
    parser.addOption({QString::fromLatin1(kFileOption),
                      QStringLiteral("The journal: a file's PATH, or the URL "
                                     "postgresql://user@host:port/database of a laboratory's "
                                     "shared journal, its password in ~/.pgpass or PGPASSWORD "
                                     "(else DRUMWATER_JOURNAL, else journal.sqlite in the "
                                     "program's data folder)."),
                      QStringLiteral("PATH|URL")});
    parser.addOption({QString::fromLatin1(kOffOption), QStringLiteral("Record nothing.")});
}

JournalChoice ChosenJournal(const QCommandLineParser &parser)
{
    JournalChoice choice;
    // --no-journal does not clear the path: it is still resolved and checked below.
    choice.off = parser.isSet(QString::fromLatin1(kOffOption));
    choice.given = parser.isSet(QString::fromLatin1(kFileOption));
    // --journal comes before DRUMWATER_JOURNAL, which comes before journal::DefaultPath; an empty
    // result is refused later by NamesAJournal.
    if (choice.given)
        choice.path = parser.value(QString::fromLatin1(kFileOption));
    else if (qEnvironmentVariableIsSet("DRUMWATER_JOURNAL"))
        choice.path = qEnvironmentVariable("DRUMWATER_JOURNAL");
    else
        choice.path = journal::DefaultPath();
    QString error;
    // The refusal is kept, not told: ChooseJournal ignores it under --no-journal, and
    // NamesAJournal tells it only after its own checks.
    if (!journal::ParseLocation(choice.path, &error))
        choice.refused = error;
    return choice;
}

bool JournalChoice::IsServer() const
{
    // Server or file is decided by the form of `path` alone.
    return journal::IsServerAddress(path);
}

bool RefusedJournal(const JournalChoice &choice)
{
    if (choice.refused.isEmpty())
        return false;
    TellUsage(choice.refused);
    return true;
}

bool NamesAJournal(const JournalChoice &choice, const QString &command)
{
    // Checked in this order, so only the first reason applies: --no-journal, then an empty path,
    // then a refused URL.
    if (choice.off) {
        TellUsage(QStringLiteral("%1 reads a journal: --no-journal names none").arg(command));
        return false;
    }
    if (choice.path.isEmpty()) {
        TellUsage(QStringLiteral("no folder is known for the journal: name it with --journal"));
        return false;
    }
    return !RefusedJournal(choice);
}

std::optional<Status> ParseJournalCommand(QCommandLineParser &parser, const QStringList &arguments,
                                          const QString &usage)
{
    if (!parser.parse(arguments)) {
        TellUsage(parser.errorText());
        return kUsage;
    }
    // Without --help the command goes on to read its own options.
    if (!parser.isSet(QStringLiteral("help")))
        return std::nullopt;
    // Qt's own first line names the program alone: the command's usage stands in its place.
    QString help = parser.helpText();
    // When the help has no newline, indexOf gives -1, and the +1 makes it 0, so nothing is
    // removed.
    help.remove(0, help.indexOf(u'\n') + 1);
    help.prepend(usage + u'\n');
    std::fputs(help.toUtf8().constData(), stdout);
    return kResult;
}

void DescribeProgram(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral(
            "Conductivity and pH of boiler drum water, before and after the H-filter.\n"
            "\n"
            "  drumwater                                   the windows\n"
            "  drumwater calc conductivity-before [--ph T] [--ammonia T] [--sodium T] "
            "[--chloride T]\n"
            "  drumwater calc conductivity-after  [--ph T] [--chloride T]\n"
            "  drumwater calc ph-before           [--ammonia T]\n"
            "  drumwater calc ph-after            [--k T] [--chloride T]\n"
            "  drumwater calc --csv FILE|-        [-o FILE] [--format csv|json]\n"
            "  drumwater journal export [--from DATE] [--to DATE] [--calculator NAME] [--history] "
            "[-o FILE]\n"
            "  drumwater journal copy --from PATH|URL --to PATH|URL\n"
            "  drumwater journal check [--full] [--journal PATH]\n"
            "  drumwater journal note UID TEXT [--reason TEXT]\n"
            "  drumwater journal sign --from DATE --to DATE [--calculator NAME] [--point CODE] "
            "--meaning reviewed|approved [--comment TEXT]\n"
            "  drumwater journal verify\n"
            "  drumwater journal setup [--roles]\n"
            "  drumwater limits import FILE|-\n"
            "  drumwater limits export [-o FILE]\n"
            "\n"
            "The journal options (--journal, --no-journal) go before the command or after it. A "
            "calculation prints its result on stdout and each notice on stderr, where every line "
            "begins \"drumwater: \". A calculation at a sampling point (--point CODE) is judged by "
            "the journal's limits, its level told on stderr. ") +
        StatusHelp({kResult, kNoFit, kUsage, kFault, kIncomplete, kJournalFailed, kRecordWaits}) +
        QStringLiteral(" \"drumwater calc --help\", \"drumwater journal export --help\" and "
                       "\"drumwater limits --help\" tell more; so does the manual page "
                       "drumwater(1)."));
    // As Qt's own window options are written: -platform is one word, not -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version are only registered here; ChooseJournal prints them itself so that the
    // program does not exit.
    parser.addHelpOption();
    parser.addVersionOption();
    AddJournalOptions(parser);
}

std::optional<Status> ChooseJournal(const QStringList &arguments, JournalChoice &choice)
{
    QCommandLineParser parser;
    DescribeProgram(parser);
    // An option the program does not know fails here, as a usage error on one line.
    if (!parser.parse(arguments)) {
        TellUsage(parser.errorText());
        return kUsage;
    }
    // As QCommandLineParser's showHelp and showVersion print them, without their exit.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return kResult;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::fputs((QCoreApplication::applicationName() + u' ' +
                    QCoreApplication::applicationVersion() + u'\n')
                       .toLocal8Bit()
                       .constData(),
                   stdout);
        return kResult;
    }
    // The windows take no positional word, so a command word seen here came after an option:
    // `drumwater --journal x calc` is told "the command calc comes first: drumwater calc ...".
    if (!parser.positionalArguments().isEmpty()) {
        const QString first = parser.positionalArguments().constFirst();
        if (first == QStringLiteral("calc") || first == QStringLiteral("journal") ||
            first == QStringLiteral("limits"))
            TellUsage(QStringLiteral("the command %1 comes first: drumwater %1 ...").arg(first));
        else
            TellUsage(QStringLiteral("unexpected argument \"%1\"").arg(first));
        return kUsage;
    }
    const JournalChoice chosen = ChosenJournal(parser);
    // With --no-journal a refused URL does not matter, so it is not told.
    if (!chosen.off && RefusedJournal(chosen))
        return kUsage;
    // `choice` is set only when the windows go on; on every returned status it is left as it was.
    choice = chosen;
    return std::nullopt;
}

bool IsQtWindowOption(const QString &name)
{
    // Built once, on the first call; the names have no leading dash, so `name` matches only when
    // it is given without its dash.
    static const QStringList names = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("title"),
        QStringLiteral("qwindowicon"),     QStringLiteral("icon"),
        QStringLiteral("reverse"),         QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("name"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("widgetcount"),     QStringLiteral("nograb"),
        QStringLiteral("dograb"),          QStringLiteral("sync"),
        QStringLiteral("visual"),          QStringLiteral("qmljsdebugger"),
        QStringLiteral("testability"),
    };
    return names.contains(name);
}

void TellUsage(const QString &message)
{
    // Every message is encoded as UTF-8, whatever the locale.
    std::fprintf(stderr, "drumwater: %s\n", message.toUtf8().constData());
}

} // namespace cli
