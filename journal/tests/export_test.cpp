// The journal's CSV export: what Reader::Each streams, the rows read back by a parser of the
// test's own, the filter, the local time with its offset, and exports that stop half way.

#include "journal/audit.h"
#include "journal/export.h"
#include "journal/extended_bytes.h"
#include "journal/journal.h"
#include "journal/reader.h"
#include "journal/tests/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

// Used with chown, setegid and seteuid in unwritable when the tests run as root.
constexpr uid_t kNobody = 65534; // nobody, and nogroup as a group

// Central European time with its summer time: what the tests' local times are written in.
const char *const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Without tzset: the export must read the zone as it is when it starts.
void SetZone(const char *tz)
{
    qputenv("TZ", tz);
}

// The samples, and one more whose texts need every kind of quoting.
QList<Entry> Awkward()
{
    // Copies of Samples()[1] and [2] are appended, making them the seventh and eighth entries that
    // the filter tables number 6 and 7.
    QList<Entry> entries = Samples();
    Entry quoting = entries[1];
    quoting.instant = Utc(2026, 12, 19, 12, 0, 0, 5);
    // Holds a comma, quotes and CRLF, so the caption must be quoted, and its export form is
    // checked through OneLine.
    quoting.inputs[0].caption = QStringLiteral("pH, \"as typed\"\r\n= 7,5");
    // Mixes CRLF, a lone CR and a lone LF in one field, each of which must survive quoting.
    quoting.message = QStringLiteral("Range, \"error\"\r\nsecond line\rthird\nfourth");
    quoting.note = QStringLiteral(" leading and trailing blanks ");
    entries.append(quoting);
    Entry plain = entries[2];
    plain.instant = Utc(2026, 12, 19, 12, 0, 1, 0);
    // The % and _ give the filter tests literal LIKE wildcard characters to look for.
    plain.note = QStringLiteral("NOTE with 100% and a_b\ra lone CR");
    entries.append(plain);
    // Who recorded each: fixed, so the export's origin columns can be compared.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Worked example: i = 0 yields "00000000-0000-4000-8000-000000000001", with i + 1
        // zero-padded to 12 digits.
        entries[i].uid =
            QStringLiteral("00000000-0000-4000-8000-%1").arg(i + 1, 12, 10, QChar('0'));
        // Even-numbered entries get a host holding a comma and quotes, so the origin columns are
        // quoted too.
        entries[i].host = i % 2 ? QStringLiteral("lab-pc") : QStringLiteral("lab, \"east\"");
        entries[i].user = QStringLiteral("anna");
    }
    return entries;
}

// RFC 4180, strictly: CRLF after every record, a quote only around a whole field, "" inside one.
// Nothing when the text breaks a rule; `why` then says where.
std::optional<QList<QStringList>> ParseCsv(const QString &text, QString &why)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i] == u'"') {
            // Inside quotes, CR, LF and commas are plain text. Only a quote that is not doubled
            // ends the field.
            for (++i;; ++i) {
                if (i >= n) {
                    why = QStringLiteral("a quoted field is not closed");
                    return std::nullopt;
                }
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        ++i;
                        continue;
                    }
                    // Skips the closing quote. The character after it must then be a comma or
                    // CRLF, which the check below enforces.
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            // An unquoted field ends at a comma, CR or LF. A lone CR or LF then fails the
            // separator check, because only CRLF ends a record.
            while (i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
                if (text[i] == u'"') {
                    why = QStringLiteral("a quote inside an unquoted field at %1").arg(i);
                    return std::nullopt;
                }
                field += text[i++];
            }
        }
        row << field;
        field.clear();
        // Worked example for "a,b\r\n": "a" ends at the comma, "b" ends at CRLF, and the row [a,
        // b] is stored.
        if (i < n && text[i] == u',') {
            ++i;
        } else if (text.mid(i, 2) == u"\r\n") {
            rows << row;
            row.clear();
            i += 2;
        } else {
            why = QStringLiteral("a field is followed by neither a comma nor CRLF at %1").arg(i);
            return std::nullopt;
        }
    }
    // Text ending "a," leaves [a] pending and fails here, and empty text fails too.
    if (!row.isEmpty() || text.isEmpty() || !text.endsWith(u"\r\n")) {
        why = QStringLiteral("the last record does not end in CRLF");
        return std::nullopt;
    }
    return rows;
}

// The line an export ends with: the chain's head as its rows were read.
const QRegularExpression kHeadLine(
    QStringLiteral("# chain head (0 sha256 |[1-9][0-9]* sha256 [0-9a-f]{64})\r\n$"));

// The export's rows, each cell under its header's name; fails the test when the file is not
// clean UTF-8 CSV with the header first and the chain's head last.
QList<QMap<QString, QString>> ReadBack(const QByteArray &bytes)
{
    QList<QMap<QString, QString>> records;
    // QVERIFY returns from the function it sits in, so the checks run in a void lambda. On a
    // failure, ReadBack returns the rows gathered so far and the test is marked failed.
    [&] {
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(bytes);
        // The head line is not a CSV record, so it is matched on the decoded text and cut off
        // before parsing.
        const QRegularExpressionMatch head = kHeadLine.match(text);
        QVERIFY2(head.hasMatch(), "the export does not end with the chain's head");
        text.truncate(head.capturedStart());
        QVERIFY(!decoder.hasError());
        QString why;
        const std::optional<QList<QStringList>> rows = ParseCsv(text, why);
        QVERIFY2(rows.has_value(), qPrintable(why));
        QVERIFY(!rows->isEmpty());
        QCOMPARE(rows->first(), CsvColumns());
        for (qsizetype r = 1; r < rows->size(); ++r) {
            // Each row must have exactly as many cells as the header before its cells are mapped
            // by name.
            QCOMPARE(rows->at(r).size(), CsvColumns().size());
            QMap<QString, QString> record;
            for (qsizetype c = 0; c < CsvColumns().size(); ++c)
                record.insert(CsvColumns()[c], rows->at(r)[c]);
            records << record;
        }
    }();
    return records;
}

Filter Select(const QString &calculator, const QDateTime &from, const QDateTime &to)
{
    Filter filter;
    filter.calculator = calculator;
    filter.from = from;
    filter.to = to;
    return filter;
}

Filter WithNote(Filter filter, const QString &text)
{
    filter.noteText = text;
    return filter;
}

// Opens a fresh Reader on the path for every call.
QByteArray Export(const QString &journalPath, const Filter &filter = {})
{
    return ExportBytes(Reader(journalPath), filter);
}

// Empty when `cell` is what strtold reads back as `want`, bit for bit (a NaN: any NaN of its
// sign, the payload is not written).
QString FullValueDifference(const QString &cell, extended want)
{
    const QByteArray text = cell.toLatin1();
    char *end = nullptr;
    const extended got = std::strtold(text.constData(), &end);
    // The whole cell must be consumed, so trailing text or an empty cell counts as not a number.
    // initTestCase sets the C locale so strtold reads ".".
    if (text.isEmpty() || end != text.constData() + text.size())
        return QStringLiteral("\"%1\" is not a number").arg(cell);
    const bool same = std::isnan(want) ? std::isnan(got) && std::signbit(got) == std::signbit(want)
                                       : Bits(got) == Bits(want);
    if (!same)
        return QStringLiteral("\"%1\" reads back as %2 instead of %3")
            .arg(cell, QString::fromLatin1(Bits(got).toHex()),
                 QString::fromLatin1(Bits(want).toHex()));
    // Reading back the right bits is not enough: the text must also be exactly the codec's own
    // spelling.
    if (cell != ExtendedDecimal(want))
        return QStringLiteral("\"%1\" instead of the codec's \"%2\"")
            .arg(cell, ExtendedDecimal(want));
    return {};
}

QString OneLine(QString text)
{
    // Worked example: "pH, \"as typed\"\r\n= 7,5" becomes "pH, \"as typed\" = 7,5". CRLF is
    // replaced first, so it turns into one space rather than two.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(u'\r', u' ')
        .replace(u'\n', u' ');
}

QStringList Listing(const QString &folder)
{
    // Hidden files are listed too, so a leftover temporary file from a failed or cancelled export
    // would change the listing.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

} // namespace

class ExportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachGivesWhatReadGives();
    void eachStopsWhenAsked();
    void header();
    void rowsReadBack();
    void localTime_data();
    void localTime();
    void filters_data();
    void filters();
    void progressCountsEveryRow();
    void cancelLeavesNothing_data();
    void cancelLeavesNothing();
    void unwritable_data();
    void unwritable();
    void unreadableJournal();
    void fullDisk();
    void historyAfterEachEntry();
    void aNoteAmendedAfterASignatureSaysSo();

private:
    // Holds the shared journal for the whole run. ids_ holds its ids in Awkward() order.
    QTemporaryDir dir_;
    QString journal_;
    QList<qint64> ids_;
};

void ExportTest::initTestCase()
{
    // The zone is set before the journal is recorded or exported.
    SetZone(kBerlin);
    // strtold in the test reads "." whatever the environment says.
    std::setlocale(LC_NUMERIC, "C");
    QVERIFY(dir_.isValid());
    journal_ = dir_.filePath(QStringLiteral("journal.sqlite"));
    ids_ = RecordAll(journal_, Awkward());
    // Checks that every Awkward() entry got an id.
    QCOMPARE(ids_.size(), Awkward().size());
}

void ExportTest::eachGivesWhatReadGives()
{
    const Reader reader(journal_);
    QList<qint64> visited;
    // Returning false stops the walk, so a missing or differing entry makes done false.
    const bool done = reader.Each({}, [&](const Entry &entry, qint64 id) {
        visited << id;
        const std::optional<Entry> read = reader.Read(id);
        if (!read)
            return false;
        const QString differences = Differences(entry, *read);
        if (!differences.isEmpty())
            qWarning("entry %lld: %s", id, qPrintable(differences));
        return differences.isEmpty();
    });
    QVERIFY2(done, qPrintable(reader.Error()));
    QCOMPARE(visited, reader.Ids()); // oldest first, ties by id
    QCOMPARE(visited, ids_);
    QCOMPARE(reader.Count(), ids_.size());
}

void ExportTest::eachStopsWhenAsked()
{
    const Reader reader(journal_);
    int visits = 0;
    // The callback returns true on the first visit (1 < 2) and false on the second. Each still
    // returns true, because stopping on request is not an error.
    QVERIFY(reader.Each({}, [&](const Entry &, qint64) { return ++visits < 2; }));
    QCOMPARE(visits, 2);
    QCOMPARE(reader.Error(), QString());
    // The stopped walk leaves no transaction open behind it.
    QVERIFY(reader.Each({}, [](const Entry &, qint64) { return true; }));
}

// Scripts and spreadsheets address the columns by position and name: the order is for keeps.
void ExportTest::header()
{
    const QByteArray header =
        "id,time,time_utc,calculator,ph,ph_caption,ammonia,ammonia_caption,sodium,"
        "sodium_caption,chloride,chloride_caption,k,k_caption,result,result_exact,unit,notices,"
        "chloride_left,stop,steps,outcome,message,note,program_version,uid,host,user,point,"
        "point_name,level,limits_version,recorded_by,received_at,signatures\r\n";
    // A filter that matches nothing still gives the header.
    const QByteArray none = Export(journal_, Select(QStringLiteral("no-such-calculator"), {}, {}));
    QVERIFY(none.startsWith(header));
    // capturedStart 0 means the head line follows the header directly, with no rows between.
    QVERIFY(kHeadLine.match(QString::fromUtf8(none.mid(header.size()))).capturedStart() == 0);
    QVERIFY(Export(journal_).startsWith(header));
}

void ExportTest::rowsReadBack()
{
    const QList<Entry> entries = Awkward();
    const QList<QMap<QString, QString>> rows = ReadBack(Export(journal_));
    QCOMPARE(rows.size(), entries.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QMap<QString, QString> &row = rows[r];
        const Entry &want = entries[r];
        const QString where = QStringLiteral("row %1: ").arg(r + 1);
        const auto same = [&](const QString &column, const QString &text) {
            // A failed check returns only from the lambda, so the loop goes on to compare the
            // remaining columns.
            QVERIFY2(
                row[column] == text,
                qPrintable(where + column +
                           QStringLiteral(": \"%1\" instead of \"%2\"").arg(row[column], text)));
        };
        const auto full = [&](const QString &column, const std::optional<extended> &value) {
            // An absent value must give an empty cell. A present one must round-trip exactly.
            if (!value)
                return same(column, QString());
            const QString difference = FullValueDifference(row[column], *value);
            QVERIFY2(difference.isEmpty(), qPrintable(where + column + u' ' + difference));
        };
        same(QStringLiteral("id"), QString::number(ids_[r]));
        same(QStringLiteral("time_utc"), want.instant.toString(Qt::ISODateWithMs));
        // The local time is parsed back and compared as an instant, and localTime checks its text.
        QCOMPARE(QDateTime::fromString(row[QStringLiteral("time")], Qt::ISODateWithMs),
                 want.instant);
        same(QStringLiteral("calculator"), want.calculator);
        for (const QString &field :
             {QStringLiteral("ph"), QStringLiteral("ammonia"), QStringLiteral("sodium"),
              QStringLiteral("chloride"), QStringLiteral("k")}) {
            // Each of the five input columns is looked up by field name. An entry without that
            // field expects an empty value and an empty caption.
            const auto input = std::find_if(want.inputs.cbegin(), want.inputs.cend(),
                                            [&](const Input &i) { return i.field == field; });
            const bool has = input != want.inputs.cend();
            full(field, has ? std::optional(input->value) : std::nullopt);
            same(field + QStringLiteral("_caption"), has ? OneLine(input->caption) : QString());
        }
        same(QStringLiteral("result"), want.resultText);
        full(QStringLiteral("result_exact"), want.resultValue);
        same(QStringLiteral("unit"), want.unit);
        same(QStringLiteral("notices"), QString::number(want.chlorideNotices));
        full(QStringLiteral("chloride_left"), want.chlorideLeftPpb);
        same(QStringLiteral("stop"), want.stop);
        same(QStringLiteral("steps"), QString::number(want.steps));
        same(QStringLiteral("outcome"), want.outcome);
        same(QStringLiteral("message"), want.message);
        same(QStringLiteral("note"), want.note);
        same(QStringLiteral("program_version"), want.programVersion);
        same(QStringLiteral("uid"), want.uid);
        same(QStringLiteral("host"), want.host);
        same(QStringLiteral("user"), want.user);
    }
}

void ExportTest::localTime_data()
{
    QTest::addColumn<QByteArray>("zone"); // a POSIX TZ rule, so no time zone database is needed
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("time");

    // Worked example, winter: 08:30 UTC plus one hour is 09:30+01:00.
    QTest::newRow("UTC") << QByteArray("UTC0") << Utc(2026, 12, 16, 8, 30, 0, 123)
                         << "2026-12-16T08:30:00.123+00:00";
    QTest::newRow("winter") << QByteArray(kBerlin) << Utc(2026, 12, 16, 8, 30, 0, 123)
                            << "2026-12-16T09:30:00.123+01:00";
    QTest::newRow("summer") << QByteArray(kBerlin) << Utc(2026, 7, 1, 12, 0, 0, 0)
                            << "2026-07-01T14:00:00.000+02:00";
    // Summer time starts at 01:00 UTC on the last Sunday of March. One millisecond before that it
    // is still 01:59:59.999+01:00, and at that moment it is 03:00+02:00.
    QTest::newRow("last moment of winter time")
        << QByteArray(kBerlin) << Utc(2026, 3, 29, 0, 59, 59, 999)
        << "2026-03-29T01:59:59.999+01:00";
    QTest::newRow("first moment of summer time")
        << QByteArray(kBerlin) << Utc(2026, 3, 29, 1, 0, 0, 0) << "2026-03-29T03:00:00.000+02:00";
    // Summer time ends at 01:00 UTC, so 01:30 UTC is the second 02:30, with offset +01:00.
    QTest::newRow("the hour that comes twice, second time")
        << QByteArray(kBerlin) << Utc(2026, 10, 25, 1, 30, 0, 0) << "2026-10-25T02:30:00.000+01:00";
    // In POSIX rules the sign is reversed: "-5:30" means 5:30 east. 23:45 UTC becomes 05:15 the
    // next day.
    QTest::newRow("half an hour east, next day")
        << QByteArray("<+0530>-5:30") << Utc(2026, 12, 16, 23, 45, 0, 1)
        << "2026-12-17T05:15:00.001+05:30";
    QTest::newRow("before 1970") << QByteArray("UTC0") << Utc(1969, 12, 31, 23, 59, 59, 500)
                                 << "1969-12-31T23:59:59.500+00:00";
    // "3:30" is 3:30 west: 02:00 UTC on January 1 is 22:30 on December 31 of the year before.
    QTest::newRow("west of UTC, last year")
        << QByteArray("<-0330>3:30") << Utc(2026, 1, 1, 2, 0, 0, 0)
        << "2025-12-31T22:30:00.000-03:30";
}

void ExportTest::localTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, instant);
    QFETCH(QString, time);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    Entry entry = Samples()[2];
    entry.instant = instant;
    QCOMPARE(RecordAll(path, {entry}).size(), 1);
    // The zone is changed only around the export and then restored, so later tests still see
    // Berlin time.
    SetZone(zone.constData());
    const QList<QMap<QString, QString>> rows = ReadBack(Export(path));
    SetZone(kBerlin);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][QStringLiteral("time")], time);
    QCOMPARE(rows[0][QStringLiteral("time_utc")], instant.toString(Qt::ISODateWithMs));
}

void ExportTest::filters_data()
{
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<QList<int>>("entries"); // of Awkward()

    const QString any;
    const QDateTime open;
    const QDateTime day17 = Utc(2026, 12, 17, 0, 0, 0, 0);
    const QDateTime day18 = Utc(2026, 12, 18, 0, 0, 0, 0);
    const QString phBefore = QStringLiteral("ph-before");
    QTest::newRow("all") << Filter{} << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("one calculator") << Select(phBefore, open, open) << QList<int>{2, 5, 7};
    // From is inclusive and to is exclusive, so day17 to day18 selects entry 3 alone.
    QTest::newRow("from a day, inclusive") << Select(any, day18, open) << QList<int>{4, 5, 6, 7};
    QTest::newRow("before a day, exclusive") << Select(any, open, day18) << QList<int>{0, 1, 2, 3};
    QTest::newRow("a day") << Select(any, day17, day18) << QList<int>{3};
    QTest::newRow("calculator and range") << Select(phBefore, day17, open) << QList<int>{5, 7};
    // A calculator holding a quote and OR matches nothing, which shows the filter binds the text
    // rather than pasting it into SQL.
    QTest::newRow("calculator quoted as SQL")
        << Select(QStringLiteral("ph-after' OR '1'='1"), open, open) << QList<int>{};
    QTest::newRow("note, any case") << WithNote({}, QStringLiteral("fInE")) << QList<int>{0};
    QTest::newRow("note, % taken literally")
        << WithNote({}, QStringLiteral("100%")) << QList<int>{7};
    // No note holds "d_a" literally, so any match would mean _ had been read as a wildcard.
    QTest::newRow("note, _ taken literally") << WithNote({}, QStringLiteral("d_a")) << QList<int>{};
    QTest::newRow("note and calculator")
        << WithNote(Select(QStringLiteral("conductivity-before"), open, open),
                    QStringLiteral("DROP"))
        << QList<int>{0};
}

void ExportTest::filters()
{
    QFETCH(Filter, filter);
    QFETCH(QList<int>, entries);

    // Whole rows, so that an entry with another's inputs shows too.
    const QList<QMap<QString, QString>> all = ReadBack(Export(journal_));
    QCOMPARE(all.size(), ids_.size());
    QList<QMap<QString, QString>> want;
    // Expected rows are taken by index from the unfiltered export.
    for (int entry : entries)
        want << all[entry];
    QCOMPARE(ReadBack(Export(journal_, filter)), want);
    QString error;
    // The count must agree with the rows the filtered export gave.
    QCOMPARE(CountEntries(journal_, filter, &error), entries.size());
    QCOMPARE(error, QString());
}

void ExportTest::progressCountsEveryRow()
{
    const QString csv = dir_.filePath(QStringLiteral("progress.csv"));
    QList<qint64> calls;
    QString error;
    // The progress callback must be called once per row with the running count, 1 to N.
    QCOMPARE(ExportCsvFile(
                 journal_, {}, csv,
                 [&](qint64 done) {
                     calls << done;
                     return true;
                 },
                 &error),
             ExportStatus::Written);
    QCOMPARE(error, QString());
    QList<qint64> want;
    for (qint64 done = 1; done <= CountEntries(journal_, {}); ++done)
        want << done;
    QCOMPARE(calls, want);
    // The file must hold exactly the bytes of an in-memory export.
    QCOMPARE(FileBytes(csv), Export(journal_));
    QVERIFY(QFile::remove(csv));
}

void ExportTest::cancelLeavesNothing_data()
{
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<bool>("existing"); // a file is at the destination already
    const int last = int(Awkward().size());
    QTest::newRow("at the first row") << 1 << false;
    QTest::newRow("at the last row") << last << false;
    QTest::newRow("at the first row, over a file") << 1 << true;
    QTest::newRow("at the last row, over a file") << last << true;
}

void ExportTest::cancelLeavesNothing()
{
    QFETCH(int, cancelAt);
    QFETCH(bool, existing);

    QTemporaryDir out;
    const QString csv = out.filePath(QStringLiteral("journal.csv"));
    const QByteArray before = "the operator's earlier export\r\n";
    if (existing) {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const QStringList listing = Listing(out.path());
    // Starts as "stale", so a cancelled export must clear the error rather than leave it set.
    QString error = QStringLiteral("stale");
    qint64 last = 0;
    QCOMPARE(ExportCsvFile(
                 journal_, {}, csv,
                 [&](qint64 done) {
                     last = done;
                     // Returns false when done reaches cancelAt, which cancels at that row. The
                     // next check expects last to equal cancelAt.
                     return done < cancelAt;
                 },
                 &error),
             ExportStatus::Cancelled);
    QCOMPARE(last, cancelAt);
    QCOMPARE(error, QString());
    // An unchanged listing means no temporary or partial file was left behind, and an earlier file
    // kept its bytes.
    QCOMPARE(Listing(out.path()), listing);
    QCOMPARE(QFile::exists(csv), existing);
    if (existing)
        QCOMPARE(FileBytes(csv), before);
}

using Stage = std::function<void(const QString &csv)>;
// Lets a std::function be passed as a QTest data column.
Q_DECLARE_METATYPE(Stage)

void ExportTest::unwritable_data()
{
    QTest::addColumn<QString>("name"); // the export's path in a temporary folder
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("needsUser"); // root may write anywhere: nobody does it then

    QTest::newRow("a file where the folder should be")
        << "file/journal.csv" << Stage([](const QString &csv) {
               QFile file(QFileInfo(csv).absolutePath());
               QVERIFY(file.open(QIODevice::WriteOnly));
               file.write("a file where the folder should be");
           })
        << false;
    QTest::newRow("a folder that is not there")
        << "missing/journal.csv" << Stage([](const QString &) {}) << false;
    QTest::newRow("a folder where the file should be")
        << "journal.csv" << Stage([](const QString &csv) { QVERIFY(QDir().mkpath(csv)); }) << false;
    QTest::newRow("a read-only folder") << "ro/journal.csv" << Stage([](const QString &csv) {
        const QString folder = QFileInfo(csv).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        // Owner read and execute only. Root ignores these bits, so this row sets needsUser.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }) << true;
}

void ExportTest::unwritable()
{
    QFETCH(QString, name);
    QFETCH(Stage, stage);
    QFETCH(bool, needsUser);

    QTemporaryDir out;
    const QString csv = out.filePath(name);
    stage(csv);
    const QStringList listing = Listing(out.path());
    QString error;
    // Root can write anywhere, so the export runs with effective ids dropped to nobody.
    if (needsUser && geteuid() == 0) {
        // Root writes into a read-only folder: nobody, owning it, cannot. The reader is opened
        // first, as root, in the fixture's folder that only root may enter.
        const Reader reader(journal_);
        const QByteArray folder = QFile::encodeName(QFileInfo(csv).absolutePath());
        // The folder belongs to nobody but stays read-only, so nobody cannot write into it.
        QVERIFY(chown(folder.constData(), kNobody, kNobody) == 0);
        // ExeOther lets nobody pass through the temporary folder to reach the read-only one.
        QVERIFY(QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ExeOther));
        // The group is dropped first, because once the effective uid is no longer root, setegid
        // would fail.
        QVERIFY(setegid(kNobody) == 0 && seteuid(kNobody) == 0);
        // Restores root in reverse order when the scope ends, before permissions are reset below.
        const auto back = qScopeGuard([] {
            if (seteuid(0) != 0 || setegid(0) != 0)
                qFatal("cannot be root again");
        });
        QCOMPARE(ExportCsvFile(reader, {}, csv, {}, &error), ExportStatus::Failed);
    } else {
        QCOMPARE(ExportCsvFile(journal_, {}, csv, {}, &error), ExportStatus::Failed);
    }
    QVERIFY2(error.contains(csv), qPrintable(error));
    QCOMPARE(Listing(out.path()), listing);
    // Gives the owner write access again so QTemporaryDir can remove the folder.
    QFile::setPermissions(QFileInfo(csv).absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void ExportTest::unreadableJournal()
{
    QTemporaryDir out;
    const QString missing = out.filePath(QStringLiteral("no-journal.sqlite"));
    const QString csv = out.filePath(QStringLiteral("journal.csv"));
    const QByteArray before = "the operator's earlier export\r\n";
    {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QString error;
    // A missing journal fails before the destination is touched. The error names the journal, and
    // the earlier CSV keeps its bytes.
    QCOMPARE(ExportCsvFile(missing, {}, csv, {}, &error), ExportStatus::Failed);
    QVERIFY2(error.contains(missing), qPrintable(error));
    QCOMPARE(Listing(out.path()), QStringList{QStringLiteral("journal.csv")});
    QCOMPARE(FileBytes(csv), before);
    // The count reports failure as -1 and sets the error.
    QCOMPARE(CountEntries(missing, {}, &error), -1);
    QVERIFY2(error.contains(missing), qPrintable(error));
}

// Written to a device that refuses the bytes, an export says so rather than Written.
void ExportTest::fullDisk()
{
    // On Linux, writes to /dev/full fail as if the disk were full.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    QFile full(QStringLiteral("/dev/full"));
    QVERIFY(full.open(QIODevice::WriteOnly));
    const Reader reader(journal_);
    QString error;
    QCOMPARE(ExportCsv(reader, {}, full, {}, &error), ExportStatus::Failed);
    QVERIFY2(error.contains(u"/dev/full"), qPrintable(error));
}

// Defines main. The two slots defined below are declared in the class, so their place after it
// does not matter.
QTEST_GUILESS_MAIN(ExportTest)
// Each entry's changes right after its row, oldest first, only for the entries exported; the
// chain's head last, the journal's own.
void ExportTest::historyAfterEachEntry()
{
    const QString path = dir_.filePath(QStringLiteral("history.sqlite"));
    QList<Entry> entries = Awkward().mid(0, 3);
    // Instants one second apart on a day of their own keep the export order equal to the id order.
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i].instant = Utc(2026, 12, 20, 8, 0, int(i), 0);
    const QList<qint64> ids = RecordAll(path, entries);
    QCOMPARE(ids.size(), 3);
    QStringList uids;
    {
        const Reader reader(path);
        // SetNoteNow addresses entries by uid, so the uids are read back from the journal.
        for (const qint64 id : ids)
            uids << reader.Read(id).value_or(Entry()).uid;
    }
    const QString note = QStringLiteral("resampled, \"twice\"\nsee log");
    // Entry 1 gets two note changes with the same reason. Their history rows must appear oldest
    // first.
    for (const QString &text : {QStringLiteral("first"), note})
        QCOMPARE(SetNoteNow(path, uids[1], text, QStringLiteral("why, then")).status,
                 ChangeStatus::Done);
    SignRequest request;
    request.ids = {ids[1], ids[2]};
    request.comment = QStringLiteral("shift A");
    // Signs entries 1 and 2 together, and the outcome must count both.
    const ChangeOutcome signature = Sign(path, request, {});
    QCOMPARE(signature.status, ChangeStatus::Done);
    QCOMPARE(signature.count, qint64(2));

    // Exports into a buffer with the history option set. On failure it only warns, and the
    // comparisons that follow fail.
    const auto exported = [&](const Filter &filter, bool history) {
        const Reader reader(path);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QString error;
        ExportOptions options;
        options.history = history;
        if (ExportCsv(reader, filter, out, {}, &error, options) != ExportStatus::Written)
            qWarning("export failed: %s", qPrintable(error));
        return QString::fromUtf8(out.data());
    };
    const QString all = exported({}, true);
    const std::optional<ChainHead> head = Reader(path).Head();
    // The note changes and the signature advanced the chain, so its head has a positive sequence.
    QVERIFY(head && head->seq > 0);
    QVERIFY2(all.endsWith(QStringLiteral("\r\n# ") + ChainHeadText(*head) + QStringLiteral("\r\n")),
             qPrintable(all.right(100)));
    QString why;
    const std::optional<QList<QStringList>> rows =
        ParseCsv(all.left(all.lastIndexOf(QStringLiteral("# chain head "))), why);
    QVERIFY2(rows, qPrintable(why));
    const QStringList extra = {"change", "old_value", "new_value", "reason"};
    // History adds four columns after the usual ones.
    QCOMPARE(rows->first(), CsvColumns() + extra);
    const int id = int(CsvColumns().indexOf(QStringLiteral("id")));
    const int uid = int(CsvColumns().indexOf(QStringLiteral("uid")));
    const int calculator = int(CsvColumns().indexOf(QStringLiteral("calculator")));
    const int change = int(CsvColumns().size());
    // (entry, change) in the export's order, each change after its entry.
    QStringList order;
    QString entryId;
    for (const QStringList &row : rows->mid(1)) {
        QCOMPARE(row.size(), CsvColumns().size() + extra.size());
        // An entry row has an empty change column. A change row repeats its entry's id and uid and
        // leaves the calculator empty.
        if (row[change].isEmpty()) {
            entryId = row[id];
            QVERIFY(!row[calculator].isEmpty());
            order << row[id];
            continue;
        }
        QCOMPARE(row[id], entryId);
        QCOMPARE(row[uid], uids[ids.indexOf(entryId.toLongLong())]);
        QCOMPARE(row[calculator], QString());
        // Indexes change + 2 and change + 3 are new_value and reason. Worked example: "<id> note
        // first/why, then".
        order << row[id] + u' ' + row[change] + u' ' + row[change + 2] + u'/' + row[change + 3];
    }
    const QString one = QString::number(ids[1]), two = QString::number(ids[2]);
    QCOMPARE(order, (QStringList{QString::number(ids[0]), one, one + " note first/why, then",
                                 one + " note " + note + "/why, then",
                                 one + " signature reviewed/shift A", two,
                                 two + " signature reviewed/shift A"}));

    // Without history: the entries alone and the same head; with a filter, only theirs.
    const QString plain = exported({}, false);
    // The new note's line break is a lone LF, so it is not counted: the five CRLFs are the header,
    // three rows and the head.
    QCOMPARE(plain.count(QStringLiteral("\r\n")), 5); // the header, three rows, the head
    QVERIFY(plain.endsWith(ChainHeadText(*head) + QStringLiteral("\r\n")));
    Filter second;
    second.from = entries[2].instant;
    const QString some = exported(second, true);
    // From entry 2's instant only entry 2 is exported: the header, the entry, its signature row
    // and the head.
    QCOMPARE(some.count(QStringLiteral("\r\n")), 4); // the header, the entry, its signature, the head
    QCOMPARE(some.count(QStringLiteral(",signature,")), 1);
}

// A note changed after its entry was signed is marked in the export's note column; one changed
// before, or on an unsigned entry, is not.
void ExportTest::aNoteAmendedAfterASignatureSaysSo()
{
    const QString path = dir_.filePath(QStringLiteral("amended.sqlite"));
    QList<Entry> entries = Awkward().mid(0, 3);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i].instant = Utc(2026, 12, 21, 8, 0, int(i), 0);
        // Notes are cleared so that only the notes set below show up.
        entries[i].note.clear();
    }
    const QList<qint64> ids = RecordAll(path, entries);
    QCOMPARE(ids.size(), 3);
    QStringList uids;
    {
        const Reader reader(path);
        for (const qint64 id : ids)
            uids << reader.Read(id).value_or(Entry()).uid;
    }
    // Order matters: entry 0 gets its note before the signature, entry 1 after it, and entry 2 is
    // never signed.
    QCOMPARE(SetNoteNow(path, uids[0], QStringLiteral("before"), {}).status, ChangeStatus::Done);
    SignRequest request;
    request.ids = {ids[0], ids[1]};
    QCOMPARE(Sign(path, request, {}).status, ChangeStatus::Done);
    QCOMPARE(SetNoteNow(path, uids[1], QStringLiteral("after"), {}).status, ChangeStatus::Done);
    QCOMPARE(SetNoteNow(path, uids[2], QStringLiteral("unsigned"), {}).status, ChangeStatus::Done);

    const Reader reader(path);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    QCOMPARE(ExportCsv(reader, {}, out, {}, &error), ExportStatus::Written);
    const QString all = QString::fromUtf8(out.data());
    QString why;
    const std::optional<QList<QStringList>> rows =
        ParseCsv(all.left(all.lastIndexOf(QStringLiteral("# chain head "))), why);
    QVERIFY2(rows, qPrintable(why));
    const int note = int(CsvColumns().indexOf(QStringLiteral("note")));
    QStringList notes;
    for (const QStringList &row : rows->mid(1))
        notes << row[note];
    // Only the note changed after its entry was signed carries the marker.
    QCOMPARE(notes, (QStringList{"before", "[amended after approval] after", "unsigned"}));
}

#include "export_test.moc"
