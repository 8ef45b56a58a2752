/*
 * Runs a batch of calculations: reads CSV rows from a file or stdin and writes each row back with
 * answer columns appended, as CSV or JSON Lines, to stdout or to a file that is replaced only on
 * success. The header is mapped once to column roles. Each row then passes checks for parse
 * problems, cell count, calculator, fields and point, and the first failure becomes the row's
 * message instead of a calculation. With a point column, the journal's norms are read once, and
 * rows with a point are judged to a level. Returns kUsage for unusable input or output, kResult
 * when every row gave a result, else kIncomplete.
 */
#include "cli/batch.h"

#include "calculations/calculation.h"
#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/judging.h"
#include "cli/options.h"
#include "cli/record.h"
#include "cli/stopping_field.h"

#include <QFile>
#include <QSaveFile>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cli {

namespace {

// The input columns a header may name, in any order; the first is the calculator, the last the
// sampling point, the others fields.
constexpr std::array<const char *, 7> kColumns = {"calculator", "ph", "ammonia", "sodium",
                                                  "chloride",   "k",  "point"};
// Indices into kColumns of the two columns that are not calculator fields.
constexpr int kCalculatorColumn = 0;
constexpr int kPointColumn = 6;
// The answer's columns, after the input's; each new one comes at the end, for the scripts that
// read them by place.
constexpr const char *kAnswerColumns[] = {"result",  "exact", "notices", "outcome",
                                          "message", "field", "unit",    "level"};
// Between the notices of one row, in one cell: none of the notices holds it.
constexpr std::string_view kNoticeSeparator = " | ";

// Strips only spaces and tabs from both ends, so "  ph\t" becomes "ph"; other whitespace stays and
// makes the name unknown.
std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Linear search of the calculator's field rules by exact name.
bool HasField(const calculations::CalculatorInfo &calculator, std::string_view field)
{
    for (const calculations::FieldRule &rule : calculator.fields) {
        if (field == rule.name)
            return true;
    }
    return false;
}

// System texts such as strerror and the reader's errors come in the local 8-bit encoding.
QString Local(const std::string &text)
{
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

struct FileCloser
{
    // stdin is borrowed, so it is left open; only streams opened by fopen are closed. unique_ptr
    // never calls this on null.
    void operator()(std::FILE *file) const
    {
        if (file != stdin)
            std::fclose(file);
    }
};

} // namespace

Status RunBatch(const QString &input, const QString &output, BatchFormat format,
                const JournalChoice &journal)
{
    const bool fromStdin = input == QStringLiteral("-");
    std::unique_ptr<std::FILE, FileCloser> in(
        fromStdin ? stdin : std::fopen(QFile::encodeName(input).constData(), "rb"));
    // errno is read at once, before TellUsage or QString calls could change it.
    if (!in) {
        const int error = errno;
        TellUsage(QStringLiteral("cannot read %1: %2").arg(input, Local(std::strerror(error))));
        return kUsage;
    }
    const QString inputName = fromStdin ? QStringLiteral("stdin") : input;

    // A file appears whole or not at all; stdout gets the rows as they come.
    std::unique_ptr<QSaveFile> file;
    // An empty name or "-" means stdout, and then no QSaveFile exists.
    if (!output.isEmpty() && output != QStringLiteral("-")) {
        file = std::make_unique<QSaveFile>(output);
        if (!file->open(QIODevice::WriteOnly)) {
            TellUsage(QStringLiteral("cannot write %1: %2").arg(output, file->errorString()));
            return kUsage;
        }
    }
    QSaveFile *target = file.get();
    // True only if every byte was accepted, whichever target is used.
    const auto write = [target](std::string_view bytes) {
        if (target)
            return target->write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    };
    std::unique_ptr<RowWriter> rows;
    if (format == BatchFormat::JsonLines)
        rows = std::make_unique<JsonLinesWriter>(write);
    else
        rows = std::make_unique<CsvWriter>(write);
    RowWriter &writer = *rows;
    // Discards a half-written file, so an existing output file stays as it was. Rows already sent
    // to stdout stay sent.
    const auto failed = [&](const QString &message) {
        TellUsage(message);
        if (target)
            target->cancelWriting();
        return kUsage;
    };

    CsvReader reader(in.get());
    std::vector<std::string> cells;
    std::string problem;
    // A false return on the very first row means either a read error or an input with no rows at
    // all.
    if (!reader.Next(cells, problem)) {
        if (!reader.ReadError().empty())
            return failed(
                QStringLiteral("cannot read %1: %2").arg(inputName, Local(reader.ReadError())));
        return failed(QStringLiteral("%1 has no header row").arg(inputName));
    }
    // A parse problem in the header is fatal, unlike in data rows, where it only becomes that
    // row's message.
    if (!problem.empty())
        return failed(QStringLiteral("%1 line %2: %3")
                          .arg(inputName)
                          .arg(reader.Line())
                          .arg(QString::fromStdString(problem)));

    // Which input column each header cell names.
    std::vector<int> roles;
    // Each header cell must name a known column exactly, after trimming, and only once. For
    // example, the header "calculator,ph" gives roles {0, 1}.
    for (const std::string &cell : cells) {
        const std::string_view name = Trimmed(cell);
        int role = -1;
        for (std::size_t i = 0; i < kColumns.size(); ++i) {
            if (name == kColumns[i])
                role = int(i);
        }
        if (role < 0)
            return failed(QStringLiteral("%1 line %2: unknown column \"%3\"; the columns are "
                                         "calculator, ph, ammonia, sodium, chloride, k and point")
                              .arg(inputName)
                              .arg(reader.Line())
                              .arg(QString::fromUtf8(cell.data(), qsizetype(cell.size()))));
        for (const int seen : roles) {
            if (seen == role)
                return failed(QStringLiteral("%1 line %2: the column %3 comes twice")
                                  .arg(inputName)
                                  .arg(reader.Line())
                                  .arg(QString::fromLatin1(kColumns[std::size_t(role)])));
        }
        roles.push_back(role);
    }
    // roles.size() serves as "not found", both here and for pointCell below.
    std::size_t calculatorCell = roles.size();
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (roles[i] == kCalculatorColumn)
            calculatorCell = i;
    }
    if (calculatorCell == roles.size())
        return failed(QStringLiteral("%1 line %2: the header has no calculator column")
                          .arg(inputName)
                          .arg(reader.Line()));
    std::size_t pointCell = roles.size();
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (roles[i] == kPointColumn)
            pointCell = i;
    }
    // The journal's points, read once; a batch without a point column never opens a journal.
    std::optional<journal::Norms> norms;
    if (pointCell < roles.size()) {
        if (!NamesAJournal(journal, QStringLiteral("the point column"))) {
            if (target)
                target->cancelWriting();
            return kUsage;
        }
        QString error;
        // Without norms the batch still runs, but every level cell stays empty.
        norms = ReadNorms(journal, &error);
        if (!norms)
            TellUsage(QStringLiteral("the sampling points cannot be checked now (%1): no row is "
                                     "judged")
                          .arg(error));
    }
    // One instant is shared by the entries of all rows of the batch.
    const QDateTime instant = QDateTime::currentDateTimeUtc();

    // The output header repeats the input's header cells untrimmed, then the answer columns.
    std::vector<std::string> names = cells;
    names.insert(names.end(), std::begin(kAnswerColumns), std::end(kAnswerColumns));
    writer.Header(names);

    std::string notices;
    // Collects the row's notices into one cell, for example "a | b".
    const std::function<void(const std::string &)> notice = [&notices](const std::string &text) {
        if (!notices.empty())
            notices += kNoticeSeparator;
        notices += text;
    };
    std::vector<calculations::FieldText> texts;
    std::string message, exact;
    std::vector<std::pair<std::string, core::extended>> committed;
    std::vector<std::string> captions;
    bool everyResult = true;
    // A row for which Next reported a problem is still written, with that problem as its message.
    // The loop ends at end of input or on the first write failure.
    while (!writer.Failed() && reader.Next(cells, problem)) {
        notices.clear();
        message.clear();
        exact.clear();
        texts.clear();
        calculations::Calculated calculated;
        // Rows stopped by a check keep the outcome "error".
        const char *outcome = "error";
        std::string_view field;                              // the input column the row stopped at
        const calculations::CalculatorInfo *named = nullptr; // the row's, known, for its unit
        const auto error = [&](const std::string &why) {
            message = "line " + std::to_string(reader.Line()) + ": " + why;
        };

        const calculations::CalculatorInfo *calculator = nullptr;
        // A short row may lack the point cell, and then it counts as having no point.
        const QString point = pointCell < cells.size()
                                  ? QString::fromUtf8(Trimmed(cells[pointCell]).data(),
                                                      qsizetype(Trimmed(cells[pointCell]).size()))
                                  : QString();
        QString level;
        if (!problem.empty()) {
            error(problem);
        } else if (cells.size() != roles.size()) {
            // For example, 3 cells under a 4-column header give "line N: 3 fields where the header
            // has 4".
            error(std::to_string(cells.size()) + (cells.size() == 1 ? " field" : " fields") +
                  " where the header has " + std::to_string(roles.size()));
        } else if (const std::string_view name = Trimmed(cells[calculatorCell]); name.empty()) {
            error("no calculator");
        } else if (calculator = calculations::FindCalculator(name); !calculator) {
            error("unknown calculator \"" + std::string(name) + "\"");
            field = kColumns[kCalculatorColumn];
        } else {
            named = calculator;
            // Empty cells are skipped, which leaves missing values to CalculateFresh. A non-empty
            // cell in a column the calculator lacks refuses the row and names that column.
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (roles[i] == kCalculatorColumn || roles[i] == kPointColumn || cells[i].empty())
                    continue;
                const char *column = kColumns[std::size_t(roles[i])];
                if (!HasField(*calculator, column)) {
                    error(std::string(calculator->name) + " has no field " + column);
                    field = column;
                    calculator = nullptr;
                    break;
                }
                texts.push_back({column, cells[i]});
            }
            // The point is checked only if the row is still valid, the norms were read and the
            // point is not empty. A rejected point refuses the row and names the point column.
            if (const QString why =
                    calculator && norms && !point.isEmpty() ? CheckPoint(*norms, point) : QString();
                !why.isEmpty()) {
                error(why.toStdString());
                field = kColumns[kPointColumn];
                calculator = nullptr;
            }
        }
        if (calculator) {
            // Committed values and captions are gathered only for a judged row, because RunEntry
            // needs them to build the entry. If RunEntry gives nothing, the level stays empty.
            const bool judged = norms && !point.isEmpty();
            committed.clear();
            captions.clear();
            calculated = calculations::CalculateFresh(*calculator, texts, notice,
                                                      judged ? &committed : nullptr,
                                                      judged ? &captions : nullptr);
            if (judged) {
                if (std::optional<journal::Entry> entry =
                        RunEntry(instant, *calculator, calculated, committed, captions)) {
                    entry->point = point;
                    journal::Judge(*norms, *entry);
                    level = journal::LevelText(entry->level);
                }
            }
            outcome = calculations::OutcomeName(calculated.outcome);
            message = std::move(calculated.message);
            if (calculated.outcome == calculations::Outcome::Result)
                exact = calculations::ExactText(calculated.value);
            // For a refused or faulted row, StoppingField names the input that stopped it, when
            // one can be found.
            if (calculated.outcome == calculations::Outcome::Refused ||
                calculated.outcome == calculations::Outcome::Fault)
                if (const calculations::FieldRule *rule = StoppingField(*calculator, texts))
                    field = rule->name;
        }
        // Turns false at the first row without a result and never turns back; it decides the final
        // status.
        everyResult =
            everyResult && calculator && calculated.outcome == calculations::Outcome::Result;

        // Input cells are echoed as read: missing trailing cells are written empty, and cells
        // beyond the header's count are dropped.
        for (std::size_t i = 0; i < roles.size(); ++i)
            writer.Field(i < cells.size() ? std::string_view(cells[i]) : std::string_view());
        writer.Field(calculator ? std::string_view(calculated.result) : std::string_view());
        writer.Field(exact);
        writer.Field(notices);
        writer.Field(outcome);
        writer.Field(message);
        writer.Field(field);
        // The unit is given whenever the calculator was known, even if the row was later refused.
        writer.Field(named ? std::string_view(named->unit) : std::string_view());
        writer.Field(level.toStdString());
        writer.EndRow();
    }
    writer.Flush();

    // A read error in the middle of the input discards the output file, though every row before it
    // was processed.
    if (!reader.ReadError().empty())
        return failed(
            QStringLiteral("cannot read %1: %2").arg(inputName, Local(reader.ReadError())));
    if (writer.Failed() || (!target && std::fflush(stdout) != 0))
        return failed(QStringLiteral("cannot write %1: %2")
                          .arg(target ? output : QStringLiteral("stdout"),
                               target ? target->errorString() : Local(std::strerror(errno))));
    // The output file replaces the target only here; if commit fails, the target is left as it
    // was.
    if (target && !target->commit()) {
        TellUsage(QStringLiteral("cannot write %1: %2").arg(output, target->errorString()));
        return kUsage;
    }
    return everyResult ? kResult : kIncomplete;
}

} // namespace cli
