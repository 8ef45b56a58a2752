/*
 * Keeps the program's one sampling-point choice and judges Runs against the followed journal's
 * norms. Follow rebinds to a journal, reads back its remembered point and rereads the norms. The
 * journal's NormsChanged and its destruction also cause a reread, and each reread or Choose emits
 * Changed for the windows. JudgeRun turns a copy of an entry into a Verdict, and Tell passes on
 * only verdicts above normal.
 */
#include "calculators/point_choice.h"

#include "journal/journal.h"

#include <QSettings>
#include <QUrl>

namespace calculators {

namespace {

bool InUse(const QList<journal::SamplingPoint> &points, const QString &code)
{
    return std::any_of(points.begin(), points.end(),
                       [&](const journal::SamplingPoint &point) { return point.code == code; });
}

} // namespace

QString Verdict::Text() const
{
    // Levels below kNormal are not judged; a normal level, or one without a found edge, gives the
    // level text alone.
    if (level < journal::kNormal)
        return QStringLiteral("not judged");
    if (level == journal::kNormal || edge.isEmpty())
        return journal::LevelText(level);
    return journal::LevelText(level) + QStringLiteral(" \u2014 ") +
           (byResult ? edge : quantity + u' ' + edge);
}

Verdict JudgeRun(const journal::Norms &norms, journal::Entry entry)
{
    // Judge sets the level on this copy only.
    journal::Judge(norms, entry);
    Verdict verdict;
    verdict.level = entry.level;
    verdict.point = entry.point;
    if (entry.level <= journal::kNormal)
        return verdict;
    verdict.detail = journal::Excursions(norms, entry);
    // The first quantity at the entry's level names it, the result before the inputs, as the
    // sentences come.
    const auto consider = [&](const QString &quantity, core::extended value, bool result) {
        if (!verdict.quantity.isEmpty())
            return;
        const std::optional<journal::LimitSet> set =
            norms.SetIn(entry.limitsVersion, entry.point, quantity);
        int crossed = -1;
        // A quantity is skipped when the point has no limits for it, when its own level is not the
        // entry's, or when LevelOf names no crossed limit.
        if (!set || journal::LevelOf(*set, value, &crossed) != entry.level || crossed < 0)
            return;
        // Limit indices alternate between low and high, so an index with Level1Low's parity reads
        // below and any other reads above.
        const bool low = crossed % 2 == journal::Level1Low % 2;
        verdict.quantity = QString::fromLatin1(journal::FindQuantity(quantity)->shown);
        verdict.edge = (low ? QStringLiteral("below ") : QStringLiteral("above ")) +
                       set->limits[std::size_t(crossed)].trimmed();
        verdict.byResult = result;
    };
    if (const std::optional<core::extended> result = journal::JudgedResult(entry))
        consider(entry.calculator, *result, true);
    for (const journal::Input &input : std::as_const(entry.inputs))
        consider(input.field, input.value, false);
    return verdict;
}

PointChoice &PointChoice::Instance()
{
    static PointChoice *choice = new PointChoice; // lives as long as the program's windows
    return *choice;
}

void PointChoice::Follow(journal::Journal *journal)
{
    // Drops the previous journal's connections, so a journal no longer followed cannot trigger a
    // reread.
    if (journal_)
        disconnect(journal_, nullptr, this, nullptr);
    journal_ = journal;
    remembered_.clear();
    if (journal) {
        connect(journal, &journal::Journal::NormsChanged, this, &PointChoice::Reread);
        connect(journal, &QObject::destroyed, this, &PointChoice::Reread);
        if (const QString key = Key(); !key.isEmpty())
            remembered_ = QSettings(QStringLiteral("kestrow"), QStringLiteral("drumwater"))
                              .value(key)
                              .toString();
    }
    Reread();
}

void PointChoice::Reread()
{
    std::shared_ptr<const journal::Norms> norms;
    if (journal_)
        norms = journal_->CurrentNorms();
    // norms_ is never null: with no journal or no norms it gets empty ones, so Points and Norms
    // need no check.
    norms_ = norms ? norms : std::make_shared<journal::Norms>();
    emit Changed();
}

std::shared_ptr<const journal::Norms> PointChoice::Norms() const
{
    return norms_;
}

QList<journal::SamplingPoint> PointChoice::Points() const
{
    return norms_->ActivePoints();
}

QString PointChoice::Current() const
{
    // remembered_ is kept while it is out of use, so it becomes current again once the journal
    // lists it.
    return InUse(Points(), remembered_) ? remembered_ : QString();
}

void PointChoice::Choose(const QString &code)
{
    // Choosing none removes the stored setting, so a later Follow of the same journal reads back
    // nothing.
    remembered_ = InUse(Points(), code) ? code : QString();
    if (const QString key = Key(); !key.isEmpty()) {
        QSettings settings(QStringLiteral("kestrow"), QStringLiteral("drumwater"));
        if (remembered_.isEmpty())
            settings.remove(key); // none, as for a journal never chosen at
        else
            settings.setValue(key, remembered_);
    }
    emit Changed();
}

void PointChoice::Tell(const Verdict &verdict)
{
    if (verdict.level > journal::kNormal)
        emit Excursion(verdict);
}

QString PointChoice::Key() const
{
    // A path or a URL holds '/', which QSettings reads as groups.
    const QString where = journal_ ? journal_->Where() : QString();
    // Percent-encoding turns every '/' into %2F, so the location makes one flat key; an empty
    // location gives no key, and nothing is stored or read.
    return where.isEmpty() ? QString()
                           : QStringLiteral("SamplingPoint/") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(where));
}

} // namespace calculators
