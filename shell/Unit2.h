#pragma once

#include "controls/form.h"

// "About": the product, its date and whom to contact.
class TAbout : public controls::Form
{
public:
    explicit TAbout(QWidget *owner);
    // Loads its fonts and pictures ahead of its first opening.
    static void Preload();
};

extern TAbout *About;
