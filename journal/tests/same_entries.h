#pragma once

// The entries a test records both in a file and on a server, to read them back from each and
// compare: the journal's reader test and the window's listing test.

#include "journal/entry.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "journal/tests/test_support.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTest>
#include <QUuid>
#include <chrono>
#include <memory>

namespace journal_test {

// More than one batch of Each on a server (a thousand), and more than a few pages of a listing.
inline constexpr int kEntries = 2300;
inline const QDateTime kFirst = Utc(2026, 11, 1, 12, 0, 0, 0);

inline QString Note(int n)
{
    if (n % 50 == 0)
        return QStringLiteral("Spike at the drum %1").arg(n);
    if (n % 50 == 25)
        return QStringLiteral("100% sure_%1").arg(n);
    return n % 7 ? QString() : QStringLiteral("routine");
}

// The samples with their awkward values, cycled; every third shares its instant with the one
// before, so ties are broken by id; each with an origin of its own, the same in both journals.
inline QList<journal::Entry> Entries()
{
    const QList<journal::Entry> samples = Samples();
    QList<journal::Entry> entries;
    qint64 instant = kFirst.toMSecsSinceEpoch();
    for (int n = 1; n <= kEntries; ++n) {
        journal::Entry entry = samples[(n - 1) % samples.size()];
        if (n % 3 != 0)
            instant += 1000 * 60 * 37 + n % 1000;
        entry.instant = QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC);
        entry.note = Note(n);
        entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        entry.host = QStringLiteral("lab-%1").arg(n % 3);
        entry.user = QStringLiteral("operator");
        entries << entry;
    }
    return entries;
}

inline journal::Filter Select(const QString &calculator, const QDateTime &from,
                              const QDateTime &to, const QString &note)
{
    journal::Filter filter;
    filter.calculator = calculator;
    filter.from = from;
    filter.to = to;
    filter.noteText = note;
    return filter;
}

// Records Entries() in `file` and on the server at `url`, and opens a Reader on each. Check
// QTest::currentTestFailed() after it.
inline void RecordBoth(const QString &file, const QString &url,
                       std::unique_ptr<journal::Reader> &fromFile,
                       std::unique_ptr<journal::Reader> &fromServer)
{
    const QList<journal::Entry> entries = Entries();
    for (const QString &where : {file, url}) {
        journal::Journal journal(where);
        for (const journal::Entry &entry : entries)
            QVERIFY(journal.Record(entry) > 0);
        QVERIFY(journal.Flush(std::chrono::seconds(120)));
        QCOMPARE(journal.WaitingCount(), 0);
    }
    fromFile = std::make_unique<journal::Reader>(file);
    fromServer = std::make_unique<journal::Reader>(url);
    QVERIFY2(fromFile->Error().isEmpty(), qPrintable(fromFile->Error()));
    QVERIFY2(fromServer->Error().isEmpty(), qPrintable(fromServer->Error()));
    QVERIFY(fromServer->IsServer());
    QCOMPARE(fromServer->Count(), qint64(kEntries));
}

} // namespace journal_test
