#pragma once

#include "controls/form.h"

class QTimer;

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

private:
    QTimer *Timer1;
};

extern TForm1 *Form1;
