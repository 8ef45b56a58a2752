#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace controls {

// Makes a value that a handler wrote into `box` heard by a screen reader: a value-change event on
// the box, and the box's name with its value as the description of `source`, the button that was
// pressed. Screen readers speak a changed description of the control in focus at once, but stay
// silent about a change in a box elsewhere in the window. `also`, when given, is said after the
// value (a judgement of it).
void Announce(QLineEdit *box, QWidget *source, const QString &also = {});

} // namespace controls
