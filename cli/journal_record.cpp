/*
 * Implements the journal commands note, sign, verify and setup, each with its own
 * QCommandLineParser, chosen by word in JournalRecordCommand. Each command parses its options and
 * checks its positional operands with Operands. It then locates the journal with ExistingJournal,
 * or with ChosenJournal for setup, which may create one. Finally it calls one function from
 * journal/audit.h and turns the outcome into an exit status through Told or directly. On a server,
 * sign also asks for the role's password. The password comes from the terminal with echo off, or
 * from the first line of a pipe. The terminal's settings are restored when the prompt returns, or
 * when SIGINT, SIGTERM or SIGHUP arrives during it.
 */
#include "cli/journal_record.h"

#include "cli/journal_filter.h"
#include "cli/options.h"
#include "journal/audit.h"
#include "journal/location.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QUuid>
#include <csignal>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

// The terminal's settings while a password is typed without echo, for a signal to put back.
termios gSavedTerminal;
// Set only while echo is actually off. A signal that arrives before the switch or after the
// restore therefore leaves the terminal alone. It is a volatile sig_atomic_t so the handler can
// read it from the signal's context.
volatile std::sig_atomic_t gEchoOff = 0;

// The handler puts back the saved settings, reinstalls the default action and raises the same
// signal again. The process then ends just as that signal would have ended it.
void RestoreEcho(int signal)
{
    if (gEchoOff)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line of standard input without its line end; nothing at its end.
std::optional<std::string> ReadLine()
{
    // Reads byte by byte until LF or EOF. A last line without LF is still returned, and an empty
    // line gives an empty string. Only EOF before any byte yields nothing. A trailing CR is
    // dropped, so "secret\r\n" gives "secret".
    std::string line;
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n')
        line += char(c);
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The role's password: typed on the terminal without echo when standard input is one, else
// the first line of standard input (a script's pipe). Never echoed, logged or kept.
std::optional<QString> AskPassword(const QString &who)
{
    // Without a terminal no prompt is printed: the first line of standard input is the password,
    // as from a script's pipe.
    if (!isatty(STDIN_FILENO)) {
        std::optional<std::string> line = ReadLine();
        if (!line)
            return std::nullopt;
        // The decoded copy lives on in the QString, while the bytes left in `line` are overwritten
        // with NULs before it is destroyed.
        const QString password = QString::fromLocal8Bit(line->data(), qsizetype(line->size()));
        std::fill(line->begin(), line->end(), '\0');
        return password;
    }
    // The prompt goes to stderr, so stdout carries only the command's result. It is flushed so it
    // shows before the read blocks.
    std::fprintf(stderr, "Password for %s: ", who.toLocal8Bit().constData());
    std::fflush(stderr);
    termios quiet{};
    // tcgetattr can fail even when isatty succeeded. The password is then read with echo as it is,
    // and no handlers are installed.
    const bool terminal = tcgetattr(STDIN_FILENO, &gSavedTerminal) == 0;
    if (terminal) {
        quiet = gSavedTerminal;
        // Clearing ECHO hides the typed characters, while ECHONL still echoes the Enter key's
        // newline, so the prompt line ends without extra output.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        // The handlers are in place before echo is switched off, so a signal right after the
        // switch still restores the terminal. TCSAFLUSH discards input typed before the switch.
        std::signal(SIGINT, RestoreEcho);
        std::signal(SIGTERM, RestoreEcho);
        std::signal(SIGHUP, RestoreEcho);
        gEchoOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    std::optional<std::string> line = ReadLine();
    // The saved settings are restored first and the flag cleared after. A signal in between would
    // only restore the same settings again.
    if (gEchoOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
        gEchoOff = 0;
    } else {
        std::fputc('\n', stderr);
    }
    // Default actions are reinstalled only when handlers were installed above.
    if (terminal) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
    // EOF with nothing typed yields nothing. Sign then tells that no password was read.
    if (!line)
        return std::nullopt;
    const QString password = QString::fromLocal8Bit(line->data(), qsizetype(line->size()));
    std::fill(line->begin(), line->end(), '\0');
    return password;
}

// The role a server's URL connects as, as libpq would choose it, for the password's prompt.
QString RoleOf(const journal::Server &server)
{
    // The URL's user wins, then PGUSER, then USER. An unset USER gives an empty role in the
    // prompt.
    if (!server.user.isEmpty())
        return server.user;
    if (qEnvironmentVariableIsSet("PGUSER"))
        return qEnvironmentVariable("PGUSER");
    return qEnvironmentVariable("USER");
}

// How a change's outcome ends the command: what was done on stdout, a refusal or a failure on
// stderr.
Status Told(const journal::ChangeOutcome &outcome)
{
    // Done prints the message on stdout and gives kResult, while NoSuchEntry is a usage error.
    // Refused and Failed leave the switch and end as kJournalFailed with the message on stderr, as
    // does any status not listed.
    switch (outcome.status) {
    case journal::ChangeStatus::Done:
        std::printf("%s\n", outcome.message.toUtf8().constData());
        return kResult;
    case journal::ChangeStatus::NoSuchEntry:
        TellUsage(outcome.message);
        return kUsage;
    case journal::ChangeStatus::Refused:
    case journal::ChangeStatus::Failed:
        break;
    }
    TellUsage(outcome.message);
    return kJournalFailed;
}

// The parsed command's positional arguments after its word: exactly `count`, else a usage
// error told.
std::optional<QStringList> Operands(const QCommandLineParser &parser, qsizetype count,
                                    const QString &needs)
{
    // mid(1) drops the command word. With count 2, a single operand tells `needs`, and three
    // operands name the third as unexpected. With count 0 only extras are possible, so `needs` is
    // never told and may be empty.
    QStringList operands = parser.positionalArguments().mid(1);
    if (operands.size() < count) {
        TellUsage(needs);
        return std::nullopt;
    }
    if (operands.size() > count) {
        TellUsage(QStringLiteral("unexpected argument \"%1\"").arg(operands.at(count)));
        return std::nullopt;
    }
    return operands;
}

// A journal a change is made in: chosen, named, and for a file one that is there.
std::optional<JournalChoice> ExistingJournal(const QCommandLineParser &parser,
                                             const QString &command)
{
    // Unlike setup, these commands need a journal that is already there. A file location must be a
    // regular file, while a server location is not checked here.
    const JournalChoice choice = ChosenJournal(parser);
    if (!NamesAJournal(choice, command))
        return std::nullopt;
    if (!choice.IsServer() && !QFileInfo(choice.path).isFile()) {
        TellUsage(QStringLiteral("there is no journal %1").arg(choice.path));
        return std::nullopt;
    }
    return choice;
}

// Appended to the help of note and sign, whose functions can refuse a change.
const QString kRefusals = QStringLiteral(
    "A refusal by the journal's rules or by the role's rights is told in one line naming the "
    "rule or the right. ");

// Checks run in order: operands, the uid's form, then the journal. The journal is opened only for
// a well-formed uid. The --reason value is passed even when empty, leaving it to the journal to
// require one.
Status Note(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Sets the note of the entry UID (as the export's uid column gives it) to TEXT, "
            "keeping the note it replaces in the entry's history with who changed it, when and "
            "why. A note that replaces another needs a reason (--reason); a first note needs "
            "none. An empty TEXT clears the note, with a reason. ") +
        kRefusals +
        StatusHelp({{kResult, "done"},
                    {kUsage, "wrong usage, or no entry UID in the journal"},
                    {kJournalFailed, "refused by a rule or a right, or the journal failed: "
                                     "nothing changed"}}));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("reason"),
                      QStringLiteral("Why the note changes: kept in the history."),
                      QStringLiteral("TEXT")});
    AddJournalOptions(parser);
    parser.addPositionalArgument(QStringLiteral("note"), QStringLiteral("An entry's note."));
    parser.addPositionalArgument(QStringLiteral("UID"), QStringLiteral("The entry."));
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("Its new note."));
    if (const std::optional<Status> status = ParseJournalCommand(
            parser, arguments,
            QStringLiteral("Usage: drumwater journal note UID TEXT [--reason TEXT] "
                           "[--journal PATH|URL]")))
        return *status;
    const std::optional<QStringList> operands = Operands(
        parser, 2, QStringLiteral("journal note needs the entry's UID and the note's TEXT"));
    if (!operands)
        return kUsage;
    const QString uid = operands->at(0);
    // Text that QUuid cannot parse gives a null uuid, which is refused before any journal is
    // touched.
    if (QUuid::fromString(uid).isNull()) {
        TellUsage(QStringLiteral("\"%1\" is not an entry's uid: 8-4-4-4-12 hexadecimal digits, "
                                 "as the export's uid column gives it")
                      .arg(uid));
        return kUsage;
    }
    const std::optional<JournalChoice> choice =
        ExistingJournal(parser, QStringLiteral("journal note"));
    if (!choice)
        return kUsage;
    // choice->path holds either a file path or a server URL. SetNoteNow takes either form.
    return Told(journal::SetNoteNow(choice->path, uid, operands->at(1),
                                    parser.value(QStringLiteral("reason"))));
}

// Checks run in order: no operands, both bounds present, the filter's values, the meaning, then
// the journal. The password is asked last, so a usage error never prompts.
Status Sign(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Signs every entry from --from to --to (DATE as journal export takes it), of one "
            "calculator or sampling point when given, all or none: one signature each in the "
            "entries' history, with its MEANING (reviewed or approved), the signer (the server's "
            "role, or the login for a file), the time and the comment. An entry is approved by a "
            "second person, not by whoever recorded it; an entry the signer has signed with this "
            "meaning already is left as it is. On a server the role's password is asked again: "
            "typed without echo on a terminal, else the first line of standard input; it is "
            "never shown, logged or kept. Prints \"signed N entries (MEANING)\". ") +
        kRefusals +
        StatusHelp({{kResult, "done"},
                    {kUsage, "wrong usage"},
                    {kJournalFailed, "refused by a rule or a right, or the journal failed: "
                                     "nothing was signed"}}));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("from"), QStringLiteral("Entries from DATE on."), QStringLiteral("DATE")});
    parser.addOption(
        {QStringLiteral("to"), QStringLiteral("Entries up to DATE."), QStringLiteral("DATE")});
    parser.addOption({QStringLiteral("calculator"),
                      QStringLiteral("Only the calculator NAME: conductivity-before, "
                                     "conductivity-after, ph-before or ph-after."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("point"),
                      QStringLiteral("Only the entries at the sampling point CODE."),
                      QStringLiteral("CODE")});
    parser.addOption({QStringLiteral("meaning"),
                      QStringLiteral("What the signature says: reviewed or approved."),
                      QStringLiteral("MEANING")});
    parser.addOption({QStringLiteral("comment"),
                      QStringLiteral("The signer's comment, kept with the signature."),
                      QStringLiteral("TEXT")});
    AddJournalOptions(parser);
    parser.addPositionalArgument(QStringLiteral("sign"), QStringLiteral("Entries signed."));
    if (const std::optional<Status> status = ParseJournalCommand(
            parser, arguments,
            QStringLiteral("Usage: drumwater journal sign --from DATE --to DATE "
                           "[--calculator NAME] [--point CODE] --meaning reviewed|approved "
                           "[--comment TEXT] [--journal PATH|URL]")))
        return *status;
    if (!Operands(parser, 0, {}))
        return kUsage;
    // A signature covers what its signer chose: never the whole journal by default.
    if (!parser.isSet(QStringLiteral("from")) || !parser.isSet(QStringLiteral("to"))) {
        TellUsage(QStringLiteral("journal sign needs --from DATE and --to DATE"));
        return kUsage;
    }
    journal::SignRequest request;
    // withPoint is true because sign declares --point. Bad dates, a --to not after --from, or an
    // unknown calculator all end here with kUsage.
    if (const std::optional<Status> status = ReadFilter(parser, request.filter, true))
        return *status;
    const QString meaning = parser.value(QStringLiteral("meaning"));
    // MeaningFromName yields nothing for both an empty and an unknown name. The message tells the
    // missing option apart from a wrong value.
    const std::optional<journal::Meaning> chosen = journal::MeaningFromName(meaning);
    if (!chosen) {
        TellUsage(
            meaning.isEmpty()
                ? QStringLiteral("journal sign needs --meaning reviewed or approved")
                : QStringLiteral("unknown meaning \"%1\": reviewed or approved").arg(meaning));
        return kUsage;
    }
    request.meaning = *chosen;
    request.comment = parser.value(QStringLiteral("comment"));
    const std::optional<JournalChoice> choice =
        ExistingJournal(parser, QStringLiteral("journal sign"));
    if (!choice)
        return kUsage;
    QString password;
    if (choice->IsServer()) {
        // ExistingJournal has already accepted the text as a server location, and it is parsed
        // again here for the role and printable form shown in the prompt.
        const std::optional<journal::Location> location = journal::ParseLocation(choice->path);
        const std::optional<QString> typed = AskPassword(
            QStringLiteral("%1 (%2)").arg(RoleOf(*location->server), location->Printable()));
        if (!typed) {
            TellUsage(QStringLiteral("journal sign on a server needs the role's password: "
                                     "nothing was read"));
            return kUsage;
        }
        password = *typed;
    }
    // A file journal gets an empty password. Afterwards the QString is overwritten in place with
    // NULs, keeping its length.
    journal::ChangeOutcome outcome = journal::Sign(choice->path, request, password);
    password.fill(u'\0');
    // On success the outcome's message is replaced by the count and the meaning's name. A count of
    // 1 with approved gives "signed 1 entry (approved)". Other outcomes keep their own message.
    if (outcome.status == journal::ChangeStatus::Done)
        outcome.message =
            QStringLiteral("signed %1 %2 (%3)")
                .arg(outcome.count)
                .arg(outcome.count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                .arg(journal::MeaningName(request.meaning));
    return Told(outcome);
}

// There are three outcomes. An unreadable journal tells its error on stderr and a broken chain
// prints "broken:" and the row on stdout, both with kJournalFailed. An intact chain prints the
// head's line with kResult.
Status Verify(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Checks the journal's hash chain from its first link: every entry and every row of "
            "the history linked, every link's SHA-256 recomputed from its row and the link "
            "before. Prints the chain's head, \"chain head N sha256 HEX\" (the line a report and "
            "an export end with), or the first broken row. ") +
        StatusHelp({{kResult, "intact"},
                    {kUsage, "wrong usage"},
                    {kJournalFailed, "broken, or the journal could not be read"}}));
    parser.addHelpOption();
    AddJournalOptions(parser);
    parser.addPositionalArgument(QStringLiteral("verify"),
                                 QStringLiteral("Whether the journal is unchanged."));
    if (const std::optional<Status> status = ParseJournalCommand(
            parser, arguments,
            QStringLiteral("Usage: drumwater journal verify [--journal PATH|URL]")))
        return *status;
    if (!Operands(parser, 0, {}))
        return kUsage;
    const std::optional<JournalChoice> choice =
        ExistingJournal(parser, QStringLiteral("journal verify"));
    if (!choice)
        return kUsage;
    const journal::ChainCheck check = journal::VerifyChain(choice->path);
    if (!check.read) {
        TellUsage(check.error);
        return kJournalFailed;
    }
    if (!check.intact) {
        std::printf("broken: %s\n", check.broken.toUtf8().constData());
        return kJournalFailed;
    }
    std::printf("%s\n", journal::ChainHeadText(check.head).toUtf8().constData());
    return kResult;
}

// Uses ChosenJournal rather than ExistingJournal, so a file that is not there yet can be created.
// --roles with a file is refused only after the journal has been named.
Status Setup(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Creates the journal, or brings it to this program's layout. With --roles, on a "
            "server, run by the database's owner: also makes the group roles drumwater_operator "
            "(records entries, adds notes), drumwater_reviewer (also signs) and "
            "drumwater_chemist (also edits sampling points and limits) where they are missing, "
            "and grants them their rights on this database; an administrator then grants each "
            "login one of them. ") +
        StatusHelp({{kResult, "done"},
                    {kUsage, "wrong usage (--roles with a file)"},
                    {kJournalFailed, "refused (a right the owner lacks, named) or the journal "
                                     "failed"}}));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("roles"), QStringLiteral("Also the server's roles and their rights.")});
    AddJournalOptions(parser);
    parser.addPositionalArgument(QStringLiteral("setup"),
                                 QStringLiteral("The journal created or migrated."));
    if (const std::optional<Status> status = ParseJournalCommand(
            parser, arguments,
            QStringLiteral("Usage: drumwater journal setup [--roles] [--journal PATH|URL]")))
        return *status;
    if (!Operands(parser, 0, {}))
        return kUsage;
    const JournalChoice choice = ChosenJournal(parser);
    if (!NamesAJournal(choice, QStringLiteral("journal setup")))
        return kUsage;
    if (!parser.isSet(QStringLiteral("roles")))
        return Told(journal::SetUpJournal(choice.path));
    if (!choice.IsServer()) {
        TellUsage(QStringLiteral("--roles is for a server's journal: a file has no roles"));
        return kUsage;
    }
    return Told(journal::SetupRoles(choice.path));
}

} // namespace

// Yields nothing for a missing word or one not handled here, so the caller goes on to the export
// parser. Each handled word returns its command's status.
std::optional<Status> JournalRecordCommand(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    const QString command = arguments.at(1);
    if (command == QStringLiteral("note"))
        return Note(arguments);
    if (command == QStringLiteral("sign"))
        return Sign(arguments);
    if (command == QStringLiteral("verify"))
        return Verify(arguments);
    if (command == QStringLiteral("setup"))
        return Setup(arguments);
    return std::nullopt;
}

} // namespace cli
