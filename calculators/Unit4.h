#pragma once

#include "controls/form.h"

class TConductivity_after : public controls::Form
{
public:
    explicit TConductivity_after(QWidget *owner);
};

extern TConductivity_after *Conductivity_after;
