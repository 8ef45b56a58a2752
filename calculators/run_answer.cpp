#include "calculators/run_answer.h"

#include "calculators/run_journal.h"
#include "controls/announce.h"
#include "controls/message.h"

#include <QLineEdit>

namespace calculators {

void EndRun(journal::Entry &entry, const calculations::Calculated &run, QLineEdit *resultBox,
            QWidget *runButton)
{
    if (run.outcome == calculations::Outcome::Result)
        resultBox->setText(QString::fromStdString(run.result));
    else if (run.outcome == calculations::Outcome::NoFit)
        resultBox->clear();
    RecordRun(entry, run);

    QString message = QString::fromStdString(run.message);
    switch (run.outcome) {
    case calculations::Outcome::Result:
        controls::Announce(resultBox, runButton);
        break;
    case calculations::Outcome::NoFit:
    case calculations::Outcome::Refused:
        controls::ShowMessage(message);
        break;
    case calculations::Outcome::Fault:
        message.chop(1); // the fault box writes the full stop itself
        controls::ShowFaultBox(message);
        break;
    }
}

} // namespace calculators
