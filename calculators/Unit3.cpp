#include "calculators/Unit3.h"

TConductivity_before *Conductivity_before = nullptr;

namespace {
const controls::FormSpec kForm = {};
} // namespace

TConductivity_before::TConductivity_before(QWidget *owner) : Form(kForm, {}, owner) {}
