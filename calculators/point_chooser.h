#pragma once

#include <QRect>

class QWidget;

namespace controls {
class Form;
}

namespace calculators {

struct Verdict;

// Where a calculator shows the sampling point: a rectangle of its client area that no prescribed
// control covers, near Run; `grow` pixels added to the foot of a window that has no such place
// (the chooser goes there, and the window is its prescribed size again without points).
struct ChooserPlace
{
    QRect rect;
    int grow = 0;
};

// Gives `window` the sampling point's chooser (controls::PointChip, "PointChooser") whenever the
// journal has points in use, and Ctrl+P to open its menu; without points the window has nothing
// of it and looks as designed.
void AttachPointChooser(controls::Form &window, const ChooserPlace &place);

// Shows a Run's verdict beside the point in `window`'s chooser; a verdict without a point clears
// it.
void ShowVerdict(QWidget *window, const Verdict &verdict);

} // namespace calculators
