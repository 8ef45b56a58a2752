/*
 * Builds the About dialog from the kForm and kControls tables. Preload passes the same tables to
 * controls::Preload so the fonts and pictures can be loaded before the first opening. The
 * constructor links the Close button to accept.
 */
#include "shell/Unit2.h"

#include "controls/preload.h"

#include <QPushButton>

using namespace controls;
using namespace controls::colours;

// Starts null; nothing here assigns it.
TAbout *About = nullptr;

namespace {

// A fixed dialog frame and, unlike the main window, no icon entry.
const FormLayout kForm = {
    .caption = "About ",
    .position = {167, 76},
    .clientSize = {329, 158},
    .frame = Frame::FixedDialog,
};

// clang-format off
const ControlRow kControls[] = {
    {.kind = Kind::Label, .name = "Label1", .rect = {32, 128, 38, 18}, .text = "Note: ",
     .font = {"Times New Roman", 15, Bold | Italic, red}},
    {.kind = Kind::Label, .name = "Label2", .rect = {83, 128, 122, 13},
     .text = "C++20 and Qt 6", .font = {"Thames", 11, Bold | Italic, black}},
    {.kind = Kind::Panel, .name = "Panel1", .rect = {8, 8, 311, 108}},
    {.kind = Kind::StretchedPicture, .name = "ProgramIcon", .rect = {8, 8, 70, 95},
     .picture = ":/pictures/portrait.svg", .parent = "Panel1"},
    {.kind = Kind::Label, .name = "ProductName", .rect = {82, 10, 225, 15}, .text = "Borvale",
     .font = {"MS Sans Serif", 8, Bold | Underline, navy}, .flags = FixedSize,
     .parent = "Panel1"},
    {.kind = Kind::Label, .name = "Version", .rect = {118, 26, 139, 16},
     .text = "created on December 1999", .font = {"Small Fonts", 9, Bold, black},
     .flags = FixedSize, .parent = "Panel1"},
    {.kind = Kind::Label, .name = "MyName", .rect = {134, 45, 66, 15}, .text = "A. Borvale",
     .font = {"Thames", 12, Bold | Italic, navy}, .parent = "Panel1"},
    {.kind = Kind::Label, .name = "Contact", .rect = {83, 64, 62, 11}, .text = "Contact by :",
     .font = {"Small Fonts", 9, Bold, maroon}, .parent = "Panel1"},
    {.kind = Kind::Label, .name = "Email", .rect = {137, 79, 130, 13},
     .text = "chem@kestrow.test", .font = {"MS Sans Serif", 11, Bold | Italic, purple},
     .parent = "Panel1"},
    {.kind = Kind::Picture, .name = "Image1", .rect = {274, 73, 33, 33},
     .picture = ":/pictures/monogram.svg", .parent = "Panel1"},
    {.kind = Kind::Label, .name = "Label3", .rect = {147, 65, 110, 13},
     .text = "lab@kestrow.test", .font = {"MS Sans Serif", 11, Bold | Italic, purple},
     .parent = "Panel1"},
    {.kind = Kind::GlyphButton, .name = "BitBtn1", .rect = {228, 120, 84, 33}, .text = "Close",
     .font = {"Times New Roman", 15, Bold, red}, .picture = ":/pictures/glyph_exclamation.svg",
     .flags = GlyphLeft},
};
// clang-format on

} // namespace

void TAbout::Preload()
{
    // Uses the very tables the constructor uses, so what is preloaded is exactly what the dialog
    // will draw.
    controls::Preload(kForm, kControls);
}

// BitBtn1 is the only control given a handler here; accept closes the dialog and reports
// QDialog::Accepted to whoever ran it modally.
TAbout::TAbout(QWidget *owner) : Form(kForm, kControls, owner)
{
    // The only active control: it ends the window with the result OK.
    connect(control<QPushButton>("BitBtn1"), &QPushButton::clicked, this, &QDialog::accept);
}
