#include "shell/start_up.h"

#include "calculators/help_windows.h"
#include "controls/look.h"
#include "controls/modal.h"
#include "shell/Unit10.h"
#include "shell/Unit9.h"

#include <QApplication>

void StartUp()
{
    // The name, not the display name: Qt appends a display name to every window caption.
    QApplication::setApplicationName(QStringLiteral("Demonstratuin programm..."));
    // The installed desktop entry's name: docks group the windows under its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrow.DrumWater"));
    controls::ApplyStandardLook();
    calculators::SetHelpWindows({
        .afterFilter = [](QWidget *owner) { controls::ShowModalWindow(Help_after, owner); },
        .phBefore = [](QWidget *owner) { controls::ShowModalWindow(Help_pH_before, owner); },
    });
}
