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

    // A journal on a server: while it is offline, the status bar's first panel says how many
    // entries wait in the local queue; back online, it names the plant again.
    void JournalBacklog(qint64 waiting, bool offline);

private:
    QTimer *Timer1;
};

extern TForm1 *Form1;
