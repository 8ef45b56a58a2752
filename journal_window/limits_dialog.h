#pragma once

#include "journal/norms.h"

#include <QDialog>
#include <QPointer>

class NormsWork;
struct NormsAnswer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace journal {
class Journal;
}

// The limits of one sampling point: a table of every quantity (journal::Quantities()) by the six
// limits, typed as text and checked as they are typed (the offending cell marked and its message
// shown; Save stays disabled while anything is wrong or no reason is given), and who made the
// version in force when. Save makes one new version of the rows changed (a row emptied ends its
// limits). Reads and saves off the window's thread like PointsDialog; a failed save keeps the
// table as typed. After a save the host's `journal` (may be null) reads its norms again and
// Changed tells the journal window. `point` is the one chosen first, when in use.
class LimitsDialog : public QDialog
{
    Q_OBJECT

public:
    LimitsDialog(const QString &where, journal::Journal *journal, const QString &point = {},
                 QWidget *parent = nullptr);

signals:
    void Changed();

private:
    void Read();
    void Answered(const NormsAnswer &answer, const QString &done);
    void ShowPoints();
    void ShowLimits();
    void Check();
    void Save();
    QString Point() const;
    // The row's limits as typed, and as in force now.
    journal::LimitSet Typed(int row) const;
    journal::LimitSet InForce(int row) const;

    QPointer<journal::Journal> journal_;
    NormsWork *work_;
    journal::Norms norms_;
    bool read_ = false;
    QString wanted_; // the point to choose once the points come
    bool filling_ = false;

    QComboBox *point_;
    QLabel *version_;
    QTableWidget *limits_;
    QLabel *message_;
    QLineEdit *reason_;
    QLabel *status_;
    QPushButton *save_;
};
