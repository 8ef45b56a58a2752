#include "journal_window/listing_proxy.h"

#include "calculations/calculation.h"

#include <QDateTime>

namespace {

// The quantity a result in `unit` is, as the main window's headings name it.
QString Quantity(const QString &unit)
{
    return unit == u"pH" ? QStringLiteral("pH") : QStringLiteral("Conductivity");
}

// Which side of the H-filter the sample was taken, from the calculator's name.
QString Side(const QString &calculator)
{
    return calculator.endsWith(u"-before") ? QStringLiteral("before H-filter")
                                           : QStringLiteral("after H-filter");
}

} // namespace

const QList<Shown> &ShownCalculators()
{
    static const QList<Shown> shown = [] {
        QList<Shown> all;
        for (const calculations::CalculatorInfo &info : calculations::Calculators()) {
            const QString name = QString::fromUtf8(info.name);
            const QString unit = QString::fromUtf8(info.unit);
            all.append({name, Quantity(unit) + u' ' + Side(name), unit});
        }
        return all;
    }();
    return shown;
}

const Shown *Find(const QString &calculator)
{
    for (const Shown &shown : ShownCalculators())
        if (calculator == shown.calculator)
            return &shown;
    return nullptr;
}

QString Title(int column)
{
    switch (column) {
    case journal::ViewTime:
        return QStringLiteral("Time");
    case journal::ViewCalculator:
        return QStringLiteral("Calculator");
    case journal::ViewInputs:
        return QStringLiteral("Inputs");
    case journal::ViewResult:
        return QStringLiteral("Result");
    case journal::ViewNotices:
        return QStringLiteral("Chloride cuts");
    case journal::ViewOutcome:
        return QStringLiteral("Outcome");
    case journal::ViewNote:
        return QStringLiteral("Note");
    default:
        return {};
    }
}

QString LocalTime(qint64 instant)
{
    return QDateTime::fromMSecsSinceEpoch(instant).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QVariant ShownValue(const std::function<QVariant(int column)> &field, int column, int role)
{
    switch (column) {
    case journal::ViewTime:
        return LocalTime(field(journal::ViewInstant).toLongLong());
    case journal::ViewCalculator: {
        const Shown *shown = Find(field(journal::ViewCalculator).toString());
        return shown ? shown->title : field(journal::ViewCalculator);
    }
    case journal::ViewOutcome:
        if (role == Qt::ToolTipRole)
            return field(journal::ViewMessage);
        break;
    case journal::ViewInputs:
    case journal::ViewNote:
        if (role == Qt::DisplayRole)
            return field(column).toString().simplified();
        break;
    }
    return {};
}

QStringList ShownFields(const QVariantList &row)
{
    const auto field = [&row](int column) { return row.value(column); };
    QStringList fields;
    for (const journal::ViewColumn column : kShownColumns) {
        const QVariant shown = ShownValue(field, column, Qt::DisplayRole);
        fields << (shown.isValid() ? shown : field(column)).toString();
    }
    return fields;
}

QVariant ListingProxy::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QIdentityProxyModel::data(index, role);
    const auto field = [&](int column) {
        return QIdentityProxyModel::data(index.siblingAtColumn(column), Qt::DisplayRole);
    };
    const QVariant shown = ShownValue(field, index.column(), role);
    if (shown.isValid())
        return shown;
    return QIdentityProxyModel::data(index, role == Qt::ToolTipRole ? Qt::DisplayRole : role);
}

QVariant ListingProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return Title(section);
    return QIdentityProxyModel::headerData(section, orientation, role);
}
