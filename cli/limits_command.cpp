/*
 * Runs `drumwater limits import` and `export`: it parses the command's own options and words,
 * checks the journal choice, then reads the norms through a NormsEditor. Import reads the whole
 * CSV, from a file or stdin, into memory first. It has journal::ReadLimitsCsv compare the CSV with
 * the norms in force, and saves only new points and changed sets, in one SaveLimits call. Export
 * writes journal::WriteLimitsCsv's bytes through an OutputFile and cancels it on any failed write.
 * Bad input ends in kUsage, a journal that cannot be read or saved in kJournalFailed, and success
 * in kResult.
 */
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "journal/limits_csv.h"
#include "journal/norms_editor.h"

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>
#include <memory>
#include <optional>

namespace cli {

namespace {

// The first lines of `limits --help`, given to ParseJournalCommand in place of Qt's own usage
// line.
const char kUsageLines[] = "Usage: drumwater limits import FILE|- [--journal PATH|URL]\n"
                           "       drumwater limits export [-o FILE] [--journal PATH|URL]";

// The journal's norms, or nothing with the reason told (kJournalFailed's case).
std::optional<journal::Norms> ReadNorms(journal::NormsEditor &editor)
{
    std::optional<journal::Norms> norms = editor.Read();
    if (!norms)
        TellUsage(editor.Error());
    return norms;
}

// The journal's sentence as a clause before "; nothing was imported".
QString Clause(QString sentence)
{
    // Every trailing full stop goes, so "x.." becomes "x" and the clause reads "x; nothing was
    // imported".
    while (sentence.endsWith(u'.'))
        sentence.chop(1);
    return sentence;
}

QString Count(qsizetype count, const char *one, const char *many)
{
    // Zero takes the plural: Count(1, "point added", "points added") gives "1 point added", and
    // Count(0, ...) gives "0 points added".
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? one : many));
}

Status Import(const QString &input, const JournalChoice &choice)
{
    // The file is closed at the end of this block, before the journal is opened.
    QByteArray bytes;
    {
        QFile file;
        const bool opened = input == QStringLiteral("-")
                                ? file.open(stdin, QIODevice::ReadOnly)
                                : (file.setFileName(input), file.open(QIODevice::ReadOnly));
        if (opened)
            bytes = file.readAll();
        // A read error after a good open is refused as well, with QFile's own reason.
        if (!opened || file.error() != QFileDevice::NoError) {
            TellUsage(QStringLiteral("cannot read %1: %2").arg(input, file.errorString()));
            return kUsage;
        }
    }
    const QString inputName = input == QStringLiteral("-") ? QStringLiteral("stdin") : input;

    journal::NormsEditor editor(choice.path);
    // The norms in force are what ReadLimitsCsv compares each row with, to tell new points and
    // changed sets from rows the journal holds already.
    const std::optional<journal::Norms> norms = ReadNorms(editor);
    if (!norms)
        return kJournalFailed;
    QString error;
    const std::optional<journal::LimitsImport> read = journal::ReadLimitsCsv(bytes, *norms, &error);
    // One bad row refuses the whole file, so nothing is saved before every row has been read.
    if (!read) {
        TellUsage(QStringLiteral("%1 %2; nothing was imported").arg(inputName, error));
        return kUsage;
    }
    // Nothing is saved here, and the version printed is the latest one of the norms just read.
    if (read->newPoints.isEmpty() && read->changed.isEmpty()) {
        std::printf("nothing changed: the journal holds these limits already (version %lld)\n",
                    static_cast<long long>(norms->Latest()));
        return kResult;
    }
    qint64 version = 0;
    // Refused names the input, as a fault of the file, and ends in kUsage; Failed is the journal's
    // own fault and ends in kJournalFailed.
    switch (editor.SaveLimits(read->newPoints, read->changed, &version)) {
    case journal::NormsEditor::Result::Done:
        break;
    case journal::NormsEditor::Result::Refused:
        TellUsage(
            QStringLiteral("%1: %2; nothing was imported").arg(inputName, Clause(editor.Error())));
        return kUsage;
    case journal::NormsEditor::Result::Failed:
        TellUsage(QStringLiteral("%1; nothing was imported").arg(Clause(editor.Error())));
        return kJournalFailed;
    }
    QStringList made;
    if (!read->newPoints.isEmpty())
        made << Count(read->newPoints.size(), "point added", "points added");
    // SaveLimits leaves `version` at 0 when it makes no limits version, so a file that only adds
    // two points prints "2 points added; the limits unchanged".
    if (version > 0)
        made << QStringLiteral("limits version %1 made (%2)")
                    .arg(version)
                    .arg(Count(read->changed.size(), "set changed", "sets changed"));
    else
        made << QStringLiteral("the limits unchanged");
    // For example, "1 point added; limits version 4 made (3 sets changed)".
    std::printf("%s\n", made.join(QStringLiteral("; ")).toUtf8().constData());
    return kResult;
}

Status Export(const QString &output, const JournalChoice &choice)
{
    // The editor would create a journal where there is none: an export only reads.
    if (!choice.IsServer() && !QFile::exists(choice.path)) {
        TellUsage(QStringLiteral("there is no journal %1").arg(choice.path));
        return kUsage;
    }
    journal::NormsEditor editor(choice.path);
    const std::optional<journal::Norms> norms = ReadNorms(editor);
    if (!norms)
        return kJournalFailed;
    // The output is opened only after the norms have been read, so a failed read leaves no output
    // file behind.
    const QByteArray bytes = journal::WriteLimitsCsv(*norms);

    OutputFile file;
    if (!file.Open(output))
        return kUsage;
    QString error;
    // On a short write, Finish is skipped by the `||` below, and Cancel drops the partial file;
    // for stdout, Cancel does nothing and the bytes already written stay.
    if (file.Device().write(bytes) != bytes.size())
        error = QStringLiteral("cannot write %1: %2").arg(file.Named(), file.Device().errorString());
    if (!error.isEmpty() || !file.Finish(error)) {
        file.Cancel();
        TellUsage(error);
        return kUsage;
    }
    return kResult;
}

} // namespace

Status LimitsCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "The journal's sampling points and limits as CSV (RFC 4180, UTF-8) with the header "
            "point,point_name,quantity,level1_low,level1_high,level2_low,level2_high,level3_low,"
            "level3_high,reason; an empty cell is no limit.\n"
            "export writes the limits in force, a row per point and quantity (a point without "
            "limits has a row with no quantity).\n"
            "import reads FILE (- for stdin): a row names a point by its code and defines it, "
            "with point_name, when the journal does not know it; a row whose limits differ from "
            "those in force sets them, and must say why in reason (a row without limits ends "
            "them); a point and quantity not in the file keep theirs. Every change of the file "
            "makes one new version, in force from now on; a file the journal holds already makes "
            "none. A file with any bad row is refused whole with its line, and nothing of it is "
            "applied. Prints which version was made, or that nothing changed.\n") +
        StatusHelp({kResult, kUsage, kJournalFailed}));
    parser.addHelpOption();
    parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("export: writes the CSV to FILE instead of stdout."),
                      QStringLiteral("FILE")});
    AddJournalOptions(parser);
    parser.addPositionalArgument(QStringLiteral("import|export"),
                                 QStringLiteral("The limits into the journal, or out of it."));
    // The parser holds a status only for --help or a parse error; otherwise the command goes on.
    if (const std::optional<Status> status =
            ParseJournalCommand(parser, arguments, QString::fromLatin1(kUsageLines)))
        return *status;

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        TellUsage(QStringLiteral("limits needs a command: import or export"));
        return kUsage;
    }
    const QString command = positional.constFirst();
    if (command != QStringLiteral("import") && command != QStringLiteral("export")) {
        TellUsage(QStringLiteral("unknown limits command \"%1\": import or export").arg(command));
        return kUsage;
    }
    const bool importing = command == QStringLiteral("import");
    if (importing && positional.size() < 2) {
        TellUsage(QStringLiteral("limits import needs a FILE (- for stdin)"));
        return kUsage;
    }
    // Import takes one word after its command and export none, so `limits export x` is refused as
    // unexpected argument "x".
    if (positional.size() > (importing ? 2 : 1)) {
        TellUsage(
            QStringLiteral("unexpected argument \"%1\"").arg(positional.at(importing ? 2 : 1)));
        return kUsage;
    }
    if (importing && parser.isSet(QStringLiteral("o"))) {
        TellUsage(QStringLiteral("-o is for limits export"));
        return kUsage;
    }
    const JournalChoice choice = ChosenJournal(parser);
    // Refuses --no-journal, a journal with no known folder and a refused URL, each with its own
    // line.
    if (!NamesAJournal(choice, QStringLiteral("limits ") + command))
        return kUsage;
    // Without -o the value is empty, and OutputFile writes to stdout then.
    return importing ? Import(positional.at(1), choice)
                     : Export(parser.value(QStringLiteral("o")), choice);
}

} // namespace cli
