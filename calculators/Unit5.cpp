#include "calculators/Unit5.h"

TpH_before *pH_before = nullptr;

namespace {
const controls::FormSpec kForm = {};
} // namespace

TpH_before::TpH_before(QWidget *owner) : Form(kForm, {}, owner) {}
