#pragma once

class QDialog;
class QWidget;

namespace journal {
class Journal;
}

// The one symbol the program looks up in the journal window's module; the name is written only here.
#define JOURNAL_MODULE_ENTRY drumwater_journal_window

// A new JournalWindow (a JournalWindowMaker); its code and every symbol it uses from the program
// come from the program that loaded the module.
extern "C" QDialog *JOURNAL_MODULE_ENTRY(journal::Journal *journal, QWidget *parent);
