#include "shell/start_up.h"

#include "calculators/Unit10.h"
#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "calculators/Unit9.h"
#include "controls/look.h"
#include "controls/modal.h"
#include "controls/preload.h"
#include "shell/Unit2.h"
#include "shell/Unit7.h"

#include <QApplication>

void StartUp()
{
    // The name, not the display name: Qt appends a display name to every window caption.
    QApplication::setApplicationName(QStringLiteral("Demonstratuin programm..."));
    // The installed desktop entry's name: docks group the windows under its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrow.DrumWater"));
    controls::ApplyStandardLook();
}

void PreloadWindows(QWidget *mainWindow)
{
    // clang-format off
    controls::RunAfterFirstPaint(mainWindow, {
        &TConductivity_before::Preload, &TConductivity_after::Preload,
        &TpH_before::Preload, &TpH_after::Preload,
        &TAbout::Preload, &THelp_general::Preload, &THelp_after::Preload, &THelp_pH_before::Preload,
    });
    // clang-format on
}
