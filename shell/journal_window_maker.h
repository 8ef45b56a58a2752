#pragma once

class QDialog;
class QWidget;

namespace journal {
class Journal;
}

// A new JournalWindow, as a JournalWindowMaker: the module's entry, and tests that link the window.
QDialog *MakeJournalWindow(journal::Journal *journal, QWidget *parent);
