#include "cli/commands.h"
#include "cli/options.h"
#include "journal/export.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstdio>
#include <optional>

namespace cli {

namespace {

enum class End
{
    From, // the first instant of a day
    To,   // the instant after a day, or after a given time, so that it counts
};

// `2026-12-16` (the whole local day) or an ISO 8601 date and time with an optional offset
// (`2026-12-16T09:30`, `2026-12-16T09:30:00.250+01:00`, `...Z`); without an offset it is local
// time. Nothing for any other text.
std::optional<QDateTime> Instant(const QString &text, End end)
{
    static const QRegularExpression dayOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression dateTime(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?(Z|[+-]\\d{2}:\\d{2})?$"));
    if (dayOnly.match(text).hasMatch()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid())
            return std::nullopt;
        return end == End::From ? day.startOfDay() : day.addDays(1).startOfDay();
    }
    if (!dateTime.match(text).hasMatch())
        return std::nullopt;
    const QDateTime instant = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!instant.isValid())
        return std::nullopt;
    return end == End::From ? instant : instant.addMSecs(1);
}

int Export(const QCommandLineParser &parser)
{
    journal::Filter filter;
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
    if (parser.isSet(QStringLiteral("calculator"))) {
        filter.calculator = parser.value(QStringLiteral("calculator"));
        if (!journal::CalculatorNames().contains(filter.calculator)) {
            TellUsage(QStringLiteral("unknown calculator \"%1\": %2")
                          .arg(filter.calculator, journal::CalculatorNames().join(u", ")));
            return kUsage;
        }
    }
    const JournalChoice choice = ChosenJournal(parser);
    if (choice.off) {
        TellUsage(QStringLiteral("journal export reads a journal: --no-journal names none"));
        return kUsage;
    }
    if (choice.path.isEmpty()) {
        TellUsage(QStringLiteral("no folder is known for the journal: name it with --journal"));
        return kUsage;
    }
    // The reader would say it too, but not as plainly.
    if (!QFile::exists(choice.path)) {
        TellUsage(QStringLiteral("there is no journal %1").arg(choice.path));
        return kUsage;
    }

    QString error;
    const QString output = parser.value(QStringLiteral("o"));
    journal::ExportStatus status = journal::ExportStatus::Failed;
    if (!output.isEmpty() && output != QStringLiteral("-")) {
        status = journal::ExportCsvFile(choice.path, filter, output, {}, &error);
    } else {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            TellUsage(QStringLiteral("cannot write stdout: %1").arg(out.errorString()));
            return kUsage;
        }
        const journal::Reader reader(choice.path);
        if (!reader.Error().isEmpty()) {
            TellUsage(reader.Error());
            return kUsage;
        }
        status = journal::ExportCsv(reader, filter, out, {}, &error);
        if (!out.flush() && status == journal::ExportStatus::Written) {
            error = QStringLiteral("cannot write stdout: %1").arg(out.errorString());
            status = journal::ExportStatus::Failed;
        }
    }
    if (status != journal::ExportStatus::Written) {
        TellUsage(error);
        return kUsage;
    }
    return kResult;
}

} // namespace

int JournalCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the journal's entries as CSV, oldest first, with the columns of the journal "
        "window's export. DATE is 2026-12-16 (--from: from the start of that local day; --to: "
        "to its end) or a date and time, 2026-12-16T09:30:00 with an optional offset (+01:00, "
        "Z), local time without one; --to includes it."));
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
    AddJournalOptions(parser);
    parser.addPositionalArgument(QStringLiteral("export"), QStringLiteral("The journal as CSV."));

    if (!parser.parse(arguments)) {
        TellUsage(parser.errorText());
        return kUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QString help = parser.helpText();
        help.remove(0, help.indexOf(u'\n') + 1);
        help.prepend(QStringLiteral("Usage: drumwater journal export [--from DATE] [--to DATE] "
                                    "[--calculator NAME] [-o FILE]\n"));
        std::fputs(help.toUtf8().constData(), stdout);
        return kResult;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        TellUsage(QStringLiteral("journal needs a command: export"));
        return kUsage;
    }
    if (positional.constFirst() != QStringLiteral("export")) {
        TellUsage(
            QStringLiteral("unknown journal command \"%1\": export").arg(positional.constFirst()));
        return kUsage;
    }
    if (positional.size() > 1) {
        TellUsage(QStringLiteral("unexpected argument \"%1\"").arg(positional.at(1)));
        return kUsage;
    }
    return Export(parser);
}

} // namespace cli
