#pragma once

#include "controls/form.h"

// The short help of the pH-before calculator.
class THelp_pH_before : public controls::Form
{
public:
    explicit THelp_pH_before(QWidget *owner);
    // Loads its fonts and pictures ahead of its first opening.
    static void Preload();
};

extern THelp_pH_before *Help_pH_before;
