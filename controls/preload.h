#pragma once

#include "controls/form.h"

#include <QString>
#include <functional>
#include <span>
#include <vector>

class QFont;
class QWidget;

namespace controls {

// Loads ahead what the first opening of a window built from this table would otherwise wait for:
// each row's font (a fontconfig match and a FreeType face per family, size and style), the shaping
// of its caption, and its picture, parsed. Nothing is drawn, so glyph and pixmap caches fill only
// when the window paints itself, exactly as they would have. The fonts stay loaded for the life of
// the application.
void Preload(const FormLayout &form, std::span<const ControlRow> controls);

// Whether Preload has loaded this font, or the window with this caption, and keeps it: what a
// window opened now finds ready.
bool IsFontPreloaded(const QFont &font);
bool IsFormPreloaded(const QString &caption);

// Runs `steps` one per turn of the event loop once `window` has been painted for the first time,
// so that they never delay the window the operator is waiting for, and an operator's click waits
// for one step at most.
void RunAfterFirstPaint(QWidget *window, std::vector<std::function<void()>> steps);

// Whether any step handed to RunAfterFirstPaint is still to run (a window destroyed first drops
// its steps).
bool StepsPending();

} // namespace controls
