#pragma once

#include "calculators/measured_field.h"
#include "controls/form.h"

class QTimer;

// The pH of drum water before the H-filter, from its ammonia content; a clock in the status bar.
class TpH_before : public controls::Form
{
public:
    explicit TpH_before(QWidget *owner);
    // Loads its fonts and pictures ahead of its first opening.
    static void Preload();

    void Button7Click();
    void Button8Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void Timer1Timer();

private:
    calculators::MeasuredField ammonia_;
    QTimer *Timer1;
};

extern TpH_before *pH_before;
