#pragma once

#include "journal/reader.h"
#include "journal_window/listing.h"

#include <QIdentityProxyModel>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

// How the journal window names and shows the listing's rows.

// A calculator as the window names it: its name in the journal, its title as the main window's
// button says it, the unit of its results.
struct Shown
{
    QString calculator;
    QString title;
    QString unit;
};

// The calculator's name in the table, short enough for its column ("pH after"); its title for a
// name the window does not know... the name itself.
QString ShortTitle(const QString &calculator);

// The entry's inputs on one line, "pH = 9.11; Ammonia = 500 ppb", each value the shortest
// decimal that reads back as the stored one: what the operator typed, not the caption's rounding.
QString InputsText(const journal::Entry &entry);

// Every input on a line of its own: its name, its full value (21 significant digits, as the
// export writes it) and unit, and the caption the window showed, as recorded.
QString InputsTip(const journal::Entry &entry);

// Everything recorded of the entry, for the details pane: the inputs in full, the result as
// shown and in full, the notices and the chloride they left, the solver's stop and steps, why
// there is no result, who recorded it where and with which program, and the note, line breaks
// kept. With `norms` that hold sampling points, also the entry's point (code and name), the
// limits' version it was judged by and the level of each quantity judged.
QString EntryDetails(const journal::Entry &entry, const journal::Norms *norms = nullptr);

// Every calculator of calculations::Calculators(), in its order (the main window's buttons').
// Thread-safe.
const QList<Shown> &ShownCalculators();

// The calculator's entry of ShownCalculators(); nullptr for a name the window does not know.
const Shown *Find(const QString &calculator);

// The columns the window shows, in the listing's order; the id and the instant stay hidden.
inline constexpr journal::ViewColumn kShownColumns[] = {
    journal::ViewTime,    journal::ViewCalculator, journal::ViewInputs, journal::ViewResult,
    journal::ViewNotices, journal::ViewOutcome,    journal::ViewNote};

// The columns the window adds when the journal has sampling points, in this order: the point
// after the calculator, the level after the result.
inline constexpr journal::ViewColumn kNormsColumns[] = {journal::ViewPoint, journal::ViewLevel};

// A shown column's header (of kShownColumns or kNormsColumns); empty for the hidden ones.
QString Title(int column);

// A level's mark as the table and the report show it beside its text ("level 2"): a square of
// the level's colour with its number, so that it reads without its colour too. A null pixmap
// for normal and for not judged. For the GUI thread only.
QPixmap LevelMark(int level, int size);

// An instant (UTC milliseconds) as the window shows it, in local time.
QString LocalTime(qint64 instant);

// What the window shows for `column` in `role` (display or tooltip), from a listing row's
// columns as `field` gives them (its ListedEntry at journal::kEntryColumn, when there is one); a
// null QVariant for what it leaves to the row's own values.
// Thread-safe: the printed report's rows are made on a reading thread.
QVariant ShownValue(const std::function<QVariant(int column)> &field, int column, int role);

// The fields of the shown columns (kShownColumns) of one listing row, as the table shows them.
QStringList ShownFields(const QVariantList &row);
// The same for `columns`.
QStringList ShownFields(const QVariantList &row, const QList<int> &columns);

// A listing row's level (ViewLevel): journal::kNotJudged when it has none.
int RowLevel(const QVariantList &row);

// The listing as the operator reads it: local time from the instant, the calculators' short
// names, inputs by name, value and unit, notes on one line, the message of a no-fit or fault in
// place of its result; the full values and the captions as tooltips.
// With sampling points, a row beyond normal is marked before its time, and its level shows its
// mark beside its text; the point's name is its code's tooltip.
class ListingProxy : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The points whose names the tooltips give; none: no marks either.
    void SetNorms(const journal::Norms &norms);

    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    journal::Norms norms_;
};
