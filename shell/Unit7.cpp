/*
 * Builds the general help dialog from the kForm and kControls tables: a white rounded shape with
 * the help text laid over it one label per line, a heading, a lowered box, a cancel button and a
 * status bar. Preload hands the same tables to controls::Preload ahead of the first opening. The
 * constructor adds no connections, so whatever the dialog does beyond its layout comes from Form
 * and the control kinds.
 */
#include "shell/Unit7.h"

#include "controls/preload.h"

using namespace controls;
using namespace controls::colours;

// Starts null; nothing here assigns it.
THelp_general *Help_general = nullptr;

namespace {

// A fixed dialog with no icon entry; the leading spaces are part of the caption's text.
const FormLayout kForm = {
    .caption = "          Help about program",
    .position = {161, 69},
    .clientSize = {346, 356},
    .frame = Frame::FixedDialog,
};

// Plain bold for the prose lines; the italic twin below marks the two numbered items and the last
// line. The body lines sit about 13 px apart from y 45, and the labels are transparent so the
// white shape shows behind them. A paragraph's first line starts at x 45, its continuations at 32,
// and the numbered items at 83.
constexpr Font kLine = {"Times New Roman", 13, Bold, purple};
constexpr Font kItalicLine = {"Times New Roman", 13, Bold | Italic, purple};

// clang-format off
const ControlRow kControls[] = {
    {.kind = Kind::RoundShape, .name = "Shape1", .rect = {19, 32, 308, 250}, .fill = white},
    {.kind = Kind::Label, .name = "Label1", .rect = {45, 45, 0, 0},
     .text = "All of these programs which of are present at here - ", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label2", .rect = {32, 58, 0, 0},
     .text = "demonstrate a main chemical equilibrium states in", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label3", .rect = {32, 70, 0, 0},
     .text = "relation to the boiler's drum processes.", .font = kLine, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label4", .rect = {45, 83, 0, 0},
     .text = "There are two chemical parameters to the general", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label5", .rect = {32, 96, 0, 0},
     .text = "characterizing quality of anticorrosion service at the ", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label6", .rect = {32, 109, 0, 0},
     .text = "Chemical Department and displaying non-deposits ", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label7", .rect = {32, 122, 0, 0},
     .text = "state of working the main equipment by Power Plant:", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label8", .rect = {83, 134, 0, 0}, .text = "1) Value of pH;",
     .font = kItalicLine, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label9", .rect = {83, 147, 0, 0},
     .text = "2) Value of Conductivity.", .font = kItalicLine, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label10", .rect = {45, 160, 0, 0},
     .text = "This program makes it easy for you to find the most ", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label11", .rect = {32, 173, 0, 0},
     .text = "effective means to accomplish tasks of chemical ", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label12", .rect = {32, 186, 0, 0},
     .text = "maintenance that needs to be done or when you have ", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label13", .rect = {32, 198, 0, 0},
     .text = "more of information that can be observed in the ", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label14", .rect = {32, 211, 0, 0}, .text = "in the real time.",
     .font = kLine, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label15", .rect = {45, 224, 0, 0},
     .text = "The program is adopted according to the working  ", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label16", .rect = {32, 237, 0, 0},
     .text = "conditions and circumstance which as existed at the ", .font = kLine,
     .flags = Transparent},
    {.kind = Kind::Label, .name = "Label17", .rect = {32, 250, 0, 0},
     .text = "Kestrow Power Plant (Vessany).", .font = kItalicLine, .flags = Transparent},
    {.kind = Kind::Label, .name = "Label18", .rect = {134, 6, 81, 19}, .text = "Welcome !",
     .font = {"Thames", 17, Bold | Italic, green}},
    {.kind = Kind::LoweredBox, .name = "Bevel1", .rect = {8, 4, 331, 327}},
    {.kind = Kind::CancelButton, .name = "BitBtn1", .rect = {110, 296, 128, 27},
     .font = {"Arial", 16, Bold, red}},
    {.kind = Kind::StatusBar, .name = "StatusBar1", .rect = {0, 337, 346, 19}},
};
// clang-format on

} // namespace

void THelp_general::Preload()
{
    // Same tables as the constructor, so preloading covers exactly what the dialog draws.
    controls::Preload(kForm, kControls);
}

// Pure layout: no control is connected here, not even BitBtn1.
THelp_general::THelp_general(QWidget *owner) : Form(kForm, kControls, owner) {}
