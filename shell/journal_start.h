#pragma once

#include "cli/options.h"

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;
class TForm1;

namespace journal {
class Journal;
}

// Where the windows record their Runs, as the command line chooses it too.
using JournalChoice = cli::JournalChoice;

// Reads the choice from the program's arguments (after Qt has taken its own) and environment.
// Prints the usage and exits for --help, the version for --version, and a one-line message with
// status 2 for anything it does not know, a command among them: the command line's commands
// (calc, journal) come first and never reach the windows.
JournalChoice ChooseJournal(const QStringList &arguments);

// Once `mainWindow` has been painted, so that start-up never waits for the disk, opens the chosen
// journal into `journal`, records the calculators' Runs there and hands it to the journal window.
// Each problem it has is shown in one message box; the calculators go on regardless.
void OpenJournalAfterFirstPaint(QWidget *mainWindow, const JournalChoice &choice,
                                std::unique_ptr<journal::Journal> &journal);
// The same, and the main window's status bar says while entries wait (TForm1::JournalBacklog).
void OpenJournalAfterFirstPaint(TForm1 *mainWindow, const JournalChoice &choice,
                                std::unique_ptr<journal::Journal> &journal);
