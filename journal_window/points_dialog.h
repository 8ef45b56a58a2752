#pragma once

#include "journal/norms.h"

#include <QDialog>
#include <QPointer>

class NormsWork;
struct NormsAnswer;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace journal {
class Journal;
}

// The laboratory's sampling points: the list (code, name, added, retired), Add (code and name
// checked as they are typed) and Retire (after a confirmation; a point is never deleted, so the
// entries recorded at it keep it). Reads and changes the journal at `where` off the window's
// thread, saying "reading…" or "saving…" meanwhile and the journal's refusal or failure in the
// dialog, what was typed kept. After a change the host's `journal` (may be null) reads its norms
// again, so the calculators offer the point, and Changed tells the journal window.
class PointsDialog : public QDialog
{
    Q_OBJECT

public:
    PointsDialog(const QString &where, journal::Journal *journal, QWidget *parent = nullptr);

signals:
    void Changed();

private:
    void Read();
    void Answered(const NormsAnswer &answer, const QString &done);
    void ShowPoints();
    void Check();
    void Add();
    void Retire();
    QString SelectedCode() const;

    QPointer<journal::Journal> journal_;
    NormsWork *work_;
    journal::Norms norms_;
    bool read_ = false; // the list came at least once

    QTableWidget *points_;
    QLineEdit *code_;
    QLineEdit *name_;
    QLabel *message_;
    QLabel *status_;
    QPushButton *add_;
    QPushButton *retire_;
};
