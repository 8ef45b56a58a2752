#pragma once

#include "calculators/measured_field.h"
#include "controls/form.h"
#include "core/solvers.h"

class QAbstractButton;
class QLineEdit;
class QTimer;

namespace controls {
class Label;
class StatusBar;
} // namespace controls

// The pH of drum water before the H-filter, from its ammonia content; a clock in the status bar.
class TpH_before : public controls::Form
{
public:
    // A step budget other than the solver's own is for tests of a spent budget.
    explicit TpH_before(QWidget *owner, long stepBudget = core::kAmmoniaBudget);
    // Loads its fonts and pictures ahead of its first opening.
    static void Preload();

    void Button7Click();
    void Button8Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void Timer1Timer();

private:
    calculators::MeasuredField ammonia_;
    long stepBudget_;
    controls::Label *Label3; // shows the iterates
    QAbstractButton *BitBtn1;
    QLineEdit *Edit6; // the result
    controls::StatusBar *StatusBar1;
    QTimer *Timer1;
};

extern TpH_before *pH_before;
