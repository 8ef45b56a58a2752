#pragma once

#include "calculators/measured_field.h"
#include "controls/form.h"

class QAbstractButton;
class QLineEdit;

// The conductivity of the sample after the H-filter, where only H+, OH− and Cl− remain.
class TConductivity_after : public controls::Form
{
public:
    explicit TConductivity_after(QWidget *owner);
    // Loads its fonts and pictures ahead of its first opening.
    static void Preload();

    void Button1Click(); // pH: Save, New
    void Button2Click();
    void Button7Click(); // chloride
    void Button8Click();
    void BitBtn1Click(); // Run
    void BitBtn2Click(); // Help

private:
    calculators::MeasuredField pH_, chloride_;
    QAbstractButton *BitBtn1;
    QLineEdit *Edit6; // the result
};

extern TConductivity_after *Conductivity_after;
