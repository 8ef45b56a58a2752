#pragma once

#include "journal_window/interface.h"

#include <QString>

// Makes a journal window over what the program offers (its journal may be nullptr) as a child of
// `parent`; nullptr, having told the user why, when it cannot.
using JournalWindowMaker = decltype(JournalWindowModule::make);

// How OpenJournalWindow makes its windows. The program's own, the default, loads the window's
// module on first use (journal_module.h); a test that links the window hands in MakeJournalWindow.
void SetJournalWindowMaker(JournalWindowMaker maker);

// The journal the windows show, handed over by start-up once it exists; nullptr while the program
// records nothing (--no-journal). It must outlive its use here: set nullptr before destroying it.
// Keeps the journal's last problem, so a window opened later can still say what went wrong.
void SetWindowJournal(journal::Journal *journal);

// Ctrl+J in any window of the program opens the journal window (OpenJournalWindow). An event
// filter on the application rather than a shortcut: it works the same in modal windows. Once.
void InstallJournalKey();

// Over a modal window (a calculator), a journal window of its own, modal over it, so that it
// stays usable; it returns when that window closes. Otherwise the one ordinary journal window,
// raised if it is already open.
void OpenJournalWindow();

// The last problem of the journal handed over, for a window opened after it; empty if none.
QString WindowJournalProblem();
