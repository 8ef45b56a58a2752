#pragma once

#include "controls/form.h"

class TpH_after : public controls::Form
{
public:
    explicit TpH_after(QWidget *owner);
};

extern TpH_after *pH_after;
