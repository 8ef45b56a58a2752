#include "calculators/Unit6.h"

TpH_after *pH_after = nullptr;

namespace {
const controls::FormSpec kForm = {};
} // namespace

TpH_after::TpH_after(QWidget *owner) : Form(kForm, {}, owner) {}
