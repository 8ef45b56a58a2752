#pragma once

#include "journal/audit.h"
#include "journal/entry.h"
#include "journal/history.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// How the journal window shows an entry as a record: its history, who the journal says recorded
// it, and the dialogs of a note's change and of a signature.

// One line per change, oldest first: "time, who: what old -> new (reason)". The time is local, as
// the table shows it; who is the journal's attribution, or kBeforeAttribution.
QStringList HistoryLines(const QList<journal::Change> &history);

// The history as the details pane ends with it: "History:" and its lines indented; empty
// without any change.
QString HistoryText(const QList<journal::Change> &history);

// Who and when the journal itself says the entry was recorded, beside what its program said:
// "Received by the journal from NAME at TIME (host and login as the client said)".
QString AttributionText(const journal::Entry &entry);

// A note as the table and the report show it: marked when it changed after a signature.
QString AmendedNote(const QString &note, bool amended);

// A note of several lines, line breaks kept; false when the operator cancelled. With
// `reason` (the entry has a note already), also why it changes: OK stays disabled while the
// reason is blank.
bool AskNote(QWidget *parent, const QString &label, QString &note, QString *reason);

// What a signature covers, its meaning and comment, and on a server the role's password, which
// the dialog clears as it closes: Password is to be read once, before it is destroyed.
class SignDialog : public QDialog
{
    Q_OBJECT

public:
    // `selected`: the ids of the selected entries (none: only the filter's are offered);
    // `server`: ask for the password.
    SignDialog(const QList<qint64> &selected, bool server, QWidget *parent = nullptr);

    // The filter's entries, once counted (-1: not known).
    void SetFilterCount(qint64 count);

    bool SignsSelected() const;
    journal::Meaning Meaning() const;
    QString Comment() const;
    // The password typed; the field is cleared by the call.
    QString TakePassword();

private:
    void Check();

    QRadioButton *selected_;
    QRadioButton *filter_;
    QComboBox *meaning_;
    QLineEdit *comment_;
    QLineEdit *password_ = nullptr;
    QDialogButtonBox *buttons_;
};

// The sentence told once a signature was asked for.
QString SignOutcomeText(const journal::ChangeOutcome &outcome, journal::Meaning meaning);

// The verdict of a check of the chain, for a box.
QString ChainVerdictText(const journal::ChainCheck &check);
