#pragma once

namespace controls {

// Returns once the display server has carried out every request this program has sent it, so a
// frame just sent is on the screen; at once where there is no X server (offscreen, Wayland).
void WaitForDisplay();

} // namespace controls
