#pragma once

#include "calculators/measured_field.h"
#include "controls/form.h"
#include "core/solvers.h"

class QAbstractButton;
class QLineEdit;

// The pH of the sample after the H-filter, from its conductivity K and its chloride content.
class TpH_after : public controls::Form
{
public:
    // A step budget other than the solver's own is for tests of a spent budget.
    explicit TpH_after(QWidget *owner, long stepBudget = core::kFilteredBudget);
    // Loads its fonts and pictures ahead of its first opening.
    static void Preload();

    void Button1Click();
    void Button2Click();
    void Button7Click();
    void Button8Click();
    void BitBtn1Click();
    void BitBtn2Click();

private:
    calculators::MeasuredField conductivity_;
    calculators::MeasuredField chloride_;
    long stepBudget_;
    QLineEdit *Edit1; // K: Run reads whether it is empty
    QAbstractButton *BitBtn1;
    QLineEdit *Edit6; // the result
};

extern TpH_after *pH_after;
