#pragma once

#include "controls/colours.h"

#include <QRect>
#include <span>

// One row of a window's layout table. Every window is built from a static table of these rows, in
// the table's drawing order; the builder (controls/form.h) creates, names and places the controls.
namespace controls {

enum class Kind
{
    // Drawn controls: painted in table order, beneath every windowed control.
    Label,      // text; opaque (button face) unless Transparent; sizes itself to its text
    Shape,      // rectangle, `fill`, 1-pixel black outline
    RoundShape, // rounded rectangle, corners min(w, h) div 4
    LoweredBox, // bevels
    RaisedBox,
    RaisedFrame,
    Picture,          // `picture` drawn unscaled from the top-left corner, clipped
    StretchedPicture, // `picture` stretched to the rectangle
    PictureButton,    // caption-less: `picture` (the pill plate with its text) in a raised frame
                   // Windowed controls: above all drawn ones; edit boxes and buttons take focus in
                   // table order.
    Edit,
    PushButton,
    GlyphButton,  // `picture` glyph above the caption (GlyphLeft: left of it); no glyph if null
    CancelButton, // standard Cancel: "Cancel", red cross, result Rejected, answers Esc
    CloseButton,  // standard Close: "&Close", open door, closes the window, ignores Esc
    Panel,        // lowered outer and raised inner bevel; holds the rows whose `parent` names it
    StatusBar,    // docked at the bottom; `panels`
};

enum Style : unsigned
{
    Bold = 1u,
    Italic = 2u,
    Underline = 4u
};

enum Flag : unsigned
{
    Transparent = 1u, // labels: no background fill
    WordWrap = 2u,    // labels: wrap at the rectangle's width
    AlignCenter = 4u, // labels: centre the text in the rectangle
    AlignRight = 8u,  // labels: right-align the text
    FixedSize = 16u,  // labels: keep the rectangle, do not size to the text
    GlyphLeft = 32u,  // glyph buttons: glyph left of the caption
};

struct Font
{
    const char *family = nullptr; // nullptr: the window's base font
    int pixelHeight = 0;          // character height in pixels; 0: the window's base font size
    unsigned style = 0;           // Style bits
    QRgb color = colours::black;
};

struct StatusPanel
{
    const char *text = "";
    int width = 50;     // the last panel stretches to the right edge whatever its width
    unsigned flags = 0; // AlignCenter or AlignRight; left otherwise
};

struct ControlRow
{
    Kind kind;
    const char *name = ""; // objectName; "" for an unnamed control
    QRect rect = {};       // left, top, width, height in 96-dpi pixels, client-relative
    const char *text = ""; // caption; "\r" is a line break
    Font font = {};
    QRgb fill = colours::kNone;    // shapes
    const char *picture = nullptr; // resource path (":/pictures/x.svg") of a picture or glyph
    unsigned flags = 0;            // Flag bits
    const char *parent = nullptr;  // the panel that holds this control (rect relative to it)
    std::span<const StatusPanel> panels = {};
    // What a screen reader calls the control where its caption alone is not enough: a picture
    // button has none, and four "Save" buttons need to say what each saves.
    const char *accessibleName = nullptr;
};

} // namespace controls
