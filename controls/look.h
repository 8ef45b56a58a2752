#pragma once

namespace controls {

// Fusion with its own light palette, so a dark desktop theme cannot turn black captions on a dark
// face unreadable; bevel shadows gray 128 and highlights white, as the layouts were drawn with.
// Call once after the QApplication exists.
void ApplyStandardLook();

} // namespace controls
