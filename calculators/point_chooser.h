#pragma once

#include <QRect>

class QWidget;

namespace controls {
class Form;
}

namespace calculators {

struct Verdict;

// Where a calculator shows the sampling point: a rectangle of its client area that no prescribed
// control covers, near Run where there is room. The window keeps its prescribed size.
struct ChooserPlace
{
    QRect rect; // on the window's free face: never over a control
};

// Gives `window` the sampling point's chooser (controls::PointChip, "PointChooser") whenever the
// journal has points in use, and Ctrl+P to open its menu; without points the window has nothing
// of it and looks as designed.
void AttachPointChooser(controls::Form &window, const ChooserPlace &place);

// Shows a Run's verdict beside the point in `window`'s chooser; a verdict without a point clears
// it.
void ShowVerdict(QWidget *window, const Verdict &verdict);

} // namespace calculators
