#pragma once

#include "shell/journal_opening.h"

#include <QString>

// The journal window and what only it uses (Qt Charts, Qt PrintSupport and OpenGL beneath them)
// live in a module loaded when a window is first opened, so that starting the program does not
// map and relocate them.

// The module of a program whose file is in `programDir`: beside it in a build tree, else where the
// package installs it relative to the program. Nothing from outside chooses it.
QString JournalModulePath(const QString &programDir);

struct LoadedJournalModule
{
    JournalWindowMaker make = nullptr;
    QString problem; // when `make` is nullptr: the file and the loader's reason
};

// Loads the module of the program in `programDir` with every symbol bound at once, if it was
// linked for this very build and offers this program's version of the interface.
LoadedJournalModule LoadJournalModule(const QString &programDir);

// The program's maker: loads the module beside the program's own file at first use; if that
// fails, says so in a box and makes nothing, and tries again next time.
QDialog *MakeJournalWindowFromModule(const JournalWindowHost &host, QWidget *parent);
