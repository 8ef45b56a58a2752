/*
 * Ends a calculator's Run in a fixed order: first the result box, then the journal record, then a
 * verdict judged against the current norms, shown on the window's chip and told to PointChoice.
 * The operator's message comes last, so the Run is recorded before any box appears.
 */
#include "calculators/run_answer.h"

#include "calculators/point_choice.h"
#include "calculators/point_chooser.h"
#include "calculators/run_journal.h"
#include "controls/announce.h"
#include "controls/message.h"

#include <QLineEdit>

namespace calculators {

void EndRun(journal::Entry &entry, const calculations::Calculated &run, QLineEdit *resultBox,
            QWidget *runButton)
{
    // Refused and faulted Runs leave the box as it was.
    if (run.outcome == calculations::Outcome::Result)
        resultBox->setText(QString::fromStdString(run.result));
    else if (run.outcome == calculations::Outcome::NoFit)
        resultBox->clear();
    RecordRun(entry, run);

    // Told at once from the norms as known here; the journal keeps its own judgement.
    PointChoice &choice = PointChoice::Instance();
    Verdict verdict;
    // With no point chosen the verdict stays default, which clears the chip and tells nothing.
    if (!entry.point.isEmpty())
        verdict = JudgeRun(*choice.Norms(), entry);
    ShowVerdict(resultBox->window(), verdict);
    choice.Tell(verdict);
    const QString excursion =
        verdict.level > journal::kNormal ? verdict.detail.join(u' ') : QString();

    QString message = QString::fromStdString(run.message);
    switch (run.outcome) {
    case calculations::Outcome::Result:
        controls::Announce(resultBox, runButton, excursion);
        break;
    case calculations::Outcome::NoFit:
    case calculations::Outcome::Refused:
        // Where nothing is announced, an excursion goes onto Run's accessible description instead.
        if (!excursion.isEmpty())
            runButton->setAccessibleDescription(excursion);
        controls::ShowMessage(message);
        break;
    case calculations::Outcome::Fault:
        if (!excursion.isEmpty())
            runButton->setAccessibleDescription(excursion);
        message.chop(1); // the fault box writes the full stop itself
        controls::ShowFaultBox(message);
        break;
    }
}

} // namespace calculators
