/*
 * Edits a journal's norms inside store transactions. Every call goes through Change: it opens the
 * write store from the location text on first use and keeps it, runs the caller's step in
 * Transact, and maps how it went to Done, Refused or Failed, with Error() saying why. Edits check
 * their input before touching the store, then read the norms again inside the transaction, so
 * rules such as unique codes are checked against the journal as it is at the moment of writing.
 */
#include "journal/norms_editor.h"

#include "journal/journal.h"
#include "journal/location.h"
#include "journal/norms_store.h"
#include "journal/stores.h"

#include <QSet>

namespace journal {

namespace {

using detail::Outcome;
using detail::Step;

// Whether `set` changes what is in force: its limits, not its reason, make the judgement.
bool Differs(const Norms &norms, const LimitSet &set)
{
    // Compares against the latest version, not a dated one. With no set now, only a set holding
    // limits changes anything. With a set now, ending it or changing any limit's text is a change;
    // "8.8" against "8.80" counts as one. The reason is ignored.
    const std::optional<LimitSet> now = norms.SetIn(norms.Latest(), set.point, set.quantity);
    if (!now)
        return !set.Empty();
    return set.Empty() || now->limits != set.limits;
}

} // namespace

NormsEditor::NormsEditor(const QString &where) : where_(where) {}

NormsEditor::~NormsEditor() = default;

QString NormsEditor::Error() const
{
    return error_;
}

// Runs `change` on the journal; the editor's Result from how it went.
NormsEditor::Result
NormsEditor::Change(const std::function<Step(QSqlDatabase &db, QSqlError &error)> &change)
{
    error_.clear();
    // The store is made once and reused. A location that fails to parse leaves it unset, so the
    // next call parses again.
    if (!store_) {
        QString why;
        const std::optional<Location> location = ParseLocation(where_, &why);
        if (!location) {
            error_ = why.isEmpty() ? QStringLiteral("%1 names no journal.").arg(where_) : why;
            return Result::Failed;
        }
        store_ = detail::ToWrite(*location, kBusyTimeout);
    }
    QString problem;
    bool refused = false;
    // A Refuse step still comes back as Outcome::Done, so this flag is the only way to tell a
    // refusal from a commit.
    const Outcome outcome = store_->Transact(
        [&](QSqlDatabase &db, QSqlError &error) {
            const Step step = change(db, error);
            refused = step == Step::Refuse;
            return step;
        },
        problem);
    if (outcome != Outcome::Done) {
        error_ = problem;
        return Result::Failed;
    }
    return refused ? Result::Refused : Result::Done;
}

std::optional<Norms> NormsEditor::Read()
{
    Norms norms;
    const Result result = Change([&](QSqlDatabase &db, QSqlError &error) {
        // Refusing after a successful read ends the transaction without writing; Read then treats
        // Refused as success.
        return detail::ReadNorms(db, norms, error) ? Step::Refuse : Step::Fail; // nothing to keep
    });
    if (result == Result::Failed)
        return std::nullopt;
    error_.clear();
    return norms;
}

NormsEditor::Result NormsEditor::AddPoint(const QString &code, const QString &name)
{
    // Checked before the store is opened, so a bad code or name never reaches the journal.
    if (const QString why = CheckPointCode(code); !why.isEmpty()) {
        error_ = why;
        return Result::Refused;
    }
    if (const QString why = CheckPointName(name); !why.isEmpty()) {
        error_ = why;
        return Result::Refused;
    }
    QString refusal;
    const Result result = Change([&](QSqlDatabase &db, QSqlError &error) {
        Norms norms;
        if (!detail::ReadNorms(db, norms, error))
            return Step::Fail;
        // FindPoint searches retired points too, so a retired point's code stays taken.
        if (norms.FindPoint(code)) {
            refusal = QStringLiteral("The sampling point %1 is already defined: a code is used "
                                     "once, even after its point is retired.")
                          .arg(code);
            return Step::Refuse;
        }
        return detail::InsertPoint(db, code, name, detail::Author::Here(), error) ? Step::Commit
                                                                                  : Step::Fail;
    });
    if (result == Result::Refused)
        error_ = refusal;
    return result;
}

NormsEditor::Result NormsEditor::RetirePoint(const QString &code)
{
    QString refusal;
    const Result result = Change([&](QSqlDatabase &db, QSqlError &error) {
        Norms norms;
        if (!detail::ReadNorms(db, norms, error))
            return Step::Fail;
        const SamplingPoint *point = norms.FindPoint(code);
        if (!point || point->Retired()) {
            refusal = point ? QStringLiteral("The sampling point %1 is retired already.").arg(code)
                            : QStringLiteral("There is no sampling point %1.").arg(code);
            return Step::Refuse;
        }
        return detail::RetirePointNow(db, code, detail::Author::Here(), error) ? Step::Commit
                                                                               : Step::Fail;
    });
    if (result == Result::Refused)
        error_ = refusal;
    return result;
}

NormsEditor::Result NormsEditor::SaveLimits(const QList<SamplingPoint> &newPoints,
                                            const QList<LimitSet> &sets, qint64 *version)
{
    // Zeroed first, so the caller sees 0 after a refusal, a failure, or a save that only added
    // points.
    if (version)
        *version = 0;
    const auto refuse = [this](const QString &why) {
        error_ = why;
        return Result::Refused;
    };
    QSet<QString> defined;
    for (const SamplingPoint &point : newPoints) {
        if (QString why = CheckPointCode(point.code); !why.isEmpty())
            return refuse(why);
        if (QString why = CheckPointName(point.name); !why.isEmpty())
            return refuse(why);
        if (defined.contains(point.code))
            return refuse(QStringLiteral("The sampling point %1 is defined twice.").arg(point.code));
        defined.insert(point.code);
    }
    QSet<QString> seen;
    for (const LimitSet &set : sets) {
        if (QString why = CheckLimitSet(set); !why.isEmpty())
            return refuse(why);
        // Point codes cannot hold a line break, so the newline join never makes two different
        // pairs collide.
        const QString key = set.point + u'\n' + set.quantity;
        if (seen.contains(key))
            return refuse(QStringLiteral("The limits of %1 at %2 are given twice.")
                              .arg(set.quantity, set.point));
        seen.insert(key);
    }
    QString refusal;
    qint64 made = 0;
    const Result result = Change([&](QSqlDatabase &db, QSqlError &error) {
        Norms norms;
        if (!detail::ReadNorms(db, norms, error))
            return Step::Fail;
        const detail::Author author = detail::Author::Here();
        bool added = false;
        for (const SamplingPoint &point : newPoints) {
            // Points that already exist are skipped, not refused, and their names are left
            // unchanged.
            if (norms.FindPoint(point.code))
                continue;
            if (!detail::InsertPoint(db, point.code, point.name, author, error))
                return Step::Fail;
            added = true;
        }
        // Reads again so that sets naming points added just now find them.
        if (added && !detail::ReadNorms(db, norms, error))
            return Step::Fail;
        QList<LimitSet> changed;
        for (const LimitSet &set : sets) {
            const SamplingPoint *point = norms.FindPoint(set.point);
            if (!point || point->Retired()) {
                refusal = point ? QStringLiteral("The sampling point %1 is retired: its limits "
                                                 "are kept as they were.")
                                      .arg(set.point)
                                : QStringLiteral("There is no sampling point %1.").arg(set.point);
                return Step::Refuse;
            }
            if (Differs(norms, set))
                changed << set;
        }
        // When nothing changed and nothing was added, the refusal text is empty, and the code
        // below reports Done with version 0: an unchanged save is not an error.
        if (changed.isEmpty())
            return added ? Step::Commit : Step::Refuse; // nothing to refuse: see below
        return detail::InsertVersion(db, changed, author, made, error) ? Step::Commit
                                                                       : Step::Fail;
    });
    if (result == Result::Refused && !refusal.isEmpty()) {
        error_ = refusal;
        return Result::Refused;
    }
    if (result == Result::Failed)
        return result;
    if (version)
        *version = made;
    return Result::Done;
}

} // namespace journal
