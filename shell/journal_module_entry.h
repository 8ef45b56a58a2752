#pragma once

class QDialog;
class QWidget;

namespace journal {
class Journal;
}

// The symbols the program looks up in the journal window's module; their names are written only
// here.
#define JOURNAL_MODULE_ENTRY drumwater_journal_window
#define JOURNAL_MODULE_HOST drumwater_journal_window_host

// A new JournalWindow (a JournalWindowMaker); its code and every symbol it uses from the program
// come from the program that loaded the module.
extern "C" QDialog *JOURNAL_MODULE_ENTRY(journal::Journal *journal, QWidget *parent);

// The GNU build ID, in hex, of the one executable the module was linked for: its code assumes that
// build's classes and functions, which another build may lay out differently under the same names.
extern "C" const char JOURNAL_MODULE_HOST[];
