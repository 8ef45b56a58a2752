/*
 * Checks what may be stored as a plant's norms and judges journal entries against them. A fixed
 * table of quantities gives each name, its message name, unit and sort order. LimitValue reads a
 * limit's text into a number, and CheckLimitSet, LevelOf and JudgedResult all use it, so checking
 * and judging read a text the same way. Norms works out which limits are in force: VersionAt picks
 * the version for an instant, and SetIn picks the newest set at or below that version. Judge
 * combines the result's and the inputs' levels into the entry's level, and Excursions reuses the
 * entry's stored limitsVersion to word each breach.
 */
#include "journal/norms.h"

#include "core/fpu_fault.h"
#include "core/number_text.h"
#include "core/shortest_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace journal {

namespace {

// clang-format off
constexpr Quantity kQuantities[] = {
    {"conductivity-before", "conductivity-before", "µS/cm", true},
    {"conductivity-after",  "conductivity-after",  "µS/cm", true},
    {"ph-before",           "pH-before",           "pH",    true},
    {"ph-after",            "pH-after",            "pH",    true},
    {"ph",                  "pH",                  "pH",    false},
    {"ammonia",             "ammonia",             "ppb",   false},
    {"sodium",              "sodium",              "ppb",   false},
    {"chloride",            "chloride",            "ppb",   false},
    {"k",                   "K",                   "µS/cm", false},
};
// clang-format on

constexpr std::array<const char *, LimitCount> kLimitNames = {
    "level1_low", "level1_high", "level2_low", "level2_high", "level3_low", "level3_high"};

// Position in kQuantities, the sort key SetsIn uses; an unknown name gets the table's size, so it
// sorts after every known one: "ph" gives 4, "xyz" gives 9.
int QuantityOrder(QStringView name)
{
    const Quantity *quantity = FindQuantity(name);
    return quantity ? int(quantity - kQuantities) : int(std::size(kQuantities));
}

// LimitIndex alternates low and high, so the even indices (Level1Low 0, Level2Low 2, Level3Low 4)
// are the lows.
bool Low(int index)
{
    return index % 2 == 0;
}

// Each low/high pair shares a level: indices 0 and 1 give level 1, 2 and 3 give 2, 4 and 5 give 3.
int LevelOfLimit(int index)
{
    return index / 2 + 1;
}

QString Shown(core::extended value)
{
    return QString::fromStdString(core::ShortestDecimal(value));
}

} // namespace

// Anything outside kNormal..kHighestLevel, kNotJudged included, gives an empty string, and no
// level in LevelFromText's loop matches "", so the two stay inverse.
QString LevelText(int level)
{
    if (level == kNormal)
        return QStringLiteral("normal");
    if (level > kNormal && level <= kHighestLevel)
        return QStringLiteral("level %1").arg(level);
    return {};
}

// The match is exact and case-sensitive: "Level 1" or " normal" gives kNotJudged.
int LevelFromText(QStringView text)
{
    for (int level = kNormal; level <= kHighestLevel; ++level) {
        if (text == LevelText(level))
            return level;
    }
    return kNotJudged;
}

std::span<const Quantity> Quantities()
{
    return kQuantities;
}

// The returned pointer points into the static table, so it stays valid for the program's whole
// run.
const Quantity *FindQuantity(QStringView name)
{
    for (const Quantity &quantity : kQuantities) {
        if (name == QLatin1StringView(quantity.name))
            return &quantity;
    }
    return nullptr;
}

QString CheckPointCode(const QString &code)
{
    // The pattern is anchored, so the whole code must match; an empty code fails the {1,16}.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9._-]{1,16}$"));
    if (valid.match(code).hasMatch())
        return {};
    return QStringLiteral("The point code \"%1\" is not 1 to 16 letters, digits, '-', '_' or '.'.")
        .arg(code);
}

QString CheckPointName(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("A sampling point needs a name.");
    // The length counts the untrimmed name, so surrounding blanks count toward the 100; the
    // message quotes only the first 20 characters.
    if (name.size() > 100)
        return QStringLiteral("The point name \"%1...\" is longer than 100 characters.")
            .arg(name.left(20));
    if (name.contains(u'\n') || name.contains(u'\r'))
        return QStringLiteral("The point name \"%1\" holds a line break.").arg(name);
    return {};
}

const std::array<const char *, LimitCount> &LimitNames()
{
    return kLimitNames;
}

bool LimitSet::Empty() const
{
    return std::all_of(limits.begin(), limits.end(),
                       [](const QString &limit) { return limit.isEmpty(); });
}

// Texts longer than 64 characters are refused before any parsing.
std::optional<core::extended> LimitValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 64)
        return std::nullopt;
    const QByteArray bytes = trimmed.toLatin1();
    // The Latin-1 and UTF-8 bytes are equal only when every character is ASCII, so only plain
    // ASCII text reaches ReadNumber.
    if (bytes != trimmed.toUtf8())
        return std::nullopt;
    core::ReadResult read;
    try {
        read = core::ReadNumber(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const core::FloatingPointFault &) {
        return std::nullopt; // beyond the extended range: no limit a plant sets
    }
    // A read that reports an error position, or yields an infinity or NaN, is not a limit.
    if (read.errorPosition != 0 || !std::isfinite(read.value))
        return std::nullopt;
    return read.value;
}

QString CheckLimitSet(const LimitSet &set)
{
    // The refusal lists every known name in table order, built by the lambda that is called in
    // place.
    if (!FindQuantity(set.quantity))
        return QStringLiteral("\"%1\" is not a quantity with limits; the quantities are %2.")
            .arg(set.quantity, [] {
                QStringList names;
                for (const Quantity &quantity : kQuantities)
                    names << QString::fromLatin1(quantity.name);
                return names.join(QStringLiteral(", "));
            }());
    if (QString problem = CheckPointCode(set.point); !problem.isEmpty())
        return problem;
    // Blank limits stay unset here and are skipped by the nesting check as well.
    std::array<std::optional<core::extended>, LimitCount> values;
    for (int i = 0; i < LimitCount; ++i) {
        if (set.limits[i].trimmed().isEmpty())
            continue;
        values[i] = LimitValue(set.limits[i]);
        if (!values[i])
            return QStringLiteral("%1 \"%2\" is not a number.")
                .arg(QLatin1StringView(kLimitNames[i]), set.limits[i]);
    }
    // The nesting order, lowest first.
    constexpr int kOrder[] = {Level3Low, Level2Low, Level1Low, Level1High, Level2High, Level3High};
    // Each present limit is compared with the last present one, so gaps are bridged. With
    // level3_low "9.2", level2_low empty and level1_low "8.8", the check finds 8.8 < 9.2 and names
    // level1_low below level3_low. Equal limits pass, because only < refuses.
    int previous = -1;
    for (int index : kOrder) {
        if (!values[index])
            continue;
        if (previous >= 0 && *values[index] < *values[previous])
            return QStringLiteral("%1 %2 is below %3 %4: the limits must nest (level3_low <= "
                                  "level2_low <= level1_low <= level1_high <= level2_high <= "
                                  "level3_high).")
                .arg(QLatin1StringView(kLimitNames[index]), set.limits[index].trimmed(),
                     QLatin1StringView(kLimitNames[previous]), set.limits[previous].trimmed());
        previous = index;
    }
    return {};
}

const SamplingPoint *Norms::FindPoint(QStringView code) const
{
    for (const SamplingPoint &point : points) {
        if (point.code == code)
            return &point;
    }
    return nullptr;
}

QList<SamplingPoint> Norms::ActivePoints() const
{
    QList<SamplingPoint> active;
    for (const SamplingPoint &point : points) {
        if (!point.Retired())
            active << point;
    }
    return active;
}

// Takes the largest version number made at or before the instant and does not rely on list order:
// versions 1 at 9:00 and 2 at 12:00 give 1 for 10:00, and 0 for 8:00.
qint64 Norms::VersionAt(const QDateTime &instant) const
{
    qint64 found = 0;
    for (const LimitsVersion &version : versions) {
        if (version.madeAt <= instant)
            found = std::max(found, version.version);
    }
    return found;
}

qint64 Norms::Latest() const
{
    qint64 latest = 0;
    for (const LimitsVersion &version : versions)
        latest = std::max(latest, version.version);
    return latest;
}

// Each version up to `version` that is not older than the best so far may replace the match, so
// the highest version naming the point and quantity wins. If that winning set is Empty, it ended
// the limits, and the result is nothing.
std::optional<LimitSet> Norms::SetIn(qint64 version, QStringView point,
                                     QStringView quantity) const
{
    const LimitSet *found = nullptr;
    qint64 foundVersion = 0;
    for (const LimitsVersion &made : versions) {
        if (made.version > version || made.version < foundVersion)
            continue;
        for (const LimitSet &set : made.sets) {
            if (set.point == point && set.quantity == quantity) {
                found = &set;
                foundVersion = made.version;
            }
        }
    }
    if (!found || found->Empty())
        return std::nullopt;
    return *found;
}

// Gathers the distinct point/quantity pairs from every version up to `version`, then resolves each
// through SetIn, so ended sets drop out. The sets are sorted by point code, then by quantity
// order.
QList<LimitSet> Norms::SetsIn(qint64 version) const
{
    QList<std::pair<QString, QString>> keys;
    for (const LimitsVersion &made : versions) {
        if (made.version > version)
            continue;
        for (const LimitSet &set : made.sets) {
            if (!keys.contains(std::pair(set.point, set.quantity)))
                keys << std::pair(set.point, set.quantity);
        }
    }
    QList<LimitSet> sets;
    for (const auto &[point, quantity] : keys) {
        if (std::optional<LimitSet> set = SetIn(version, point, quantity))
            sets << *set;
    }
    std::sort(sets.begin(), sets.end(), [](const LimitSet &a, const LimitSet &b) {
        if (a.point != b.point)
            return a.point < b.point;
        return QuantityOrder(a.quantity) < QuantityOrder(b.quantity);
    });
    return sets;
}

// Limits are parsed again from text, and unreadable ones are ignored. The level only rises, and
// crossed keeps the first index that reached it. Example: pH 8.5 with level1_low 9.0, level2_low
// 8.8 and level3_low 8.0 gives level 1 (crossed 0), then level 2 (crossed 2); 8.5 is not below
// 8.0, so the answer is level 2 with crossed 2.
int LevelOf(const LimitSet &set, core::extended value, int *crossed)
{
    if (crossed)
        *crossed = -1;
    // A NaN fails every comparison and would read as normal without this check.
    if (std::isnan(value))
        return kNotJudged;
    int level = kNormal;
    for (int i = 0; i < LimitCount; ++i) {
        const std::optional<core::extended> limit = LimitValue(set.limits[i]);
        if (!limit)
            continue;
        const bool beyond = Low(i) ? value < *limit : value > *limit;
        if (beyond && LevelOfLimit(i) > level) {
            level = LevelOfLimit(i);
            if (crossed)
                *crossed = i;
        }
    }
    return level;
}

// Only an entry whose outcome is "result" and that holds a value is judged. Example: resultValue
// 8.79996 shown as "8.80" is judged as 8.80, so a level2_low of 8.8 is met, not crossed.
std::optional<core::extended> JudgedResult(const Entry &entry)
{
    if (entry.outcome != u"result" || !entry.resultValue)
        return std::nullopt;
    if (std::optional<core::extended> shown = LimitValue(entry.resultText))
        return shown;
    return entry.resultValue;
}

// Clears every level first, so judging again after the norms change never leaves stale levels.
void Judge(const Norms &norms, Entry &entry)
{
    entry.level = kNotJudged;
    entry.resultLevel = kNotJudged;
    entry.limitsVersion = 0;
    for (Input &input : entry.inputs)
        input.level = kNotJudged;
    if (entry.point.isEmpty())
        return;
    const qint64 version = norms.VersionAt(entry.instant);
    if (version == 0)
        return;
    entry.limitsVersion = version;
    // The result is judged under the calculator's name as its quantity, and each input under its
    // field name.
    if (const std::optional<core::extended> result = JudgedResult(entry)) {
        if (std::optional<LimitSet> set = norms.SetIn(version, entry.point, entry.calculator))
            entry.resultLevel = LevelOf(*set, *result);
    }
    entry.level = entry.resultLevel;
    for (Input &input : entry.inputs) {
        if (std::optional<LimitSet> set = norms.SetIn(version, entry.point, input.field))
            input.level = LevelOf(*set, input.value);
        // kNotJudged is -1, so any judged level outranks an unjudged one in this max.
        entry.level = std::max(entry.level, input.level);
    }
}

QStringList Excursions(const Norms &norms, const Entry &entry)
{
    QStringList lines;
    // Uses the version stored by Judge rather than the entry's instant, so each sentence names the
    // limits that actually judged the entry.
    if (entry.limitsVersion == 0)
        return lines;
    const auto tell = [&](const QString &quantity, core::extended value, const QString &text) {
        const std::optional<LimitSet> set =
            norms.SetIn(entry.limitsVersion, entry.point, quantity);
        int crossed = -1;
        const int level = set ? LevelOf(*set, value, &crossed) : kNotJudged;
        if (level <= kNormal || crossed < 0)
            return;
        const Quantity *shown = FindQuantity(quantity);
        const QString unit = QString::fromUtf8(shown->unit);
        // The unit is left out for pH ("pH-before 8.66 at B2D ..."), otherwise it follows after a
        // space; the limit is quoted as typed, trimmed.
        lines << QStringLiteral("%1 %2%3 at %4 is at %5 (%6 %7)")
                     .arg(QString::fromLatin1(shown->shown), text,
                          unit == u"pH" ? QString() : u' ' + unit, entry.point, LevelText(level),
                          Low(crossed) ? QStringLiteral("below") : QStringLiteral("above"),
                          set->limits[crossed].trimmed());
    };
    // The result is shown as the operator's trimmed text when there is one; inputs always use the
    // shortest decimal of their value.
    if (const std::optional<core::extended> result = JudgedResult(entry))
        tell(entry.calculator, *result,
             entry.resultText.isEmpty() ? Shown(*result) : entry.resultText.trimmed());
    for (const Input &input : entry.inputs)
        tell(input.field, input.value, Shown(input.value));
    return lines;
}

} // namespace journal
