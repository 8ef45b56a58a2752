#pragma once

#include "calculators/measured_field.h"
#include "controls/form.h"

class QAbstractButton;
class QLineEdit;

// The conductivity of drum water before the H-filter, from pH, ammonia, sodium and chloride.
class TConductivity_before : public controls::Form
{
public:
    explicit TConductivity_before(QWidget *owner);
    // Loads its fonts and pictures ahead of its first opening.
    static void Preload();

    void Button1Click(); // pH: Save, New
    void Button2Click();
    void Button3Click(); // ammonia
    void Button4Click();
    void Button5Click(); // sodium
    void Button6Click();
    void Button7Click(); // chloride
    void Button8Click();
    void BitBtn1Click(); // Run

private:
    calculators::MeasuredField pH_, ammonia_, sodium_, chloride_;
    QAbstractButton *BitBtn1;
    QLineEdit *Edit6; // the result
};

extern TConductivity_before *Conductivity_before;
