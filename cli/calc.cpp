/*
 * Runs the `calc` command. It builds one option for each field that any calculator has, then
 * refuses combinations that do not fit. With --csv it checks that no one-calculation option is set
 * and hands the input, output, format and journal to RunBatch. Otherwise it turns each given field
 * into the bytes typed on the command line and runs one fresh calculation. The result goes to
 * stdout; notices and the outcome's message go to stderr through Tell. When --record or --point is
 * set, it builds a journal entry from the Run, judges it at the point and records it, and only a
 * clean result's status can change on the way.
 */
#include "calculations/calculation.h"
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/judging.h"
#include "cli/options.h"
#include "cli/record.h"
#include "cli/stopping_field.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace cli {

namespace {

// Every field any calculator has, as its option is named, in the order the calculators first
// name them.
QStringList FieldOptions()
{
    // A field shared by several calculators, such as ph or chloride, is listed once, at its first
    // place, so the parser gets no option twice.
    QStringList names;
    for (const calculations::CalculatorInfo &calculator : calculations::Calculators())
        for (const calculations::FieldRule &rule : calculator.fields)
            if (!names.contains(QLatin1String(rule.name)))
                names << QString::fromLatin1(rule.name);
    return names;
}

// "conductivity-before, conductivity-after, ph-before or ph-after"
QString CalculatorNames()
{
    QStringList names;
    for (const calculations::CalculatorInfo &calculator : calculations::Calculators())
        names << QString::fromLatin1(calculator.name);
    // The last name is split off so that the list reads naturally: four names join as "a, b, c or
    // d".
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

void PrintLine(std::FILE *stream, const std::string &text)
{
    // The bytes are written as they are, with no conversion and no flush; a caller that needs the
    // text out at once flushes itself.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
}

// A line on stderr, as every one the program writes there begins: "drumwater: ", then the
// option of the field it is about, if any ("--ammonia: "), then the window's own text.
void Tell(const std::string &text, const calculations::FieldRule *field = nullptr)
{
    std::string line = "drumwater: ";
    if (field)
        line.append("--").append(field->name).append(": ");
    PrintLine(stderr, line + text);
}

// The bytes the parser's `value` of `option` came from: the argument after "--option", or what
// follows "--option=" (the last one, as the parser's value is). The text itself when none fits.
std::string RawValue(const QStringList &arguments, const std::vector<std::string> &raw,
                     const QString &option, const QString &value)
{
    // The decoded text as UTF-8 is the fallback. It is returned when no argument before "--"
    // matches, or when `raw` is shorter than `arguments`.
    std::string found = value.toStdString();
    const QString alone = QStringLiteral("--") + option;
    const QString joined = alone + u'=';
    // Index 0 is the program or command name. The loop goes on after a match, so the last spelling
    // of the option wins, as the parser's single value does.
    for (qsizetype i = 1; i < arguments.size() && std::size_t(i) < raw.size(); ++i) {
        // Everything after "--" is positional, so a later "--ammonia" there is no option.
        if (arguments[i] == QStringLiteral("--"))
            break;
        // For "--ammonia 1,5", the match is on the decoded "--ammonia" followed by the decoded
        // "1,5", and the bytes come from raw[i + 1]. The ++i skips the value so that a value
        // spelled like an option is not read as one.
        if (arguments[i] == alone && i + 1 < arguments.size() && arguments[i + 1] == value) {
            found = raw[std::size_t(i + 1)];
            ++i;
        } else if (arguments[i] == joined + value) {
            // The prefix is cut by its UTF-8 byte length. Option names come from Latin-1 field
            // names, so the prefix counts as many bytes in `raw` as it does here.
            found = raw[std::size_t(i)].substr(std::size_t(joined.toUtf8().size()));
        }
    }
    return found;
}

QString Help(const QCommandLineParser &parser)
{
    QString help = parser.helpText();
    // The parser's own first line knows nothing of the command.
    help.remove(0, help.indexOf(u'\n') + 1);
    return QStringLiteral("Usage: drumwater calc CALCULATOR [--FIELD T]... [--exact] [--record] "
                          "[--point CODE] [--journal PATH|URL]\n"
                          "       drumwater calc --csv FILE|- [-o FILE] [--format csv|json]\n") +
           help;
}

} // namespace

Status Calc(const QStringList &arguments, const std::vector<std::string> &raw)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "One calculation from the texts the window's fields would be saved with (an option "
            "left out is a field never saved), or a CSV batch of them. The result goes to stdout "
            "as the "
            "result box shows it; each notice, no-fit, fault or refusal to stderr, after "
            "\"drumwater: \" and the option of the field it is about (\"drumwater: --ammonia: You "
            "inputted ...\").\n"
            "Fields: conductivity-before --ph --ammonia --sodium --chloride; conductivity-after "
            "--ph --chloride; ph-before --ammonia; ph-after --k --chloride.\n") +
        StatusHelp({kResult, kNoFit, kUsage, kFault, kIncomplete, kJournalFailed, kRecordWaits}));
    parser.addHelpOption();
    // Options are added for every calculator's fields at once. Whether the chosen calculator has a
    // field is checked only after parsing.
    for (const QString &field : FieldOptions())
        parser.addOption(
            {field, QStringLiteral("Saves T in the %1 field.").arg(field), QStringLiteral("T")});
    parser.addOption({QStringLiteral("exact"),
                      QStringLiteral("Prints the full value too, in 21 significant digits.")});
    parser.addOption({QStringLiteral("record"),
                      QStringLiteral("Records the Run in the journal, as the window would. An "
                                     "entry for a server that cannot be reached waits in the "
                                     "local queue and is sent at the next start.")});
    parser.addOption({QStringLiteral("point"),
                      QStringLiteral("The Run is made at the sampling point CODE, one in use in "
                                     "the journal: judged by the journal's limits (each quantity "
                                     "beyond normal, or a normal result, told on stderr) and "
                                     "recorded with it by --record."),
                      QStringLiteral("CODE")});
    parser.addOption({QStringLiteral("csv"),
                      QStringLiteral("Calculates each row of the CSV FILE (- for stdin)."),
                      QStringLiteral("FILE")});
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("Writes the CSV answer to FILE instead of stdout."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("format"),
                      QStringLiteral("The batch's answer as csv (the default: the input's "
                                     "columns, then result, exact, notices, outcome, message, "
                                     "field, unit) or json (JSON lines: one object a row, the "
                                     "same names and texts, each a string, \"\" when empty)."),
                      QStringLiteral("FORMAT")});
    AddJournalOptions(parser);
    parser.addPositionalArgument(QStringLiteral("calculator"), CalculatorNames());

    // An unknown option or a missing value stops here with kUsage, before the journal or any field
    // is looked at.
    if (!parser.parse(arguments)) {
        TellUsage(parser.errorText());
        return kUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(Help(parser).toUtf8().constData(), stdout);
        return kResult;
    }
    // A URL the journal refuses is a mistake in the command, told before any calculation; one
    // only in the environment matters only when something is recorded.
    const JournalChoice journal = ChosenJournal(parser);
    // An explicit --journal is always checked. One that comes only from the environment is checked
    // only when --record is set and --no-journal is not, so a plain calculation never fails on it.
    if ((journal.given || (parser.isSet(QStringLiteral("record")) && !journal.off)) &&
        RefusedJournal(journal))
        return kUsage;
    const QStringList positional = parser.positionalArguments();
    // `given` follows FieldOptions order, not the order on the command line, and `values` and
    // `texts` below keep that order.
    std::vector<QString> given;
    for (const QString &field : FieldOptions()) {
        if (parser.isSet(field))
            given.push_back(field);
    }

    if (parser.isSet(QStringLiteral("csv"))) {
        if (!positional.isEmpty()) {
            TellUsage(QStringLiteral("--csv takes no calculator: each row names its own"));
            return kUsage;
        }
        if (!given.empty()) {
            TellUsage(
                QStringLiteral("--csv takes no --%1: each row has its own").arg(given.front()));
            return kUsage;
        }
        // These options act on one Run only, so each is refused with the batch. --point gets its
        // own hint, because the batch reads a point column instead.
        for (const char *option : {"exact", "record", "point"}) {
            if (parser.isSet(QString::fromLatin1(option))) {
                TellUsage(QStringLiteral("--%1 is for one calculation, not --csv%2")
                              .arg(QString::fromLatin1(option),
                                   std::strcmp(option, "point") == 0
                                       ? QStringLiteral(": each row has its own point column")
                                       : QString()));
                return kUsage;
            }
        }
        // When --format is unset, its value is empty and the answer stays CSV. Only a set value
        // other than "csv" or "json" is refused.
        const QString format = parser.value(QStringLiteral("format"));
        BatchFormat batchFormat = BatchFormat::Csv;
        if (format == QStringLiteral("json")) {
            batchFormat = BatchFormat::JsonLines;
        } else if (parser.isSet(QStringLiteral("format")) && format != QStringLiteral("csv")) {
            TellUsage(QStringLiteral("--format \"%1\" is neither csv nor json").arg(format));
            return kUsage;
        }
        // An unset -o gives an empty output name, which RunBatch takes as stdout.
        return RunBatch(parser.value(QStringLiteral("csv")), parser.value(QStringLiteral("o")),
                        batchFormat, journal);
    }
    for (const auto &[option, shown] : {std::pair("o", "-o"), std::pair("format", "--format")}) {
        if (parser.isSet(QString::fromLatin1(option))) {
            TellUsage(QStringLiteral("%1 is for --csv").arg(QString::fromLatin1(shown)));
            return kUsage;
        }
    }
    if (positional.isEmpty()) {
        TellUsage(QStringLiteral("calc needs a calculator: %1").arg(CalculatorNames()));
        return kUsage;
    }
    if (positional.size() > 1) {
        TellUsage(QStringLiteral("unexpected argument \"%1\"").arg(positional.at(1)));
        return kUsage;
    }
    // FindCalculator is given the name converted from the decoded argument, so a name typed in
    // bytes that are not UTF-8 does not match.
    const std::string name = positional.constFirst().toStdString();
    const calculations::CalculatorInfo *calculator = calculations::FindCalculator(name);
    if (!calculator) {
        TellUsage(QStringLiteral("unknown calculator \"%1\": %2")
                      .arg(positional.constFirst(), CalculatorNames()));
        return kUsage;
    }

    std::vector<std::string> values;
    values.reserve(given.size());
    std::vector<calculations::FieldText> texts;
    for (const QString &option : given) {
        const std::string field = option.toStdString();
        bool known = false;
        // A field another calculator has, such as --k given to ph-before, is a usage error and not
        // ignored.
        for (const calculations::FieldRule &rule : calculator->fields)
            known = known || field == rule.name;
        if (!known) {
            TellUsage(QStringLiteral("%1 has no field --%2").arg(positional.constFirst(), option));
            return kUsage;
        }
        // A second value is refused here, because RawValue would silently take only the last one.
        if (parser.values(option).size() > 1) {
            TellUsage(QStringLiteral("--%1 is given more than once").arg(option));
            return kUsage;
        }
        values.push_back(RawValue(arguments, raw, option, parser.value(option)));
    }
    // Each given field matches one rule of the calculator, so `texts` gets one entry for each
    // field and pairs it with the raw value at the same index.
    for (std::size_t i = 0; i < given.size(); ++i) {
        for (const calculations::FieldRule &rule : calculator->fields) {
            if (given[i] == QLatin1String(rule.name))
                texts.push_back({rule.name, values[i]});
        }
    }

    const bool record = parser.isSet(QStringLiteral("record"));
    // The point is checked before the Run: a Run at a point the journal has not in use is a
    // mistake in the command, and nothing of it is recorded.
    const bool atPoint = parser.isSet(QStringLiteral("point"));
    const QString point = parser.value(QStringLiteral("point"));
    std::optional<journal::Norms> norms;
    // The point is fully validated before the Run, so a bad CODE stops the command before any
    // notice or result is printed.
    if (atPoint) {
        if (parser.values(QStringLiteral("point")).size() > 1) {
            TellUsage(QStringLiteral("--point is given more than once"));
            return kUsage;
        }
        if (point.isEmpty()) {
            TellUsage(QStringLiteral("--point needs a sampling point's CODE"));
            return kUsage;
        }
        if (!NamesAJournal(journal, QStringLiteral("--point")))
            return kUsage;
        QString error;
        // When the journal cannot be read, only a line is told and the command goes on. `norms`
        // stays empty, so the Run is not judged, but it can still be recorded with the point as
        // given.
        norms = ReadNorms(journal, &error);
        if (!norms) {
            // A server out of reach judges the entry itself once it arrives.
            TellUsage(QStringLiteral("the sampling point %1 cannot be checked now (%2): %3")
                          .arg(point, error,
                               record ? QStringLiteral("the entry is recorded with it as given")
                                      : QStringLiteral("the Run is not judged")));
        } else if (const QString why = CheckPoint(*norms, point); !why.isEmpty()) {
            TellUsage(why);
            return kUsage;
        }
    }
    // The instant is taken before the calculation and becomes the entry's time.
    const QDateTime instant = QDateTime::currentDateTimeUtc();
    std::vector<std::pair<std::string, core::extended>> committed;
    std::vector<std::string> captions;
    // Committed values and captions are gathered only when an entry will be built. Otherwise null
    // pointers spare the calculation that work.
    const bool entryNeeded = record || atPoint;
    const calculations::Calculated calculated = calculations::CalculateFresh(
        *calculator, texts, [](const std::string &notice) { Tell(notice); },
        entryNeeded ? &committed : nullptr, entryNeeded ? &captions : nullptr);

    Status status = kResult;
    switch (calculated.outcome) {
    case calculations::Outcome::Result:
        PrintLine(stdout, calculated.result);
        if (parser.isSet(QStringLiteral("exact")))
            PrintLine(stdout, calculations::ExactText(calculated.value));
        // The flush puts the result out before judging and recording, which can write to stderr or
        // wait on the journal.
        std::fflush(stdout);
        break;
    case calculations::Outcome::NoFit:
        Tell(calculated.message);
        status = kNoFit;
        break;
    case calculations::Outcome::Refused:
        // Refused maps to kUsage, because a refused text is a mistake in the command.
        // StoppingField adds the option that the message is about.
        Tell(calculated.message, StoppingField(*calculator, texts));
        status = kUsage;
        break;
    case calculations::Outcome::Fault:
        // A Save's fault names its field; the Run's own has none to name.
        Tell(calculated.message, StoppingField(*calculator, texts));
        status = kFault;
        break;
    }
    std::optional<journal::Entry> entry;
    // An entry is built for every outcome, not only for a result, so a failed Run can still be
    // judged and recorded.
    if (entryNeeded)
        entry = RunEntry(instant, *calculator, calculated, committed, captions);
    // A level is information: it never changes the status.
    if (entry && atPoint) {
        entry->point = point;
        // The point is set even without norms, so a recorded entry keeps it when the journal could
        // not be checked.
        if (norms)
            JudgeAndTell(*norms, *entry);
    }
    if (record) {
        // A status 0 means the result is in the journal too; a calculation's own failure keeps
        // its status, with the journal's told on stderr.
        if (entry) {
            const Recorded recorded = Record(*entry, journal);
            // Only a clean result is downgraded. A Run that was refused or faulted keeps its own
            // status whatever the journal does.
            if (status == kResult && recorded == Recorded::Waiting)
                status = kRecordWaits;
            else if (status == kResult && recorded == Recorded::No)
                status = kJournalFailed;
        }
    }
    return status;
}

} // namespace cli
