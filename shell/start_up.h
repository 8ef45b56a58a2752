#pragma once

// What the program sets up before its first window: the application title (it captions every
// message box), the common look, and the help windows that the calculators open.
void StartUp();
