/*
 * Allocates a new JournalWindow over the given host and parent widget.
 */
#include "journal_window/maker.h"

#include "journal_window/window.h"

QDialog *MakeJournalWindow(const JournalWindowHost &host, QWidget *parent)
{
    return new JournalWindow(host, parent);
}
