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

// Where the windows record their Runs, as the command line chooses it too (cli::ChooseJournal).
using JournalChoice = cli::JournalChoice;

// Once `mainWindow` has been painted, so that start-up never waits for the disk, opens the chosen
// journal into `journal`, records the calculators' Runs there and hands it to the journal window.
// Each problem it has is shown in one message box; the calculators go on regardless.
void OpenJournalAfterFirstPaint(QWidget *mainWindow, const JournalChoice &choice,
                                std::unique_ptr<journal::Journal> &journal);
// The same, and every window of the program says while entries wait (ShowJournalNotice).
void OpenJournalAfterFirstPaint(TForm1 *mainWindow, const JournalChoice &choice,
                                std::unique_ptr<journal::Journal> &journal);
