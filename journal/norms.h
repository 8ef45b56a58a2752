#pragma once

#include "core/extended.h"
#include "journal/entry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <span>

// The plant's norms: its sampling points and, per point and quantity, limits at escalating action
// levels, versioned. Kept in the journal itself (file or server) so every computer of a
// laboratory shares them; judged here, the same for the windows, the command line and the stores.
namespace journal {

// Levels as cycle-chemistry guidelines count them; what Entry::level and Input::level hold.
inline constexpr int kNotJudged = -1;
inline constexpr int kNormal = 0;
inline constexpr int kHighestLevel = 3;

// "normal", "level 1", "level 2", "level 3"; "" for kNotJudged.
QString LevelText(int level);
// The reverse of LevelText; kNotJudged for "" and for any other text.
int LevelFromText(QStringView text);

// A quantity a plant may set norms for: a calculator's result (named by the calculator) or an
// input field.
struct Quantity
{
    const char *name;    // "conductivity-before", ..., "ph", "ammonia", "sodium", "chloride", "k"
    const char *shown;   // as a message names it: "pH-before", "conductivity-after", "ammonia", "K"
    const char *unit;    // "µS/cm", "pH" or "ppb"
    bool result;         // a calculator's result, not an input
};
// Results first, in the calculators' order, then the inputs in the export's order.
std::span<const Quantity> Quantities();
const Quantity *FindQuantity(QStringView name); // nullptr when unknown

struct SamplingPoint
{
    QString code; // short, unique for ever: "B2D"
    QString name; // "Boiler 2 – drum, clean compartment"
    QDateTime added;
    QString addedBy;
    QDateTime retired; // invalid while the point is in use
    QString retiredBy;
    bool Retired() const { return retired.isValid(); }
};

// Empty when `code` can name a point: 1 to 16 of the letters A-Z a-z, digits, '-', '_' and '.'.
QString CheckPointCode(const QString &code);
// Empty when `name` can name a point: 1 to 100 characters, not only blanks, no line break.
QString CheckPointName(const QString &name);

// The limits of one quantity at one point. The six limits in the CSV's order, each as typed
// ("8.8"), empty where absent.
enum LimitIndex : int
{
    Level1Low,
    Level1High,
    Level2Low,
    Level2High,
    Level3Low,
    Level3High,
    LimitCount
};
// The CSV's headings of the six: "level1_low", ...
const std::array<const char *, LimitCount> &LimitNames();

struct LimitSet
{
    QString point;    // the point's code
    QString quantity; // a Quantity's name
    std::array<QString, LimitCount> limits;
    QString reason; // why it was set as it is
    // No limit at all: in a version, the set that ends the point's limits for the quantity.
    bool Empty() const;
    bool operator==(const LimitSet &) const = default;
};

// Empty when `set` can be kept: a known quantity, a point code CheckPointCode takes, each limit
// empty or a finite decimal number, and the present limits nested
// (level3_low <= level2_low <= level1_low <= level1_high <= level2_high <= level3_high).
// Otherwise one sentence naming the offending limit and its text.
QString CheckLimitSet(const LimitSet &set);

// One change of the limits: the sets it made or ended (an Empty set ends one), who, when, why.
struct LimitsVersion
{
    qint64 version = 0; // 1, 2, ... in the order made
    QDateTime madeAt;   // in force from this instant on
    QString madeBy;
    QString host;
    QList<LimitSet> sets;
};

// A snapshot of a journal's points and every version of its limits.
struct Norms
{
    QList<SamplingPoint> points;   // by code
    QList<LimitsVersion> versions; // oldest first

    const SamplingPoint *FindPoint(QStringView code) const; // nullptr when unknown
    QList<SamplingPoint> ActivePoints() const;              // not retired, by code
    // The newest version made at or before `instant`; 0 when none was.
    qint64 VersionAt(const QDateTime &instant) const;
    qint64 Latest() const; // the newest version; 0 when there is none
    // Every set in force in `version` (not Empty), by point then quantity in Quantities() order.
    QList<LimitSet> SetsIn(qint64 version) const;
    // The set in force in `version` for the point and quantity; nothing when none or Empty.
    std::optional<LimitSet> SetIn(qint64 version, QStringView point, QStringView quantity) const;
    bool operator==(const Norms &) const = default;
};

// A limit read as a number; nothing for an empty or malformed text.
std::optional<core::extended> LimitValue(const QString &text);

// The level `value` meets against `set`: beyond a level-n limit is level n (the highest such),
// a value equal to a limit is within it, within every present limit is normal. A NaN is not
// judged. `crossed` (when given) gets the LimitIndex of the limit that set the level, or -1.
int LevelOf(const LimitSet &set, core::extended value, int *crossed = nullptr);

// The number the result box showed, read back: what is judged, so that the judgement agrees with
// the digits the operator reads; the full value where the text shows no number.
std::optional<core::extended> JudgedResult(const Entry &entry);

// Judges `entry` by the limits in force at its instant for its point: fills its level,
// resultLevel, limitsVersion and each input's level; clears them (kNotJudged, version 0) when it
// has no point or no version is in force.
void Judge(const Norms &norms, Entry &entry);

// One sentence per judged quantity of a judged entry beyond normal, result first:
// "pH-before 8.66375 at B2D is at level 2 (below 8.8)". Empty for a normal or unjudged entry.
QStringList Excursions(const Norms &norms, const Entry &entry);

} // namespace journal
