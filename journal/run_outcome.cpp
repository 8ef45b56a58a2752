#include "journal/run_outcome.h"

namespace journal {

namespace {

QString Utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

void SetOutcome(Entry &entry, const calculations::Calculated &run)
{
    switch (run.outcome) {
    case calculations::Outcome::Result:
        entry.outcome = QStringLiteral("result");
        entry.resultText = Utf8(run.result);
        entry.resultValue = run.value;
        // Only the pH calculators have a solver to stop.
        if (entry.unit == QLatin1String("pH")) {
            entry.stop = QString::fromLatin1(calculations::StopName(run.stop));
            entry.steps = run.steps;
        }
        break;
    case calculations::Outcome::NoFit:
        entry.outcome = QStringLiteral("no-fit");
        entry.message = Utf8(run.message);
        break;
    case calculations::Outcome::Fault:
        entry.outcome = QStringLiteral("fault");
        entry.message = Utf8(run.message);
        break;
    case calculations::Outcome::Refused:
        return;
    }
    entry.chlorideNotices = run.chlorideNotices;
    if (run.chlorideNotices > 0)
        entry.chlorideLeftPpb = run.chlorideLeftPpb;
}

} // namespace journal
