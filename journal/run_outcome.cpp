/*
 * Copies how a calculation run ended into a journal entry: the outcome's name, then the result
 * text and value or else the message, depending on the kind, and last the chloride notices. A
 * refused run returns before anything in the entry changes.
 */
#include "journal/run_outcome.h"

namespace journal {

namespace {

// Passes the explicit size, so no terminator is needed and every byte of the string is converted.
QString Utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

void SetOutcome(Entry &entry, const calculations::Calculated &run)
{
    if (run.outcome == calculations::Outcome::Refused)
        return;
    entry.outcome = QString::fromLatin1(calculations::OutcomeName(run.outcome));
    switch (run.outcome) {
    case calculations::Outcome::Result:
        entry.resultText = Utf8(run.result);
        entry.resultValue = run.value;
        // Only the pH calculators have a solver to stop.
        if (entry.unit == QLatin1String("pH")) {
            entry.stop = QString::fromLatin1(calculations::StopName(run.stop));
            entry.steps = run.steps;
        }
        break;
    case calculations::Outcome::NoFit:
    case calculations::Outcome::Fault:
        entry.message = Utf8(run.message);
        break;
    case calculations::Outcome::Refused:
        break;
    }
    entry.chlorideNotices = run.chlorideNotices;
    // The chloride remainder is copied only when there were notices, and otherwise the entry keeps
    // its earlier value.
    if (run.chlorideNotices > 0)
        entry.chlorideLeftPpb = run.chlorideLeftPpb;
}

} // namespace journal
