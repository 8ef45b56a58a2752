#pragma once

// What the program and the journal window's module hand each other, and nothing more: the
// program loads the module by file (shell/journal_module.h), so neither knows the other's classes.
// Both sides include this header; a module built against another shape of it is refused.

class QDialog;
class QString;
class QWidget;

namespace journal {
class Journal;
}

// Raised whenever a struct below changes its members or their meaning.
inline constexpr int kJournalWindowInterface = 1;

// The program's side, handed to each window the module makes.
struct JournalWindowHost
{
    int version = kJournalWindowInterface;
    // The journal the windows show; nullptr while the program records nothing (--no-journal).
    journal::Journal *journal = nullptr;
    // The journal's last problem, already told in a box, for a window opened after it; empty if
    // none. nullptr: the program keeps none.
    QString (*lastProblem)() = nullptr;
};

// The module's side. `make` gives a new journal window over `host` as a child of `parent`;
// nullptr, having told the user why, when it cannot. The window is the caller's to destroy.
struct JournalWindowModule
{
    int version;
    QDialog *(*make)(const JournalWindowHost &host, QWidget *parent);
};

// The symbols the program looks up in the module; their names are written only here.
#define JOURNAL_MODULE_ENTRY drumwater_journal_window
#define JOURNAL_MODULE_HOST drumwater_journal_window_host

extern "C" const JournalWindowModule JOURNAL_MODULE_ENTRY;

// The GNU build ID, in hex, of the one executable the module was linked for: its code assumes that
// build's classes and functions, which another build may lay out differently under the same names.
extern "C" const char JOURNAL_MODULE_HOST[];
