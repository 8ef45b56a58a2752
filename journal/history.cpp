/*
 * Maps history kinds and signature meanings to the names the audit table stores, and formats an
 * entry's history for export. The lookups scan small constant tables in either direction; the text
 * helpers read a Change list in the order given.
 */
#include "journal/history.h"

#include <QStringList>
#include <QTimeZone>
#include <array>
#include <utility>

namespace journal {

namespace {

constexpr std::array<std::pair<ChangeKind, const char *>, 5> kKinds{{
    {ChangeKind::Note, "note"},
    {ChangeKind::Signature, "signature"},
    {ChangeKind::PointAdded, "point-added"},
    {ChangeKind::PointRetired, "point-retired"},
    {ChangeKind::Limits, "limits"},
}};

constexpr std::array<std::pair<Meaning, const char *>, 2> kMeanings{{
    {Meaning::Reviewed, "reviewed"},
    {Meaning::Approved, "approved"},
}};

} // namespace

// A value missing from kKinds ends the program through qFatal.
QString ChangeKindName(ChangeKind kind)
{
    for (const auto &[k, name] : kKinds)
        if (k == kind)
            return QString::fromLatin1(name);
    qFatal("unknown change kind %d", int(kind));
}

// Matching is exact and case-sensitive; an unknown name gives nullopt for the caller to reject.
std::optional<ChangeKind> ChangeKindFromName(const QString &name)
{
    for (const auto &[k, text] : kKinds)
        if (name == QLatin1StringView(text))
            return k;
    return std::nullopt;
}

QString MeaningName(Meaning meaning)
{
    for (const auto &[m, name] : kMeanings)
        if (m == meaning)
            return QString::fromLatin1(name);
    qFatal("unknown meaning %d", int(meaning));
}

std::optional<Meaning> MeaningFromName(const QString &name)
{
    for (const auto &[m, text] : kMeanings)
        if (name == QLatin1StringView(text))
            return m;
    return std::nullopt;
}

QString AttributedTo(const QString &recordedBy)
{
    return recordedBy.isEmpty() ? QString::fromLatin1(kBeforeAttribution) : recordedBy;
}

// An invalid instant gives empty text.
QString UtcText(const QDateTime &instant)
{
    if (!instant.isValid())
        return {};
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString SignaturesText(const QList<Change> &history)
{
    QStringList signatures;
    for (const Change &change : history) {
        if (change.kind != ChangeKind::Signature)
            continue;
        // receivedAt, the journal's own time, is preferred; a row recorded before attribution
        // falls back to the program's instant.
        signatures << QStringLiteral("%1 by %2 at %3")
                          .arg(change.newValue, AttributedTo(change.recordedBy),
                               UtcText(change.receivedAt.isValid() ? change.receivedAt
                                                                   : change.instant));
    }
    return signatures.join(QStringLiteral(" | "));
}

// Only a note after a signature counts, given history in writing order: Note then Signature gives
// false, Signature then Note gives true.
bool AmendedAfterSignature(const QList<Change> &history)
{
    bool signed_ = false;
    for (const Change &change : history) {
        if (change.kind == ChangeKind::Signature)
            signed_ = true;
        else if (change.kind == ChangeKind::Note && signed_)
            return true;
    }
    return false;
}

} // namespace journal
