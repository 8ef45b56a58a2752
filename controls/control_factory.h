#pragma once

#include "controls/layout_row.h"

class QDialog;
class QFont;
class QWidget;

namespace controls {

// The glyphs of the standard Cancel and Close buttons, which their rows do not name.
inline constexpr char kCancelGlyph[] = ":/pictures/glyph_cancel.svg";
inline constexpr char kCloseGlyph[] = ":/pictures/glyph_close.svg";

// Drawn kinds paint beneath every windowed kind, so the builder creates them first.
bool IsDrawn(Kind kind);
// Edit boxes and buttons: the controls that take the focus, in table order.
bool TakesFocus(Kind kind);

// The font of a row: the window's base font where the row leaves family or size unset; the row's
// style where it names a family or size (or any style), else the base style.
QFont RowFont(const Font &font, const QFont &base);
// A window's base font over the font it would otherwise have; its style applies even where it
// names no family (a bare "bold").
QFont FormFont(const Font &font, const QFont &inherited);

// Creates the control of one row inside `host`, named, placed and styled as the row says. Cancel
// and Close buttons are wired to end `form`.
QWidget *CreateControl(const ControlRow &row, QWidget *host, QDialog *form);

} // namespace controls
