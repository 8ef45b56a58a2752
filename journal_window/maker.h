#pragma once

class QDialog;
class QWidget;
struct JournalWindowHost;

// A new JournalWindow over `host`: the module's maker, and that of tests that link the window.
QDialog *MakeJournalWindow(const JournalWindowHost &host, QWidget *parent);
