#pragma once

class QPainter;
class QRect;
class QWidget;

namespace controls {

// The platform's keyboard-focus cue for a focused button: a dotted one-pixel rectangle along
// `rect`. Like the platform, it stays hidden until the keyboard has moved the focus in the
// window, so a mouse operator's windows look as they always did.
void DrawFocusCue(QPainter &painter, const QWidget &button, const QRect &rect);

} // namespace controls
