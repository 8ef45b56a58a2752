#pragma once

#include "calculators/measured_field.h"
#include "controls/form.h"

// The pH of the sample after the H-filter, from its conductivity K and its chloride content.
class TpH_after : public controls::Form
{
public:
    explicit TpH_after(QWidget *owner);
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
};

extern TpH_after *pH_after;
