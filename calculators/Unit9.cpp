/*
 * Builds a static help window on how conductivity and pH bound each other, with text lines, a
 * chart picture and a Cancel row. Its Preload and its constructor take the same kForm and
 * kControls tables. No click is wired here, so the form adds no behaviour to what Form gives it.
 * The conductivity-after and pH-after calculators both show it through the Help_after pointer.
 */
#include "calculators/Unit9.h"

#include "controls/preload.h"

using namespace controls;
using namespace controls::colours;

// Starts null; nothing in this file assigns it, and both after-filter calculators pass it to
// ShowModalWindow.
THelp_after *Help_after = nullptr;

namespace {

// The status bar's top of 433 plus its height of 19 gives the client height of 452.
const FormLayout kForm = {
    .caption = "                 Help about it",
    .position = {159, 63},
    .clientSize = {398, 452},
    .frame = Frame::FixedDialog,
};

// For the ten lines Label1 to Label10 inside Bevel1, which spans y 2 to 197.
constexpr Font kUpperLine = {"Times New Roman", 13, Bold, maroon};
// For the eight lines Label13 to Label20 beside the chart, inside Bevel2.
constexpr Font kLowerLine = {"Times New Roman", 13, Bold | Italic, black};

// clang-format off
const ControlRow kControls[] = {
    {.kind = Kind::LoweredBox, .name = "Bevel1", .rect = {4, 2, 391, 195}},
    {.kind = Kind::Label, .name = "Label1", .rect = {52, 6, 0, 0},
     .text = "The parameters of Conductivity and pH are related together", .font = kUpperLine},
    {.kind = Kind::Label, .name = "Label2", .rect = {26, 26, 0, 0},
     .text = " in according to the some of the limitation values.", .font = kUpperLine},
    {.kind = Kind::Label, .name = "Label3", .rect = {52, 45, 0, 0},
     .text = "Of course, solutions of NaOH and HCl ( in the same ", .font = kUpperLine},
    {.kind = Kind::Label, .name = "Label4", .rect = {29, 64, 0, 0},
     .text = "concentration ) would have a maximum difference in comparison", .font = kUpperLine},
    {.kind = Kind::Label, .name = "Label5", .rect = {27, 83, 0, 0},
     .text = " value from neutral solution.", .font = kUpperLine},
    {.kind = Kind::Label, .name = "Label6", .rect = {48, 102, 0, 0},
     .text = " So, in this case (when concentration HCL and NaOH is equal),", .font = kUpperLine},
    {.kind = Kind::Label, .name = "Label7", .rect = {13, 122, 0, 0},
     .text = "  solution of HCL is show as least level of the limits  of the possible ",
     .font = kUpperLine},
    {.kind = Kind::Label, .name = "Label8", .rect = {19, 141, 0, 0},
     .text = " pH value for the one hand. And for the another hand solution of ",
     .font = kUpperLine},
    {.kind = Kind::Label, .name = "Label9", .rect = {19, 160, 0, 0},
     .text = " NaOH is displaying the highest level of the limits of the possible",
     .font = kUpperLine},
    {.kind = Kind::Label, .name = "Label10", .rect = {314, 179, 0, 0}, .text = " pH value.",
     .font = kUpperLine},
    {.kind = Kind::Picture, .name = "Image1", .rect = {3, 202, 228, 197},
     .picture = ":/pictures/chart_after.svg"},
    {.kind = Kind::Label, .name = "Label11", .rect = {66, 403, 0, 0}, .text = "Picture 1.",
     .font = {"Times New Roman", 15, Bold, black}},
    {.kind = Kind::LoweredBox, .name = "Bevel2", .rect = {226, 204, 169, 196}},
    {.kind = Kind::Label, .name = "Label12", .rect = {211, 205, 3, 16}, .flags = FixedSize},
    {.kind = Kind::Label, .name = "Label13", .rect = {243, 219, 0, 0},
     .text = " Therefore all solutions ", .font = kLowerLine},
    {.kind = Kind::Label, .name = "Label14", .rect = {229, 240, 0, 0},
     .text = "which of forming of different", .font = kLowerLine},
    {.kind = Kind::Label, .name = "Label15", .rect = {229, 259, 0, 0},
     .text = "substances and have same pH ", .font = kLowerLine},
    {.kind = Kind::Label, .name = "Label16", .rect = {231, 280, 0, 0},
     .text = "range are terminated within", .font = kLowerLine},
    {.kind = Kind::Label, .name = "Label17", .rect = {231, 300, 0, 0},
     .text = " the ambit of Conductivity ", .font = kLowerLine},
    {.kind = Kind::Label, .name = "Label18", .rect = {231, 319, 0, 0},
     .text = " value between the curves to", .font = kLowerLine},
    {.kind = Kind::Label, .name = "Label19", .rect = {231, 340, 0, 0},
     .text = " the NaOH (1) and HCL (2)", .font = kLowerLine},
    {.kind = Kind::Label, .name = "Label20", .rect = {230, 359, 0, 0},
     .text = "as shown on the picture 1.", .font = kLowerLine},
    {.kind = Kind::CancelButton, .name = "BitBtn1", .rect = {246, 404, 121, 25},
     .font = {"Arial", 16, Bold, red}},
    {.kind = Kind::StatusBar, .name = "StatusBar1", .rect = {0, 433, 398, 19}},
};
// clang-format on

} // namespace

// Uses the same tables as the constructor, so what is loaded ahead matches the window.
void THelp_after::Preload()
{
    controls::Preload(kForm, kControls);
}

// Only the tables build this window: there is no click table and no fetched control.
THelp_after::THelp_after(QWidget *owner) : Form(kForm, kControls, owner) {}
