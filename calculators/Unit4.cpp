#include "calculators/Unit4.h"

TConductivity_after *Conductivity_after = nullptr;

namespace {
const controls::FormSpec kForm = {};
} // namespace

TConductivity_after::TConductivity_after(QWidget *owner) : Form(kForm, {}, owner) {}
