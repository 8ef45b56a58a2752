#pragma once

#include <QString>

namespace controls {

// Modal notice centred on the screen, captioned with the application title, no icon, word-wrapped
// at most half the screen wide, one "OK" button answering Enter and Esc. Returns when dismissed.
void ShowMessage(const QString &text);

// The box for a fault that escapes a handler: application title, stop icon, "OK", the message
// followed by a full stop. Returns when dismissed; the program carries on.
void ShowFaultBox(const QString &message);

} // namespace controls
