#pragma once

// What the program sets up before its first window: the application title (it captions every
// message box), the common look, and the help windows that the calculators open.
void StartUp();

class QWidget;

// Once the main window has been painted, loads the other windows' fonts and pictures in idle time,
// calculators first, so that none of them waits for them when opened.
void PreloadWindows(QWidget *mainWindow);
