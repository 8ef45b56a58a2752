#pragma once

#include "journal/entry.h"
#include "journal/norms.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace journal {
class Journal;
}

namespace calculators {

// What a Run met against the plant's limits, for the operator: the entry's level, the
// quantity that set it and the limit crossed.
struct Verdict
{
    int level = journal::kNotJudged;
    QString point;         // the entry's point
    QString quantity;      // as a message names it: "pH-before", "sodium"; empty when normal
    QString edge;          // "below 8.8"; empty when normal
    bool byResult = false; // the result set the level, not an input
    QStringList detail;    // journal::Excursions' sentences
    // "normal", "level 2 — below 8.8", "level 2 — sodium above 10" (an input's), "not judged".
    QString Text() const;
};

// `entry` judged as its store will judge it, by `norms` as now known (a copy: the record's own
// judgement is the store's).
Verdict JudgeRun(const journal::Norms &norms, journal::Entry entry);

// The sampling point this computer's Runs are made at, among the journal's points in use.
// Remembered per computer and per journal (QSettings "kestrow"/"drumwater", by the journal's
// Where()). One for the program; GUI thread only.
class PointChoice final : public QObject
{
    Q_OBJECT

public:
    static PointChoice &Instance();

    // The journal whose points are offered (SetRunJournal calls it); nullptr offers none.
    void Follow(journal::Journal *journal);

    std::shared_ptr<const journal::Norms> Norms() const;
    QList<journal::SamplingPoint> Points() const; // in use, by code; empty: no chooser anywhere
    // The chosen point's code; empty for none, and while the remembered one is not in use (it
    // comes back when the journal has it again).
    QString Current() const;
    // Chooses `code` (empty: none) and remembers it; a code not in use chooses none.
    void Choose(const QString &code);

    // Tells the windows about a Run beyond normal.
    void Tell(const Verdict &verdict);

signals:
    // The points offered or the choice changed.
    void Changed();
    void Excursion(const calculators::Verdict &verdict);

private:
    PointChoice() = default;
    QString Key() const;
    void Reread();

    QPointer<journal::Journal> journal_;
    std::shared_ptr<const journal::Norms> norms_ = std::make_shared<journal::Norms>();
    QString remembered_;
};

} // namespace calculators
