#pragma once

#include "controls/form.h"

class TpH_before : public controls::Form
{
public:
    explicit TpH_before(QWidget *owner);
};

extern TpH_before *pH_before;
