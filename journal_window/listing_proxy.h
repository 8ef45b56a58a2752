#pragma once

#include "journal/reader.h"

#include <QIdentityProxyModel>
#include <QList>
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

// Every calculator of calculations::Calculators(), in its order (the main window's buttons').
// Thread-safe.
const QList<Shown> &ShownCalculators();

// The calculator's entry of ShownCalculators(); nullptr for a name the window does not know.
const Shown *Find(const QString &calculator);

// The columns the window shows, in the listing's order; the id and the instant stay hidden.
inline constexpr journal::ViewColumn kShownColumns[] = {
    journal::ViewTime,    journal::ViewCalculator, journal::ViewInputs, journal::ViewResult,
    journal::ViewNotices, journal::ViewOutcome,    journal::ViewNote};

// A shown column's header; empty for the hidden ones.
QString Title(int column);

// An instant (UTC milliseconds) as the window shows it, in local time.
QString LocalTime(qint64 instant);

// What the window shows for `column` in `role` (display or tooltip), from a listing row's
// columns as `field` gives them; a null QVariant for what it leaves to the row's own values.
// Thread-safe: the printed report's rows are made on a reading thread.
QVariant ShownValue(const std::function<QVariant(int column)> &field, int column, int role);

// The fields of the shown columns (kShownColumns) of one listing row, as the table shows them.
QStringList ShownFields(const QVariantList &row);

// The listing as the operator reads it: local time from the instant, the calculators' names as
// the main window gives them, notes and inputs on one line, the message of a no-fit or fault at
// hand as a tooltip.
class ListingProxy : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};
