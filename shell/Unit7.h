#pragma once

#include "controls/form.h"

// The general help, opened from the main window's "Help".
class THelp_general : public controls::Form
{
public:
    explicit THelp_general(QWidget *owner);
    // Loads its fonts and pictures ahead of its first opening.
    static void Preload();
};

extern THelp_general *Help_general;
