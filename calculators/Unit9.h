#pragma once

#include "controls/form.h"

// The help on the after-filter calculations, opened from the conductivity-after and pH-after
// windows.
class THelp_after : public controls::Form
{
public:
    explicit THelp_after(QWidget *owner);
    // Loads its fonts and pictures ahead of its first opening.
    static void Preload();
};

extern THelp_after *Help_after;
