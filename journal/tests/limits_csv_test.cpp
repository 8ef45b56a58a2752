// The limits file read and written against a journal's norms held in memory: what a file asks,
// and each way a file is refused whole, with its line.

#include "journal/limits_csv.h"

#include <QTest>

namespace {

// Reading requires exactly these columns in this order; a header in another order is refused.
const QByteArray kHeader = "point,point_name,quantity,level1_low,level1_high,level2_low,"
                           "level2_high,level3_low,level3_high,reason\n";

// The six limits in the CSV's order, "" where absent.
std::array<QString, journal::LimitCount> Limits(std::array<const char *, journal::LimitCount> texts)
{
    std::array<QString, journal::LimitCount> limits;
    for (int i = 0; i < journal::LimitCount; ++i)
        limits[i] = QString::fromLatin1(texts[i]);
    return limits;
}

// B2D with two sets in force (pH-before changed once), the retired OLD, and SH without a set.
journal::Norms Plant()
{
    // Everything starts on 2026-01-05 at 08:00 UTC. OLD is retired a day later. Version 2, two
    // days on, holds only the changed pH set, so ammonia stays in force from version 1. The
    // quoted, comma-holding name of B2D and the ammonia reason with its comma and line break test
    // CSV quoting.
    journal::Norms norms;
    const QDateTime start(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
    norms.points << journal::SamplingPoint{QStringLiteral("B2D"),
                                           QStringLiteral("Boiler 2, \"drum\""),
                                           start,
                                           QStringLiteral("chemist"),
                                           {},
                                           {}}
                 << journal::SamplingPoint{QStringLiteral("OLD"),
                                           QStringLiteral("Old line"),
                                           start,
                                           QStringLiteral("chemist"),
                                           start.addDays(1),
                                           QStringLiteral("chemist")}
                 << journal::SamplingPoint{QStringLiteral("SH"),
                                           QStringLiteral("Superheated steam"),
                                           start,
                                           QStringLiteral("chemist"),
                                           {},
                                           {}};
    journal::LimitSet ph{QStringLiteral("B2D"), QStringLiteral("ph-before"),
                         Limits({"9", "9.5", "8.8", "", "8.5", ""}),
                         QStringLiteral("commissioning")};
    journal::LimitSet ammonia{QStringLiteral("B2D"), QStringLiteral("ammonia"),
                              Limits({"", "500", "", "800", "", ""}),
                              QStringLiteral("VGB table 3,\nrow 2")};
    journal::LimitSet old{QStringLiteral("OLD"), QStringLiteral("ph"),
                          Limits({"", "10", "", "", "", ""}), QStringLiteral("x")};
    norms.versions << journal::LimitsVersion{
        1, start, QStringLiteral("chemist"), QStringLiteral("lab"), {ph, ammonia, old}};
    // The copied pH set tightens Level1Low from 9 to 9.1, the value a file row is compared with
    // below.
    ph.limits[journal::Level1Low] = QStringLiteral("9.1");
    ph.reason = QStringLiteral("tightened");
    norms.versions << journal::LimitsVersion{
        2, start.addDays(2), QStringLiteral("chemist"), QStringLiteral("lab"), {ph}};
    return norms;
}

// Keys look like "B2D/ph-before".
QStringList Keys(const QList<journal::LimitSet> &sets)
{
    QStringList keys;
    for (const journal::LimitSet &set : sets)
        keys << set.point + u'/' + set.quantity;
    return keys;
}

// Entries look like "SH=Superheated steam".
QStringList Codes(const QList<journal::SamplingPoint> &points)
{
    QStringList codes;
    for (const journal::SamplingPoint &point : points)
        codes << point.code + u'=' + point.name;
    return codes;
}

} // namespace

class LimitsCsvTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goodFiles_data();
    void goodFiles();
    void badFilesAreRefusedWhole_data();
    void badFilesAreRefusedWhole();
    void writtenThenReadAsksNothing();
    void writtenAsTheColumnsSay();
};

void LimitsCsvTest::goodFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("newPoints");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("firstReason");

    QTest::newRow("only the header") << kHeader << QStringList() << QStringList() << QString();
    // chopped(1) drops the header's final line break.
    QTest::newRow("header without a final line break")
        << kHeader.chopped(1) << QStringList() << QStringList() << QString();
    // The byte order mark and CRLF line ends are accepted. A level1_low of 9.2 against the 9.1 in
    // force is a change, and it carries its reason.
    QTest::newRow("a changed set, CRLF, a byte order mark")
        << QByteArray("\xEF\xBB\xBF") + QByteArray(kHeader).replace("\n", "\r\n") +
               "B2D,,ph-before,9.2,9.5,8.8,,8.5,,sodium carry-over\r\n"
        << QStringList() << QStringList{QStringLiteral("B2D/ph-before")}
        << QStringLiteral("sodium carry-over");
    // "9.10" and "8.80" equal 9.1 and 8.8 as numbers, so nothing changes and no reason is needed.
    // The doubled quotes in the name unquote to the journal's name.
    QTest::newRow("equal limits as numbers, no reason needed, no final line break")
        << kHeader + "B2D,\"Boiler 2, \"\"drum\"\"\",ph-before,9.10,9.5,8.80,,8.5,,"
        << QStringList() << QStringList() << QString();
    // A new point named with a non-ASCII dash, carrying a set for k. Its quoted reason keeps its
    // inner line break.
    QTest::newRow("a new point with a set and a quoted reason over two lines")
        << kHeader + "B3D,Boiler 3 – drum,k,,2,,5,,,\"new boiler,\n first limits\"\n"
        << QStringList{QStringLiteral("B3D=Boiler 3 – drum")}
        << QStringList{QStringLiteral("B3D/k")} << QStringLiteral("new boiler,\n first limits");
    // Blank lines are skipped. A row with no quantity only names a point, and a later row may
    // leave the name empty. An all-empty ph set where none existed is no change.
    QTest::newRow("a new point named twice alike, once only, and blank lines")
        << kHeader + "\nC1,Condensate,,,,,,,,\n\nC1,,ph,,,,,,,\n"
        << QStringList{QStringLiteral("C1=Condensate")} << QStringList() << QString();
    // Emptying every limit of a set in force counts as a change, so it needs a reason like any
    // other.
    QTest::newRow("an empty row ends a set in force")
        << kHeader + "B2D,,ammonia,,,,,,,no longer dosed\n"
        << QStringList() << QStringList{QStringLiteral("B2D/ammonia")}
        << QStringLiteral("no longer dosed");
    // Cells are trimmed before use, so " 3 " reads as 3 and " first " as "first".
    QTest::newRow("cells trimmed of blanks")
        << kHeader + " SH , , sodium , , 3 ,,,, , first \n"
        << QStringList() << QStringList{QStringLiteral("SH/sodium")} << QStringLiteral("first");
}

void LimitsCsvTest::goodFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, newPoints);
    QFETCH(QStringList, changed);
    QFETCH(QString, firstReason);

    QString error;
    const std::optional<journal::LimitsImport> read = journal::ReadLimitsCsv(file, Plant(), &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(Codes(read->newPoints), newPoints);
    QCOMPARE(Keys(read->changed), changed);
    if (!changed.isEmpty())
        QCOMPARE(read->changed.constFirst().reason, firstReason);
}

void LimitsCsvTest::badFilesAreRefusedWhole_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    // A valid row on its own: a first sodium set for SH, which has none in force.
    const QByteArray good = "SH,,sodium,,3,,,,,first\n";
    QTest::newRow("empty") << QByteArray() << QStringLiteral("line 1: no header row");
    // Without a header, the first row is quoted in the error as the header it was read as.
    QTest::newRow("no header") << good
                               << QStringLiteral(
                                      "line 1: the header is \"SH,,sodium,,3,,,,,first\"");
    QTest::newRow("a header in another order")
        << QByteArray("point_name,point,quantity,level1_low,level1_high,level2_low,level2_high,"
                      "level3_low,level3_high,reason\n")
        << QStringLiteral("line 1: the header is");
    // Line numbers count the lines of the file, header included, so the third line is the faulty
    // row here.
    QTest::newRow("a column too few") << kHeader + good + "SH,,k,,3,,,,\n"
                                      << QStringLiteral("line 3: 9 cells where the header has 10");
    QTest::newRow("a column too many, after a row over two lines")
        << kHeader + "SH,,k,,3,,,,,\"a\nb\"\nSH,,ph,,,,,,,,\n"
        << QStringLiteral("line 4: 11 cells where the header has 10");
    QTest::newRow("a quote never closed") << kHeader + good + "SH,,k,,3,,,,,\"why\n"
                                          << QStringLiteral("line 3: a quote is never closed");
    QTest::newRow("text after a closing quote")
        << kHeader + "SH,,k,,3,,,,,\"why\"not\n"
        << QStringLiteral("line 2: text after a closing quote");
    // A lone 0xE4 byte is not valid UTF-8, so the whole file is refused.
    QTest::newRow("not UTF-8") << kHeader + good + "SH,Kessel \xE4,k,,3,,,,,x\n"
                               << QStringLiteral("line 3: the text is not UTF-8");
    QTest::newRow("a lone carriage return")
        << kHeader + "SH,,k,,3,,,,,x\rSH,,ph,,,,,,,\n"
        << QStringLiteral("line 2: a carriage return without a line feed");
    // The same row with sodium replaced by silica: sodium is accepted where silica is not.
    QTest::newRow("an unknown quantity")
        << kHeader + good + QByteArray(good).replace("sodium", "silica")
        << QStringLiteral("line 3: unknown quantity \"silica\"");
    // The second occurrence is refused and the error points back to the line of the first.
    QTest::newRow("a point and quantity twice")
        << kHeader + good + "SH,,ph,,,,,,,\n" + good
        << QStringLiteral("line 4: sodium at SH is on line 2 already");
    QTest::newRow("not a number") << kHeader + "SH,,sodium,,3..1,,,,,first\n"
                                  << QStringLiteral("line 2: level1_high \"3..1\" is not a number");
    // Level limits must nest: level2_high 3 lies inside level1_high 5, which is refused.
    QTest::newRow("limits that do not nest")
        << kHeader + "SH,,sodium,,5,,3,,,first\n"
        << QStringLiteral("line 2: level2_high 3 is below level1_high 5");
    QTest::newRow("a retired point") << kHeader + good + "OLD,,ph,,10,,,,,x\n"
                                     << QStringLiteral("line 3: the point OLD is retired");
    // A known point's name may be left empty or repeated exactly, but not changed.
    QTest::newRow("a known point under another name")
        << kHeader + "B2D,Boiler two,ph-before,9.1,9.5,8.8,,8.5,,\n"
        << QStringLiteral("line 2: the point B2D is \"Boiler 2, \"drum\"\" in the journal, not "
                          "\"Boiler two\"");
    QTest::newRow("a new point without a name")
        << kHeader + "B9,,ph,,,,,,,\n"
        << QStringLiteral("line 2: the new point B9 needs a point_name");
    // The first name given for a new point holds for the rest of the file.
    QTest::newRow("a new point named two ways")
        << kHeader + "B9,Nine,ph,,,,,,,\nB9,Neun,k,,,,,,,\n"
        << QStringLiteral("line 3: the new point B9 is \"Nine\" on line 2, not \"Neun\"");
    QTest::newRow("a code that cannot be one") << kHeader + "B 9,Nine,ph,,,,,,,\n"
                                               << QStringLiteral("line 2: the point code \"B 9\"");
    QTest::newRow("limits without a quantity")
        << kHeader + "SH,,,,3,,,,,x\n"
        << QStringLiteral("line 2: limits without a quantity");
    // One bad row refuses the whole file, even after the valid row above it.
    QTest::newRow("a change without a reason")
        << kHeader + good + "B2D,,ph-before,9.2,9.5,8.8,,8.5,,\n"
        << QStringLiteral("line 3: the limits of ph-before at B2D change: the reason must say why");
    QTest::newRow("a set ended without a reason")
        << kHeader + "B2D,,ammonia,,,,,,,\n"
        << QStringLiteral("line 2: the limits of ammonia at B2D change");
}

void LimitsCsvTest::badFilesAreRefusedWhole()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);

    QString told;
    const std::optional<journal::LimitsImport> read = journal::ReadLimitsCsv(file, Plant(), &told);
    QVERIFY2(!read, qPrintable(QStringLiteral("%1 change(s) read").arg(read->changed.size())));
    // Expected messages are prefixes, so only the start of the error is fixed.
    QVERIFY2(told.startsWith(error), qPrintable(told));
}

void LimitsCsvTest::writtenThenReadAsksNothing()
{
    const journal::Norms norms = Plant();
    // Writing the norms and reading them back against the same norms must find nothing new and
    // nothing changed.
    const QByteArray file = journal::WriteLimitsCsv(norms);
    QString error;
    const std::optional<journal::LimitsImport> read = journal::ReadLimitsCsv(file, norms, &error);
    QVERIFY2(read, qPrintable(error + u'\n' + QString::fromUtf8(file)));
    // Three rows: B2D's two sets in force and SH, which has no set. Retired OLD is not written.
    QCOMPARE(read->rows, 3);
    QCOMPARE(Codes(read->newPoints), QStringList());
    QCOMPARE(Keys(read->changed), QStringList());

    // Against a journal that has none of it, the same file makes every point and set again.
    const std::optional<journal::LimitsImport> fresh =
        journal::ReadLimitsCsv(file, journal::Norms(), &error);
    QVERIFY2(fresh, qPrintable(error));
    QCOMPARE(Codes(fresh->newPoints), (QStringList{QStringLiteral("B2D=Boiler 2, \"drum\""),
                                                   QStringLiteral("SH=Superheated steam")}));
    QCOMPARE(fresh->changed, norms.SetsIn(2).mid(0, 2));
}

void LimitsCsvTest::writtenAsTheColumnsSay()
{
    // Row ends are CRLF while the quoted reason keeps its bare LF. Quotes in the name are doubled,
    // and B2D's pH row shows version 2's 9.1 and "tightened". SH appears with every other cell
    // empty, and OLD is left out.
    QCOMPARE(QString::fromUtf8(journal::WriteLimitsCsv(Plant())),
             QStringLiteral("point,point_name,quantity,level1_low,level1_high,level2_low,"
                            "level2_high,level3_low,level3_high,reason\r\n"
                            "B2D,\"Boiler 2, \"\"drum\"\"\",ph-before,9.1,9.5,8.8,,8.5,,"
                            "tightened\r\n"
                            "B2D,\"Boiler 2, \"\"drum\"\"\",ammonia,,500,,800,,,\"VGB table 3,\n"
                            "row 2\"\r\n"
                            "SH,Superheated steam,,,,,,,,\r\n"));
}

QTEST_GUILESS_MAIN(LimitsCsvTest)
#include "limits_csv_test.moc"
