#pragma once

#include "controls/form.h"

class TConductivity_before : public controls::Form
{
public:
    explicit TConductivity_before(QWidget *owner);
};

extern TConductivity_before *Conductivity_before;
