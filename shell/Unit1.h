#pragma once

#include "controls/form.h"

class QAction;
class QTimer;

namespace calculators {
struct Verdict;
}

// The main window: the menu of the four calculators, About, Help, Close and the clock.
class TForm1 : public controls::Form
{
public:
    explicit TForm1(QWidget *owner);

    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void Timer1Timer();

    // While the journal cannot be written (a server offline, a file locked or full), the status
    // bar's first panel shows `line` (journal_notice.h) and its tooltip `detail` above how to
    // open the journal; with `line` empty the panel names the plant again.
    void ShowJournalNotice(const QString &line, const QString &detail);

    // A Run beyond normal, kept in the first panel until acknowledged (a click on the panel,
    // or Ctrl+K); a journal notice, which says this computer's Runs are not reaching the
    // journal, takes the panel meanwhile and the excursion waits in its tooltip.
    void ShowExcursion(const calculators::Verdict &verdict);
    void AcknowledgeExcursion();
    QString Excursion() const { return excursionLine_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowStatus();

    QTimer *Timer1;
    QAction *acknowledge_;
    QString journalLine_, journalDetail_;
    QString excursionLine_, excursionDetail_;
};

extern TForm1 *Form1;
