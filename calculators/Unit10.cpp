/*
 * Defines the pH-before short help: a fixed dialog of three lines of text in a lowered box, with a
 * cancel button, built from one layout and one table of control rows.
 */
#include "calculators/Unit10.h"

#include "controls/preload.h"

using namespace controls;
using namespace controls::colours;

THelp_pH_before *Help_pH_before = nullptr;

namespace {

const FormLayout kForm = {
    .caption = "    Short Help ",
    .position = {160, 68},
    .clientSize = {373, 127},
    .frame = Frame::FixedDialog,
};

// Shared by the three lines of text.
constexpr Font kLine = {"Times New Roman", 15, Bold | Italic, black};

// clang-format off
const ControlRow kControls[] = {
    {.kind = Kind::LoweredBox, .name = "Bevel1", .rect = {12, 6, 353, 111}},
    {.kind = Kind::Label, .name = "Label1", .rect = {32, 13, 0, 0},
     .text = "In this calculation to used only parameters of", .font = kLine},
    {.kind = Kind::Label, .name = "Label2", .rect = {32, 32, 0, 0},
     .text = "Conductivity and Ammonia, because others", .font = kLine},
    {.kind = Kind::Label, .name = "Label3", .rect = {32, 51, 0, 0},
     .text = "haven't large of influence on the parameter of pH.", .font = kLine},
    {.kind = Kind::CancelButton, .name = "BitBtn1", .rect = {136, 74, 85, 35},
     .font = {"Arial", 16, Bold, red}},
};
// clang-format on

} // namespace

// Loads from the same kForm and kControls the constructor builds from, so what it loads matches
// what the window shows.
void THelp_pH_before::Preload()
{
    controls::Preload(kForm, kControls);
}

THelp_pH_before::THelp_pH_before(QWidget *owner) : Form(kForm, kControls, owner) {}
