/*
 * Turns the journal's raw columns into what the journal window shows. ShownValue is the one place
 * where a cell's display or tooltip text is derived, from a callback that reads any column of the
 * same row. ListingProxy::data feeds it from its source model and ShownFields from a plain row, so
 * the table and the text taken from rows agree. Unknown calculators and input fields fall back to
 * their recorded names. When norms with sampling points are set, the proxy adds level marks, each
 * drawn once per level and size and cached, and point and level tooltips; EntryDetails builds the
 * multi-line description of one recorded entry.
 */
#include "journal_window/listing_proxy.h"

#include "calculations/calculation.h"
#include "core/shortest_text.h"
#include "journal/extended_bytes.h"
#include "journal_window/record.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QPainter>

namespace {

// An input as the table names it: the field's name and the unit of its value (none for a pH).
struct FieldShown
{
    // `field` is matched against the recorded input's field; an empty `unit` means no unit is
    // shown.
    const char16_t *field;
    const char16_t *name;
    const char16_t *unit;
};
constexpr FieldShown kFieldsShown[] = {
    {u"ph", u"pH", u""},
    {u"ammonia", u"Ammonia", u"ppb"},
    {u"sodium", u"Sodium", u"ppb"},
    {u"chloride", u"Chloride", u"ppb"},
    {u"k", u"K", u"µS/cm"},
};

FieldShown FieldOf(const QString &field)
{
    for (const FieldShown &shown : kFieldsShown)
        if (field == shown.field)
            return shown;
    // An unknown field gets empty strings, never null pointers, so callers can test *name and pass
    // the unit to WithUnit.
    return {u"", u"", u""};
}

QString NameOf(const journal::Input &input)
{
    const FieldShown shown = FieldOf(input.field);
    // Falls back to the recorded field as it stands when the table does not name it.
    return *shown.name ? QString::fromUtf16(shown.name) : input.field;
}

// `text`, then the unit after a blank when there is one.
QString WithUnit(const QString &text, QStringView unit)
{
    return unit.isEmpty() ? text : text + u' ' + unit.toString();
}

QString Shortest(core::extended value)
{
    // The compact text for the table's column; tooltips and details use the full ExtendedDecimal
    // instead.
    return QString::fromStdString(core::ShortestDecimal(value));
}

// A recorded caption on one line: its line breaks are the window's layout.
QString OneLine(const QString &text)
{
    // simplified also trims the ends and turns each run of whitespace into one blank, so "a\n  b"
    // becomes "a b".
    return text.simplified();
}

const journal::Entry *EntryOf(const QVariant &listed)
{
    // An absent entry, such as the invalid QVariant ReadEntries leaves for one not found, gives
    // nullptr.
    return listed.canConvert<journal::ListedEntry>() ? listed.value<journal::ListedEntry>().get()
                                                     : nullptr;
}

// The quantity a result in `unit` is, as the main window's headings name it.
QString Quantity(const QString &unit)
{
    // Any unit other than pH counts as conductivity.
    return unit == u"pH" ? QStringLiteral("pH") : QStringLiteral("Conductivity");
}

// Which side of the H-filter the sample was taken, from the calculator's name.
QString Side(const QString &calculator)
{
    // Any name without the "-before" suffix counts as after.
    return calculator.endsWith(u"-before") ? QStringLiteral("before H-filter")
                                           : QStringLiteral("after H-filter");
}

} // namespace

const QList<Shown> &ShownCalculators()
{
    // Built once, on first use, from calculations::Calculators(). As a function static the list
    // stays put, so the pointers Find returns stay valid. A pH calculator named "x-before" gets
    // the title "pH before H-filter".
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
    // An unknown calculator gives nullptr; callers then show its recorded name.
    return nullptr;
}

QString ShortTitle(const QString &calculator)
{
    const Shown *shown = Find(calculator);
    if (!shown)
        return calculator;
    // The same choice as Quantity and Side, shortened for the column: "pH before" or "Conductivity
    // after".
    return (shown->unit == u"pH" ? QStringLiteral("pH ") : QStringLiteral("Conductivity ")) +
           (calculator.endsWith(u"-before") ? QStringLiteral("before") : QStringLiteral("after"));
}

QString InputsText(const journal::Entry &entry)
{
    QStringList inputs;
    for (const journal::Input &input : entry.inputs)
        inputs << WithUnit(NameOf(input) + QStringLiteral(" = ") + Shortest(input.value),
                           FieldOf(input.field).unit);
    return inputs.join(QStringLiteral("; "));
}

QString InputsTip(const journal::Entry &entry)
{
    QStringList lines;
    for (const journal::Input &input : entry.inputs)
        lines << QStringLiteral("%1 = %2 (caption \u201c%3\u201d)")
                     .arg(
                         NameOf(input),
                         WithUnit(journal::ExtendedDecimal(input.value), FieldOf(input.field).unit),
                         OneLine(input.caption));
    return lines.join(u'\n');
}

namespace {

QString PointText(const journal::Norms &norms, const QString &code)
{
    const journal::SamplingPoint *point = norms.FindPoint(code);
    // A code the norms do not know is shown alone.
    return point ? QStringLiteral("%1, %2").arg(code, point->name) : code;
}

// The point, the version and each judged quantity's level: what the journal kept of the
// judgement made when the entry was written.
void AddJudgement(QStringList &lines, const journal::Entry &entry, const journal::Norms &norms)
{
    if (entry.point.isEmpty()) {
        lines << QStringLiteral("Sampling point: none");
        return;
    }
    lines << QStringLiteral("Sampling point: %1").arg(PointText(norms, entry.point));
    // A version of zero or less, or the kNotJudged level, means no limits applied when the entry
    // was written.
    if (entry.limitsVersion <= 0 || entry.level == journal::kNotJudged) {
        lines << QStringLiteral("Not judged: no limits applied to it");
        return;
    }
    lines << QStringLiteral("Judged by limits version %1: %2")
                 .arg(entry.limitsVersion)
                 .arg(journal::LevelText(entry.level));
    // Only the parts actually judged get a line, indented under the version line.
    if (entry.resultLevel != journal::kNotJudged)
        lines << QStringLiteral("    Result: %1").arg(journal::LevelText(entry.resultLevel));
    for (const journal::Input &input : entry.inputs)
        if (input.level != journal::kNotJudged)
            lines
                << QStringLiteral("    %1: %2").arg(NameOf(input), journal::LevelText(input.level));
}

} // namespace

QString EntryDetails(const journal::Entry &entry, const journal::Norms *norms)
{
    const Shown *shown = Find(entry.calculator);
    QStringList lines;
    // The heading is the calculator's full title, or its recorded name when unknown, followed by
    // the local time the entry was recorded.
    lines << QStringLiteral("%1, %2").arg(shown ? shown->title : entry.calculator,
                                          LocalTime(entry.instant.toMSecsSinceEpoch()));
    lines << QStringLiteral("Inputs:");
    // SkipEmptyParts keeps an entry without inputs from getting a blank indented line.
    for (const QString &line : InputsTip(entry).split(u'\n', Qt::SkipEmptyParts))
        lines << QStringLiteral("    ") + line;
    // With a value, both the text as the calculator showed it and the full decimal are given;
    // without one, the outcome and its message are given instead.
    if (entry.resultValue)
        lines << QStringLiteral("Result: %1, in full %2")
                     .arg(WithUnit(entry.resultText.trimmed(), entry.unit),
                          WithUnit(journal::ExtendedDecimal(*entry.resultValue), entry.unit));
    else
        lines << QStringLiteral("No result (%1): %2").arg(entry.outcome, OneLine(entry.message));
    if (entry.chlorideNotices > 0)
        lines << QStringLiteral("Chloride cut %1 times, leaving %2 ppb")
                     .arg(entry.chlorideNotices)
                     .arg(entry.chlorideLeftPpb ? journal::ExtendedDecimal(*entry.chlorideLeftPpb)
                                                : QStringLiteral("?"));
    if (!entry.stop.isEmpty())
        lines << QStringLiteral("Solver: %1 after %2 steps").arg(entry.stop).arg(entry.steps);
    // The judgement is described only when norms with at least one point are given.
    if (norms && !norms->points.isEmpty())
        AddJudgement(lines, entry, *norms);
    lines << QStringLiteral("Recorded by %1 on %2 with program version %3")
                 .arg(entry.user.isEmpty() ? QStringLiteral("?") : entry.user,
                      entry.host.isEmpty() ? QStringLiteral("?") : entry.host,
                      entry.programVersion);
    lines << QStringLiteral("Entry %1").arg(entry.uid);
    if (!entry.note.isEmpty())
        lines << QStringLiteral("Note:") << entry.note;
    return lines.join(u'\n');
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
    case journal::ViewPoint:
        return QStringLiteral("Point");
    case journal::ViewLevel:
        return QStringLiteral("Level");
    case journal::ViewSignatures:
        return QStringLiteral("Signed");
    default:
        return {};
    }
}

QString LocalTime(qint64 instant)
{
    return QDateTime::fromMSecsSinceEpoch(instant).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Gives an invalid QVariant when the column has nothing of its own for `role`, and callers then
// fall back to the raw value. `field` reads a column of the same row, kEntryColumn included.
QVariant ShownValue(const std::function<QVariant(int column)> &field, int column, int role)
{
    switch (column) {
    case journal::ViewTime:
        // The time column ignores its own value and shows ViewInstant, in milliseconds since the
        // epoch, as local time for display and tooltip alike.
        return LocalTime(field(journal::ViewInstant).toLongLong());
    case journal::ViewCalculator: {
        const QString calculator = field(journal::ViewCalculator).toString();
        const Shown *shown = Find(calculator);
        if (role == Qt::ToolTipRole)
            return shown ? shown->title : calculator;
        return ShortTitle(calculator);
    }
    case journal::ViewOutcome:
        if (role == Qt::ToolTipRole)
            return field(journal::ViewMessage);
        break;
    case journal::ViewResult:
        // Why there is none, where the result would be.
        if (field(journal::ViewResult).isNull())
            return OneLine(field(journal::ViewMessage).toString());
        if (role == Qt::ToolTipRole)
            if (const journal::Entry *entry = EntryOf(field(journal::kEntryColumn));
                entry && entry->resultValue)
                return WithUnit(journal::ExtendedDecimal(*entry->resultValue), entry->unit);
        break;
    case journal::ViewInputs:
        // With the recorded entry loaded, inputs are named and given units; without it, the stored
        // text is flattened for display and the tooltip falls back to that text.
        if (const journal::Entry *entry = EntryOf(field(journal::kEntryColumn)))
            return role == Qt::ToolTipRole ? InputsTip(*entry) : InputsText(*entry);
        if (role == Qt::DisplayRole)
            return OneLine(field(column).toString());
        break;
    case journal::ViewNote: {
        // Amended is stored as 1. Display flattens the note, and the tooltip gives the full note
        // marked as amended only when it is; otherwise the caller's fallback gives the raw text.
        const bool amended = field(journal::ViewAmended).toInt() == 1;
        if (role == Qt::DisplayRole)
            return AmendedNote(OneLine(field(column).toString()), amended);
        if (amended)
            return AmendedNote(field(column).toString(), true);
        break;
    }
    case journal::ViewSignatures:
        if (role == Qt::ToolTipRole)
            return field(column).toString().replace(QStringLiteral(" | "), QStringLiteral("\n"));
        break;
    case journal::ViewLevel: {
        const QVariant level = field(column);
        // A null level is an unjudged row and shows nothing.
        return level.isNull() ? QString() : journal::LevelText(level.toInt());
    }
    }
    return {};
}

int RowLevel(const QVariantList &row)
{
    const QVariant level = row.value(journal::ViewLevel);
    // A null level counts as kNotJudged, as in ShownValue.
    return level.isNull() ? journal::kNotJudged : level.toInt();
}

QPixmap LevelMark(int level, int size)
{
    // Amber, orange, red: the escalation a plant's alarm panels use, each dark enough for its
    // white number.
    static const QColor colours[] = {QColor(0xa8, 0x78, 0x00), QColor(0xc8, 0x4b, 0x00),
                                     QColor(0xb4, 0x10, 0x10)};
    // Only levels 1 to kHighestLevel get a mark, each in colours[level - 1]; a size below 1 gives
    // an empty pixmap.
    if (level < 1 || level > journal::kHighestLevel || size < 1)
        return {};
    QPixmap mark(size, size);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours[level - 1]);
    // Corners round at a fifth of the side and the bold digit takes three quarters of it: a
    // 16-pixel mark gets 3.2-pixel corners and a 12-pixel digit. The max keeps the font at least 1
    // pixel.
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(1, size * 3 / 4));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::number(level));
    return mark;
}

QStringList ShownFields(const QVariantList &row, const QList<int> &columns)
{
    // row.value gives an invalid QVariant for a column past the row's end, so a row without
    // kEntryColumn reads as having no entry.
    const auto field = [&row](int column) { return row.value(column); };
    QStringList fields;
    for (const int column : columns) {
        const QVariant shown = ShownValue(field, column, Qt::DisplayRole);
        // Where ShownValue has nothing, the raw value's text is used.
        fields << (shown.isValid() ? shown : field(column)).toString();
    }
    return fields;
}

QStringList ShownFields(const QVariantList &row)
{
    // The columns are taken in kShownColumns order.
    return ShownFields(row, QList<int>(std::begin(kShownColumns), std::end(kShownColumns)));
}

void ListingProxy::SetNorms(const journal::Norms &norms)
{
    norms_ = norms;
    // Every cell is reported changed so that marks and point tooltips follow the new norms; an
    // empty model is skipped, as index(-1, …) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

QVariant ListingProxy::data(const QModelIndex &index, int role) const
{
    // Marks and level tooltips need norms with points; without them the level and time cells show
    // as any other column.
    if (!norms_.points.isEmpty() &&
        (index.column() == journal::ViewTime || index.column() == journal::ViewLevel)) {
        // For both the time cell and the level cell, the level is read from the row's Level column
        // in the source.
        const QVariant level =
            QIdentityProxyModel::data(index.siblingAtColumn(journal::ViewLevel), Qt::DisplayRole);
        const int judged = level.isNull() ? journal::kNotJudged : level.toInt();
        // The row's mark before its time: the operator sees excursions while scrolling.
        if (role == Qt::DecorationRole && judged > journal::kNormal) {
            static QHash<int, QPixmap> marks;
            // The mark is sized to 85% of the default font's height, and the level and size share
            // one key: a height of 20 gives size 17 and, for level 2, key 2017. The cache is
            // static, shared by every proxy, and holds one pixmap per key.
            const int size = QFontMetrics(QFont()).height() * 17 / 20;
            const int key = judged * 1000 + size;
            if (!marks.contains(key))
                marks.insert(key, LevelMark(judged, size));
            return marks.value(key);
        }
        if (role == Qt::ToolTipRole && index.column() == journal::ViewTime &&
            judged > journal::kNormal)
            return QStringLiteral("%1 at %2")
                .arg(journal::LevelText(judged),
                     QIdentityProxyModel::data(index.siblingAtColumn(journal::ViewPoint),
                                               Qt::DisplayRole)
                         .toString());
    }
    // The point tooltip applies even without norms, when PointText shows just the code; an empty
    // code gets no tooltip.
    if (role == Qt::ToolTipRole && index.column() == journal::ViewPoint) {
        const QString code = QIdentityProxyModel::data(index, Qt::DisplayRole).toString();
        return code.isEmpty() ? QVariant() : QVariant(PointText(norms_, code));
    }
    // Other roles, decoration included, pass through unchanged.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QIdentityProxyModel::data(index, role);
    const auto field = [&](int column) {
        // The entry lives in a role of the source, not a column, so asking for it on this cell
        // gives the row's ListedEntry.
        if (column == journal::kEntryColumn)
            return QIdentityProxyModel::data(index, journal::kEntryRole);
        return QIdentityProxyModel::data(index.siblingAtColumn(column), Qt::DisplayRole);
    };
    const QVariant shown = ShownValue(field, index.column(), role);
    if (shown.isValid())
        return shown;
    // A tooltip with nothing of its own shows the cell's display text.
    return QIdentityProxyModel::data(index, role == Qt::ToolTipRole ? Qt::DisplayRole : role);
}

QVariant ListingProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Horizontal headings come from Title; vertical ones and other roles come from the base.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return Title(section);
    return QIdentityProxyModel::headerData(section, orientation, role);
}
