/*
 * Routes the journal subcommands and implements export and copy. JournalCommand sends copy and
 * check to their own parsers and then lets JournalRecordCommand claim note, sign, verify and
 * setup. Any other word reaches export's parser. Export builds a filter with ReadFilter, opens the
 * journal with journal::Reader and streams CSV into an OutputFile. ReadFilter uses Instant to turn
 * --from and --to text into QDateTime bounds, where --to becomes the first instant after the
 * period written. Copy parses two locations, refuses a missing source file or two names of one
 * journal, and prints the counts from CopyJournal.
 */
#include "cli/commands.h"
#include "cli/journal_filter.h"
#include "cli/journal_check.h"
#include "cli/journal_record.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "journal/copy.h"
#include "journal/export.h"
#include "journal/location.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstdio>
#include <memory>
#include <optional>

namespace cli {

namespace {

// Listed in the usage error when the journal word has no command or an unknown one.
const QString kJournalCommands =
    QStringLiteral("export, copy, check, note, sign, verify or setup");

// Selects which end of a range Instant computes. Only To changes the result, moving it past the
// text's precision.
enum class End
{
    From, // the first instant of a day, or the time given
    To,   // the instant after a day, or after the minute, second or millisecond given
};

// `2026-12-16` (the whole local day) or an ISO 8601 date and time with an optional offset
// (`2026-12-16T09:30`, `2026-12-16T09:30:00.250+01:00`, `...Z`); without an offset it is local
// time. A time is as precise as it is written: --to 09:30 includes 09:30:59.999, as --to a day
// includes its last instant. Nothing for any other text.
std::optional<QDateTime> Instant(const QString &text, End end)
{
    // The patterns are static, so they are compiled once and reused on later calls. They check
    // only the shape; QDate and QDateTime still reject impossible values such as month 13, which
    // then yield nothing.
    static const QRegularExpression dayOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression dateTime(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?(Z|[+-]\\d{2}:\\d{2})?$"));
    if (dayOnly.match(text).hasMatch()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        // For a day, From gives its first local instant and To gives the next day's first instant.
        // The range therefore covers the whole of the named day.
        return end == End::From ? day.startOfDay() : day.addDays(1).startOfDay();
    }
    // The match decides the precision. Capture 1 is the seconds part and capture 2 is the
    // milliseconds inside it; an offset or Z is capture 3 and does not affect precision.
    const QRegularExpressionMatch match = dateTime.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Qt::ISODateWithMs honours a Z or offset when present. Without one the result is local time.
    const QDateTime instant = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!instant.isValid())
        return std::nullopt;
    if (end == End::From)
        return instant;
    // Each To result lies one unit past the last instant written. T09:30:00.250 gives
    // 09:30:00.251, T09:30:15 gives 09:30:16, and T09:30 gives 09:31:00.
    if (match.hasCaptured(2))
        return instant.addMSecs(1);
    return match.hasCaptured(1) ? instant.addSecs(1) : instant.addSecs(60);
}

} // namespace

// Only the options that are set overwrite fields of `filter`; the rest keep the caller's values.
// The first bad option is told and kUsage is returned. Nothing returned means every set option was
// valid. `withPoint` is false for commands that do not declare --point, so those never query it.
std::optional<Status> ReadFilter(const QCommandLineParser &parser, journal::Filter &filter,
                                 bool withPoint)
{
    // A small table lets --from and --to share one parse loop. `bound` points into the caller's
    // filter, so each parsed instant lands there directly.
    const struct
    {
        const char *option;
        End end;
        QDateTime *bound;
    } bounds[] = {{"from", End::From, &filter.from}, {"to", End::To, &filter.to}};
    for (const auto &bound : bounds) {
        const QString option = QString::fromLatin1(bound.option);
        if (!parser.isSet(option))
            continue;
        const QString text = parser.value(option);
        const std::optional<QDateTime> instant = Instant(text, bound.end);
        if (!instant) {
            TellUsage(QStringLiteral("--%1 \"%2\" is not a date: 2026-12-16, 2026-12-16T09:30 "
                                     "or 2026-12-16T09:30:00+01:00")
                          .arg(option, text));
            return kUsage;
        }
        *bound.bound = *instant;
    }
    // Compared only when both bounds are set. --from T09:30 --to T09:30 passes because To has
    // become 09:31:00, while equal or reversed results are refused.
    if (filter.from.isValid() && filter.to.isValid() && filter.to <= filter.from) {
        TellUsage(
            QStringLiteral("--to \"%1\" comes before --from \"%2\": no entry lies between")
                .arg(parser.value(QStringLiteral("to")), parser.value(QStringLiteral("from"))));
        return kUsage;
    }
    // The name must be one of journal::CalculatorNames, and the error lists them all joined by
    // commas.
    if (parser.isSet(QStringLiteral("calculator"))) {
        filter.calculator = parser.value(QStringLiteral("calculator"));
        if (!journal::CalculatorNames().contains(filter.calculator)) {
            TellUsage(QStringLiteral("unknown calculator \"%1\": %2")
                          .arg(filter.calculator, journal::CalculatorNames().join(u", ")));
            return kUsage;
        }
    }
    // An empty --point is refused, since it would name no sampling point.
    if (withPoint && parser.isSet(QStringLiteral("point"))) {
        filter.point = parser.value(QStringLiteral("point"));
        if (filter.point.isEmpty()) {
            TellUsage(QStringLiteral("--point needs a sampling point's code"));
            return kUsage;
        }
    }
    return std::nullopt;
}

namespace {

// The checks run in order: filter, journal choice, file existence, then the reader. The output is
// opened only after the journal has been read without error.
Status Export(const QCommandLineParser &parser)
{
    journal::Filter filter;
    if (const std::optional<Status> status = ReadFilter(parser, filter))
        return *status;
    const JournalChoice choice = ChosenJournal(parser);
    if (!NamesAJournal(choice, QStringLiteral("journal export")))
        return kUsage;
    // The reader would say it too, but not as plainly.
    if (!choice.IsServer() && !QFile::exists(choice.path)) {
        TellUsage(QStringLiteral("there is no journal %1").arg(choice.path));
        return kUsage;
    }

    // A journal that cannot be read is kJournalFailed, as for journal copy; the output's own
    // failure is kUsage.
    const journal::Reader reader(choice.path);
    // A reader that fails on opening is a journal failure, not a usage error.
    if (!reader.Error().isEmpty()) {
        TellUsage(reader.Error());
        return kJournalFailed;
    }
    const QString output = parser.value(QStringLiteral("o"));
    OutputFile file;
    if (!file.Open(output))
        return kUsage;
    QString error;
    journal::ExportOptions options;
    options.history = parser.isSet(QStringLiteral("history"));
    // The export succeeds only if ExportCsv reports Written and then Finish succeeds. Because of
    // `&&`, Finish is not called after a failed export, and either failure leaves its text in
    // `error`.
    const bool written = journal::ExportCsv(reader, filter, file.Device(), {}, &error,
                                            options) ==
                             journal::ExportStatus::Written &&
                         file.Finish(error);
    // Any failure cancels the output file. The status is kJournalFailed if the reader now reports
    // an error, otherwise kUsage, because the failure is then taken to be the output's.
    if (!written) {
        file.Cancel();
        TellUsage(error);
        return reader.Error().isEmpty() ? kUsage : kJournalFailed;
    }
    return kResult;
}

// "postgresql://..." or the file's absolute path without links: what two names of one journal
// share.
QString Identity(const journal::Location &location)
{
    // A server compares by its Name. A file compares by its canonical path, which resolves links
    // and relative parts. canonicalFilePath is empty for a file that does not exist, so a target
    // not yet created falls back to its absolute path.
    if (location.IsServer())
        return location.server->Name();
    const QFileInfo file(location.path);
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

// Copy has a parser of its own because its --from and --to name journals, not dates.
Status Copy(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Copies every entry of the journal SOURCE that the journal TARGET does not hold yet, "
            "oldest first, each as it was recorded (its identity, computer, login, time, values "
            "and note). Each is a file's PATH or a server's URL, "
            "postgresql://user@host:port/database, its password in ~/.pgpass or PGPASSWORD. "
            "SOURCE must exist; TARGET is created if need be. An entry TARGET already holds is "
            "left as it is there, so a copy run again, or after a failure, copies only what is "
            "missing (what was copied before a failure stays). Prints \"copied N entries (M "
            "already there)\". ") +
        StatusHelp({kResult, kUsage, kJournalFailed}));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("from"), QStringLiteral("The journal to copy from."),
                      QStringLiteral("SOURCE")});
    parser.addOption({QStringLiteral("to"), QStringLiteral("The journal to copy into."),
                      QStringLiteral("TARGET")});
    parser.addPositionalArgument(QStringLiteral("copy"),
                                 QStringLiteral("One journal's entries into another."));
    if (const std::optional<Status> status = ParseJournalCommand(
            parser, arguments,
            QStringLiteral("Usage: drumwater journal copy --from SOURCE --to TARGET")))
        return *status;
    const QStringList positional = parser.positionalArguments();
    // The word copy is the first positional argument, so anything after it is refused.
    if (positional.size() > 1) {
        TellUsage(QStringLiteral("unexpected argument \"%1\"").arg(positional.at(1)));
        return kUsage;
    }
    // Index 0 is the source and index 1 the target, in all three arrays.
    QString texts[2];
    journal::Location locations[2];
    const char *const options[2] = {"from", "to"};
    for (int i = 0; i < 2; ++i) {
        const QString option = QString::fromLatin1(options[i]);
        // A missing option and an empty value are both refused with the same message that names
        // both options.
        if (!parser.isSet(option) || parser.value(option).isEmpty()) {
            TellUsage(QStringLiteral("journal copy needs --from SOURCE and --to TARGET"));
            return kUsage;
        }
        // QCommandLineParser::value returns the last of repeated values, so a repeated option is
        // refused rather than silently taking the last one.
        if (parser.values(option).size() > 1) {
            TellUsage(QStringLiteral("--%1 is given more than once").arg(option));
            return kUsage;
        }
        texts[i] = parser.value(option);
        QString error;
        const std::optional<journal::Location> location = journal::ParseLocation(texts[i], &error);
        if (!location) {
            TellUsage(error);
            return kUsage;
        }
        locations[i] = *location;
    }
    // Only the source must exist, and it must be a regular file. A target file may be missing,
    // since the copy creates it. Server locations are not checked here.
    if (!locations[0].IsServer() && !QFileInfo(locations[0].path).isFile()) {
        TellUsage(QStringLiteral("there is no journal %1").arg(locations[0].path));
        return kUsage;
    }
    // Comparing identities rather than the option texts also refuses two spellings of one file,
    // such as a relative path and a link to it.
    if (Identity(locations[0]) == Identity(locations[1])) {
        TellUsage(
            QStringLiteral("--from and --to name the same journal %1").arg(locations[0].Name()));
        return kUsage;
    }

    // CopyJournal receives the option texts, not the parsed locations.
    const journal::CopyReport report = journal::CopyJournal(texts[0], texts[1]);
    // Notices go to stderr whether or not the copy succeeded.
    for (const QString &notice : report.notices)
        TellUsage(notice);
    // Built once for both outcomes. For example, copied 1 with 3 already there gives "1 entry (3
    // already there)".
    const QString counts =
        QStringLiteral("%1 %2 (%3 already there)")
            .arg(report.copied)
            .arg(report.copied == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
            .arg(report.already);
    // On failure the partial counts follow the error on stderr, so a user knows how much stayed
    // copied before a rerun.
    if (!report.ok) {
        TellUsage(QStringLiteral("%1; copied %2 before it stopped").arg(report.error, counts));
        return kJournalFailed;
    }
    std::printf("copied %s\n", counts.toUtf8().constData());
    return kResult;
}

} // namespace

// arguments.at(1) is the command word. copy and check are matched before any parser is built,
// because their options differ from export's. JournalRecordCommand yields nothing for words it
// does not handle, so export, an unknown word and a missing word all reach the export parser.
Status JournalCommand(const QStringList &arguments)
{
    // Each command has options of its own (export's --from is a date, copy's a journal).
    if (arguments.size() > 1 && arguments.at(1) == QStringLiteral("copy"))
        return Copy(arguments);
    if (arguments.size() > 1 && arguments.at(1) == QStringLiteral("check"))
        return CheckJournal(arguments);
    if (const std::optional<Status> status = JournalRecordCommand(arguments))
        return *status;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Writes the journal's entries as CSV, oldest first, with the columns of the journal "
            "window's export: uid, host and user say which entry it is and where the program "
            "recorded it; point, point_name, level and limits_version how it was judged; "
            "recorded_by and received_at who and when as the journal itself attributes it "
            "(\"recorded before attribution\" for older entries), and signatures each "
            "\"meaning by who at time\", joined by \" | \". DATE is "
            "2026-12-16 (--from: from the start of that local day; --to: "
            "to its end) or a date and time, 2026-12-16T09:30:00 with an optional offset (+01:00, "
            "Z), local time without one; --to includes it, to the precision given (the whole "
            "minute of 09:30, the whole second of 09:30:00), so --from T --to T gives T's entries; "
            "a --to before --from is a usage error. The last line, \"# chain head N sha256 "
            "HEX\", is the journal's hash chain's head as the rows were read (journal verify "
            "prints the same). --history adds the columns change, old_value, new_value and "
            "reason, and after each entry's row one row per change of its history, oldest "
            "first.\n") +
        StatusHelp({kResult, kUsage, kJournalFailed}));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("from"), QStringLiteral("Entries from DATE on."), QStringLiteral("DATE")});
    parser.addOption(
        {QStringLiteral("to"), QStringLiteral("Entries up to DATE."), QStringLiteral("DATE")});
    parser.addOption({QStringLiteral("calculator"),
                      QStringLiteral("Only the calculator NAME: conductivity-before, "
                                     "conductivity-after, ph-before or ph-after."),
                      QStringLiteral("NAME")});
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("Writes the CSV to FILE instead of stdout."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("history"),
                      QStringLiteral("Each entry's history after its row: notes changed, "
                                     "signatures.")});
    AddJournalOptions(parser);
    parser.addPositionalArgument(QStringLiteral("export"), QStringLiteral("The journal as CSV."));

    if (const std::optional<Status> status = ParseJournalCommand(
            parser, arguments,
            QStringLiteral("Usage: drumwater journal export [--from DATE] [--to DATE] "
                           "[--calculator NAME] [--history] [-o FILE] [--journal PATH|URL]")))
        return *status;
    // Reached with no word at all, or with a word no command above claimed. Both cases are told
    // with the list of commands.
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        TellUsage(QStringLiteral("journal needs a command: %1").arg(kJournalCommands));
        return kUsage;
    }
    if (positional.constFirst() != QStringLiteral("export")) {
        TellUsage(QStringLiteral("unknown journal command \"%1\": %2")
                      .arg(positional.constFirst(), kJournalCommands));
        return kUsage;
    }
    if (positional.size() > 1) {
        TellUsage(QStringLiteral("unexpected argument \"%1\"").arg(positional.at(1)));
        return kUsage;
    }
    // Only after the parse and the word checks does Export read the filter and open the journal.
    return Export(parser);
}

} // namespace cli
