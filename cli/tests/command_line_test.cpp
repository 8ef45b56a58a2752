// The command line as a script sees it: the real program in a child process with no display,
// its stdout, stderr and exit status. The figures are the windows' own (their tests pin them).

#include "calculations/tests/fresh_cases.h"
#include "journal/norms_editor.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QTest>
#include <QUuid>
#include <pwd.h>
#include <unistd.h>

namespace {

const char kAfterTooLow[] =
    "At this calculation less than 6 pH is impossible. About details check in HELP";
const char kNoPhFits[] = "No pH fits these data: K must exceed about 0.0529 mkSm/cm (pure water "
                         "gives 0.055). Please, check K and repeat again";

QString Cut(const char *chlorideLeft)
{
    return QStringLiteral("Please, decrease concentration of Chloride, because in this case "
                          "Cl-ions must be less... Chloride = %1 ppb")
        .arg(QString::fromLatin1(chlorideLeft));
}

// What a script reads for each way a calculation ends.
int StatusOf(calculations::Outcome outcome)
{
    switch (outcome) {
    case calculations::Outcome::Result:
        return 0;
    case calculations::Outcome::NoFit:
        return 1;
    case calculations::Outcome::Refused:
        return 2;
    case calculations::Outcome::Fault:
        return 3;
    }
    return -1;
}

struct Ran
{
    int status = -1;
    QString out, err;
    QByteArray outBytes; // stdout as written, before decoding mends any byte
};

// Runs the program as a script on a machine without a display would: no DISPLAY, no
// QT_QPA_PLATFORM, no journal chosen by the environment unless `environment` chooses one, and a
// home of its own so that the default journal is never the operator's.
Ran Run(const QStringList &arguments, const QByteArray &input = {},
        const QStringList &environment = {}, const QString &program = QStringLiteral(DRUMWATER),
        const QString &workingDirectory = {})
{
    static QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DRUMWATER_JOURNAL", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const QString &setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    QProcess child;
    child.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        child.setWorkingDirectory(workingDirectory);
    child.start(program, arguments);
    if (!child.waitForStarted(30000))
        return {-1, {}, QStringLiteral("did not start"), {}};
    if (!input.isNull())
        child.write(input);
    child.closeWriteChannel();
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return {-1, {}, QStringLiteral("no answer"), {}};
    }
    const QByteArray out = child.readAllStandardOutput();
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromUtf8(out), QString::fromUtf8(child.readAllStandardError()), out};
}

QStringList Lines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    if (lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The line an export ends with: its journal's chain head.
const QRegularExpression kHeadLine(
    QStringLiteral("\r\n# chain head (0 sha256 |[1-9][0-9]* sha256 [0-9a-f]{64})\r\n$"));

// Parses RFC 4180 as the program writes it: CRLF between rows, quoted fields with "". An
// export's last line, the chain's head, is no row.
QList<QStringList> ParseCsv(const QString &all)
{
    const QRegularExpressionMatch head = kHeadLine.match(all);
    const QString text = head.hasMatch() ? all.left(head.capturedStart() + 2) : all;
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << field;
            field.clear();
            rows << row;
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

// Boiler 2's drum with limits for pH-before and ammonia; the superheated steam without any.
const char kLimits[] =
    "point,point_name,quantity,level1_low,level1_high,level2_low,level2_high,level3_low,"
    "level3_high,reason\n"
    "B2D,\"Boiler 2 \xE2\x80\x93 drum, clean compartment\",ph-before,9,9.6,8.8,,8.5,,"
    "commissioning\n"
    "B2D,,ammonia,,800,,,,,dosing\n"
    "SH,Superheated steam,,,,,,,,\n";

QString Column(const QList<QStringList> &rows, int row, const QString &name)
{
    const qsizetype column = rows.value(0).indexOf(name);
    return column < 0 ? QStringLiteral("<no %1>").arg(name) : rows.value(row).value(column);
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void calculation_data();
    void calculation();
    void exactIsTheFullValue_data();
    void exactIsTheFullValue();
    void bytesThatAreNotUtf8AreQuotedAsBytes();
    void refusalsNameTheirField_data();
    void refusalsNameTheirField();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersionWithoutADisplay_data();
    void helpAndVersionWithoutADisplay();
    void noDisplayIsEverTouched();

    void batch();
    void batchFromStdinToAFile();
    void batchAsJsonLines();
    void batchAsJsonLinesOfBytesThatAreNotUtf8();
    void batchOfOnlyResults();
    void batchHeaderProblems_data();
    void batchHeaderProblems();
    void batchLeavesNoFileWhenItCannotStart();
    void batchWithARowWithoutAResult_data();
    void batchWithARowWithoutAResult();
    void theBatchAndTheExportQuoteAlike();

    void recordThenExport();
    void exportFilters_data();
    void exportFilters();
    void anUnusableJournalIsToldAndTheResultStands();
    void aLockedJournalKeepsTheEntryForTheNextRecord();
    void aRefusedServerAddressIsAUsageError_data();
    void aRefusedServerAddressIsAUsageError();
    void aMistypedAddressIsRefusedAndNoFileMade_data();
    void aMistypedAddressIsRefusedAndNoFileMade();
    void theJournalOptionsBeforeOrAfterTheCommand_data();
    void theJournalOptionsBeforeOrAfterTheCommand();
    void anUnreadableJournalIsStatus5_data();
    void anUnreadableJournalIsStatus5();
    void exportToIncludesTheTimeAsGiven_data();
    void exportToIncludesTheTimeAsGiven();

    void limitsExportedThenImportedChangeNothing();
    void aBadLimitsFileIsRefusedWhole_data();
    void aBadLimitsFileIsRefusedWhole();
    void calcAtAPoint_data();
    void calcAtAPoint();
    void aRecordAtAPointExportsItsLevel();
    void aPointOnAServerOutOfReachIsKeptAsGiven();
    void aPointInALockedFileIsCheckedAtOnce();
    void batchAtPoints();

private:
    QTemporaryDir dir_;
    QString filtersJournal_;
};

void CommandLineTest::calculation_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("err");

    // The calculators' figures, from the table calculation_test reads too.
    for (const calculations::cases::FreshCase &c : calculations::cases::FreshCases()) {
        QStringList arguments{"calc", QString::fromLatin1(c.calculator)};
        bool twice = false;
        for (const calculations::FieldText &text : c.texts) {
            const QString option = "--" + QString::fromLatin1(text.name);
            twice = twice || arguments.contains(option);
            arguments << option << QString::fromUtf8(text.text.data(), qsizetype(text.text.size()));
        }
        // A field given twice is a usage error here (usageErrors), not the last text counting.
        if (twice)
            continue;
        // Each line after "drumwater: "; a refusal or a Save's fault after its field's option
        // too, which refusalsNameTheirField pins.
        QStringList err;
        for (const std::string &notice : c.notices)
            err << "^drumwater: " + QRegularExpression::escape(QString::fromStdString(notice)) +
                       '$';
        const bool result = c.outcome == calculations::Outcome::Result;
        if (!result)
            err << "^drumwater: (--[a-z]+: )?" +
                       QRegularExpression::escape(QString::fromStdString(c.result)) + '$';
        QTest::newRow(c.name) << arguments << StatusOf(c.outcome)
                              << (result ? QString::fromStdString(c.result) : QString()) << err;
    }
    // The options' own forms.
    QTest::newRow("before: options in any order, with =")
        << QStringList{"calc", "conductivity-before", "--ammonia=500", "--ph=9"} << 0 << "4.1586"
        << QStringList();
}

void CommandLineTest::calculation()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QStringList, err);

    const Ran ran = Run(arguments);
    const QStringList lines = Lines(ran.err);
    QCOMPARE(lines.size(), err.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(QRegularExpression(err[i]).match(lines[i]).hasMatch(), qPrintable(lines[i]));
    QCOMPARE(ran.out, out.isEmpty() ? out : out + u'\n');
    QCOMPARE(ran.status, status);
}

void CommandLineTest::refusalsNameTheirField_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err"); // the last line on stderr

    const QString notANumber =
        QStringLiteral("You inputted \"%1\", it is not a number. Please, repeat again");
    QTest::newRow("ammonia, after a good pH")
        << QStringList{"conductivity-before", "--ph", "9", "--ammonia", "abc"} << 2
        << "drumwater: --ammonia: " + notANumber.arg("abc");
    QTest::newRow("the window's order, not the typed one")
        << QStringList{"conductivity-before", "--sodium", "x", "--ph", "y"} << 2
        << "drumwater: --ph: " + notANumber.arg("y");
    QTest::newRow("k") << QStringList{"ph-after", "--k", "1,5"} << 2
                       << "drumwater: --k: You inputted \"1,5\", it is not a number: the "
                          "decimal separator is \".\". Please, repeat again";
    QTest::newRow("chloride, after pH's own notice")
        << QStringList{"conductivity-after", "--ph", "20", "--chloride", "-"} << 2
        << "drumwater: --chloride: " + notANumber.arg("-");
    QTest::newRow("a Save's fault names its field")
        << QStringList{"conductivity-before", "--ammonia", "1", "--sodium", "1e5000"} << 3
        << "drumwater: --sodium: Floating point overflow.";
    QTest::newRow("a no-fit names none") << QStringList{"ph-after", "--k", "0.05"} << 1
                                          << "drumwater: " + QString(kNoPhFits);
    QTest::newRow("a notice names none")
        << QStringList{"conductivity-after", "--ph", "3"} << 0
        << "drumwater: " + QString(kAfterTooLow);
}

// A script (or an operator) reading stderr learns which option to mend: every line begins
// "drumwater: ", then the field's option where one stopped the calculation, then the window's
// own words.
void CommandLineTest::refusalsNameTheirField()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, err);
    const Ran ran = Run(QStringList{"calc"} + arguments);
    QCOMPARE(ran.status, status);
    const QStringList lines = Lines(ran.err);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.constLast(), err);
    for (const QString &line : lines)
        QVERIFY2(line.startsWith(QStringLiteral("drumwater: ")), qPrintable(line));
}

void CommandLineTest::exactIsTheFullValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shown");
    QTest::newRow("conductivity") << QStringList{"conductivity-before", "--ph", "9", "--ammonia",
                                                 "500"}
                                  << "4.1586";
    QTest::newRow("pH") << QStringList{"ph-before", "--ammonia", "100"} << "8.66375";
    QTest::newRow("pH after a cut")
        << QStringList{"ph-after", "--k", "1", "--chloride", "1000"} << "8.59340";
}

void CommandLineTest::exactIsTheFullValue()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown);
    const Ran ran = Run(QStringList{"calc"} + arguments + QStringList{"--exact"});
    QCOMPARE(ran.status, 0);
    const QStringList lines = Lines(ran.out);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), shown);
    // 21 significant digits, which round to the digits shown.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\.\\d{20}e[+-]\\d\\d$"))
                 .match(lines.at(1))
                 .hasMatch(),
             qPrintable(lines.at(1)));
    const int decimals = int(shown.size() - shown.indexOf(u'.') - 1);
    QCOMPARE(QString::number(lines.at(1).toDouble(), 'f', decimals), shown);
}

// A terminal may pass any bytes; the refusal writes out those that are not UTF-8, as the CSV
// batch does with its cells.
void CommandLineTest::bytesThatAreNotUtf8AreQuotedAsBytes()
{
    const QString expected =
        QStringLiteral("drumwater: --ammonia: You inputted \"1\\xFF\", it is not a number. "
                       "Please, repeat again\n");
    for (const char *option : {"--ammonia", "--ammonia="}) {
        const QString separator = QString::fromLatin1(option).endsWith(u'=') ? "" : " ";
        // The shell's printf makes the byte: QProcess passes arguments as UTF-8 text.
        const Ran ran = Run({"-c",
                             "\"$0\" calc ph-before " + QString::fromLatin1(option) + separator +
                                 "\"$(printf '1\\377')\"",
                             QStringLiteral(DRUMWATER)},
                            {}, {}, QStringLiteral("/bin/sh"));
        QCOMPARE(ran.err, expected);
        QCOMPARE(ran.status, 2);
    }
    const Ran batch = Run({"calc", "--csv", "-"}, "calculator,ammonia\nph-before,1\xFF\n");
    QVERIFY2(batch.out.contains(QStringLiteral("1\\xFF")), qPrintable(batch.out));
}

void CommandLineTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mentions"); // a word the one line must hold

    QTest::newRow("no calculator") << QStringList{"calc"} << "calculator";
    QTest::newRow("unknown calculator") << QStringList{"calc", "ph-middle"} << "ph-middle";
    QTest::newRow("unknown option")
        << QStringList{"calc", "ph-before", "--nitrate", "5"} << "nitrate";
    QTest::newRow("missing value") << QStringList{"calc", "ph-before", "--ammonia"} << "ammonia";
    QTest::newRow("a field the calculator has not")
        << QStringList{"calc", "ph-before", "--ph", "9"} << "--ph";
    QTest::newRow("sodium after the filter")
        << QStringList{"calc", "conductivity-after", "--sodium", "9"} << "--sodium";
    QTest::newRow("a field twice")
        << QStringList{"calc", "ph-before", "--ammonia", "1", "--ammonia", "2"} << "--ammonia";
    QTest::newRow("two calculators") << QStringList{"calc", "ph-before", "ph-after"} << "ph-after";
    QTest::newRow("-o without --csv") << QStringList{"calc", "ph-before", "-o", "x.csv"} << "-o";
    QTest::newRow("--format without --csv")
        << QStringList{"calc", "ph-before", "--format", "json"} << "--format";
    QTest::newRow("--format of neither csv nor json")
        << QStringList{"calc", "--csv", "-", "--format", "xml"} << "xml";
    QTest::newRow("--csv and a calculator")
        << QStringList{"calc", "ph-before", "--csv", "-"} << "--csv";
    QTest::newRow("--csv and a field") << QStringList{"calc", "--csv", "-", "--ph", "7"} << "--ph";
    QTest::newRow("--csv of no file")
        << QStringList{"calc", "--csv", "/nonexistent/batch.csv"} << "/nonexistent/batch.csv";
    QTest::newRow("journal without a command") << QStringList{"journal"} << "export";
    QTest::newRow("unknown journal command") << QStringList{"journal", "import"} << "import";
    QTest::newRow("export: bad date")
        << QStringList{"journal", "export", "--from", "16.12.2026"} << "16.12.2026";
    QTest::newRow("export: no such day")
        << QStringList{"journal", "export", "--to", "2026-02-30"} << "2026-02-30";
    QTest::newRow("export: unknown calculator")
        << QStringList{"journal", "export", "--calculator", "ph"} << "\"ph\"";
    QTest::newRow("export: no journal")
        << QStringList{"journal", "export", "--no-journal"} << "--no-journal";
    QTest::newRow("export: a journal that is not there")
        << QStringList{"journal", "export", "--journal", "/nonexistent/j.sqlite"}
        << "/nonexistent/j.sqlite";
    QTest::newRow("copy without a target")
        << QStringList{"journal", "copy", "--from", "/nonexistent/j.sqlite"} << "--to";
    QTest::newRow("copy of a journal that is not there")
        << QStringList{"journal", "copy", "--from", "/nonexistent/j.sqlite", "--to", "x.sqlite"}
        << "/nonexistent/j.sqlite";
    QTest::newRow("copy with a date")
        << QStringList{"journal", "copy", "--from", "a", "--to", "b", "--calculator", "ph"}
        << "calculator";
    QTest::newRow("unknown program option") << QStringList{"--bogus"} << "bogus";
    // The journal options may come first; calc then still needs its calculator.
    QTest::newRow("a journal option, then calc alone") << QStringList{"--no-journal", "calc"}
                                                       << "calc needs a calculator";
    QTest::newRow("export: a reversed range")
        << QStringList{"journal", "export", "--from", "2030-01-01", "--to", "2020-01-01"}
        << "--to";
    QTest::newRow("export: a reversed time in one day")
        << QStringList{"journal", "export", "--from", "2026-12-16T10:00", "--to",
                       "2026-12-16T09:59:59"}
        << "--from";
}

void CommandLineTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mentions);
    const Ran ran = Run(arguments);
    QCOMPARE(ran.status, 2);
    QCOMPARE(ran.out, QString());
    QVERIFY2(ran.err.startsWith(QStringLiteral("drumwater: ")) && Lines(ran.err).size() == 1,
             qPrintable(ran.err));
    QVERIFY2(ran.err.contains(mentions), qPrintable(ran.err));
}

void CommandLineTest::helpAndVersionWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("--help") << QStringList{"--help"} << "drumwater journal export";
    QTest::newRow("-h") << QStringList{"-h"} << "drumwater calc --csv";
    QTest::newRow("--version") << QStringList{"--version"} << "1.0";
    QTest::newRow("calc --help") << QStringList{"calc", "--help"} << "--chloride";
    QTest::newRow("journal export --help")
        << QStringList{"journal", "export", "--help"} << "--journal <PATH|URL>";
    QTest::newRow("calc --help names a server")
        << QStringList{"calc", "--help"} << "postgresql://user@host:port/database";
    QTest::newRow("journal copy --help") << QStringList{"journal", "copy", "--help"} << "TARGET";
    QTest::newRow("--help names limits") << QStringList{"--help"} << "drumwater limits import";
    QTest::newRow("limits --help") << QStringList{"limits", "--help"} << "point_name";
    QTest::newRow("limits export --help")
        << QStringList{"limits", "export", "--help"} << "drumwater limits export [-o FILE]";
}

void CommandLineTest::helpAndVersionWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mentions);
    const Ran ran = Run(arguments);
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.status, 0);
    QVERIFY2(ran.out.contains(mentions), qPrintable(ran.out));
}

// With the X platform asked for and a display that is not there, any window system connection
// would end the program (Qt aborts when the platform plugin cannot start); and Qt's plugin
// loader, made to tell what it loads, must never look for a platform plugin.
void CommandLineTest::noDisplayIsEverTouched()
{
    const QStringList environment = {"DISPLAY=:93", "QT_QPA_PLATFORM=xcb", "QT_DEBUG_PLUGINS=1"};
    const QList<QStringList> commands = {{"calc", "ph-before", "--ammonia", "100"},
                                         {"calc", "--csv", "-"},
                                         {"--help"},
                                         {"--version"},
                                         {"calc", "ph-after", "--nonsense"}};
    for (const QStringList &arguments : commands) {
        const Ran ran = Run(arguments, "calculator\nph-before\n", environment);
        QVERIFY2(ran.status == 0 || ran.status == 2, qPrintable(arguments.join(u' ') + ran.err));
        QVERIFY2(!ran.err.contains(QStringLiteral("platforms")) &&
                     !ran.err.contains(QStringLiteral("xcb")),
                 qPrintable(ran.err));
    }
}

void CommandLineTest::batch()
{
    // A byte order mark, the header in another order, CRLF and LF, quoted fields with commas,
    // quotes and a line break, an empty line, good and bad rows.
    const QByteArray input = "\xEF\xBB\xBF"
                             "k,chloride,calculator,ammonia,ph\r\n"
                             ",,conductivity-before,500,9\r\n"
                             "1,1000,ph-after,,\n"
                             ",,\"ph-before\",\"1,0\",\n"
                             "\n"
                             ",,ph-middle,,\n"
                             ",100,conductivity-after,,3\r\n"
                             "0.05,100,ph-after,,\n"
                             ",1e5000,conductivity-before,,\n"
                             ",,ph-before,7\n"
                             ",,ph-before,100,7\n"
                             ",\"1\n2\",ph-after,,\n"
                             "\"a \"\"b\"\"\",,ph-after,,\n"
                             ",,ph-before,\"5\"x,\n"
                             ",,ph-before,10,";
    const Ran ran = Run({"calc", "--csv", "-"}, input);
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.status, 4);
    const QString refused2 = "\"You inputted \"\"1\\u000A2\"\", it is not a number. Please, "
                             "repeat again\"";
    QStringList expected = {
        "k,chloride,calculator,ammonia,ph,result,exact,notices,outcome,message,field,unit",
        ",,conductivity-before,500,9,4.1586,4.15858763562946260901e+00,,result,,,µS/cm",
        "1,1000,ph-after,,,8.59340,8.59339558833703188838e+00,\"" + Cut("100.0") +
            "\",result,,,pH",
        ",,ph-before,\"1,0\",,,,,refused,\"You inputted \"\"1,0\"\", it is not a number: the "
        "decimal separator is \"\".\"\". Please, repeat again\",ammonia,pH",
        ",,ph-middle,,,,,,error,\"line 6: unknown calculator \"\"ph-middle\"\"\",calculator,",
        ",100,conductivity-after,,3,349810.2154,3.49810215355543137832e+05," +
            QString(kAfterTooLow) + ",result,,,µS/cm",
        "0.05,100,ph-after,,,,,,no-fit,\"" + QString(kNoPhFits) + "\",,pH",
        ",1e5000,conductivity-before,,,,,,fault,Floating point overflow.,chloride,µS/cm",
        ",,ph-before,7,,,,,error,line 10: 4 fields where the header has 5,,",
        ",,ph-before,100,7,,,,error,line 11: ph-before has no field ph,ph,pH",
        ",\"1\n2\",ph-after,,,,,,refused," + refused2 + ",chloride,pH",
        "\"a \"\"b\"\"\",,ph-after,,,,,,refused,\"You inputted \"\"a \"\"b\"\"\"\", it is not a "
        "number. Please, repeat again\",k,pH",
        ",,ph-before,5,,,,,error,line 15: text after the closing quote of field 4,,",
        ",,ph-before,10,,7.76406,7.76406379234641688940e+00,,result,,,pH",
    };
    // The level column comes last, empty where no row is at a point.
    for (QString &row : expected)
        row += row == expected.constFirst() ? QStringLiteral(",level") : QStringLiteral(",");
    QCOMPARE(ran.out.split(QStringLiteral("\r\n")), expected + QStringList{QString()});
}

void CommandLineTest::batchFromStdinToAFile()
{
    const QString output = dir_.filePath(QStringLiteral("answer.csv"));
    const QString input = dir_.filePath(QStringLiteral("batch.csv"));
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("calculator,ammonia\nph-before,100\nph-before,1000\n");
    file.close();

    Ran ran = Run({"calc", "--csv", input, "-o", output});
    QCOMPARE(ran.status, 0);
    QCOMPARE(ran.out, QString());
    QFile answer(output);
    QVERIFY(answer.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(answer.readAll()));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(Column(rows, 1, "result"), "8.66375");
    QCOMPARE(Column(rows, 2, "result"), "9.38624");
    QCOMPARE(Column(rows, 2, "outcome"), "result");
}

// The same batch as JSON lines: one object a line, the CSV's names in the CSV's order, each value
// the CSV's text as a JSON string.
void CommandLineTest::batchAsJsonLines()
{
    const QByteArray input = "ph,calculator,k,chloride\n"
                             "9,conductivity-before,,\n"
                             ",ph-after,1,1000\n"
                             ",ph-after,\"say \"\"x\"\"\\\",\n"
                             ",ph-after,0.05,\"a\tb\x01\nc\"\n"
                             "7,ph-before,,\n"
                             ",pH-nowhere,,\n";
    const Ran csv = Run({"calc", "--csv", "-"}, input);
    const Ran json = Run({"calc", "--csv", "-", "--format", "json"}, input);
    QCOMPARE(json.status, csv.status);
    QCOMPARE(json.err, csv.err);
    const QList<QStringList> rows = ParseCsv(csv.out);
    QCOMPARE(rows.size(), 7);
    const QStringList names = rows.constFirst();
    QVERIFY(json.out.endsWith(u'\n'));
    const QStringList lines = json.out.chopped(1).split(u'\n');
    QCOMPARE(lines.size(), rows.size() - 1);
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QString &line = lines[r - 1];
        // RFC 8259 escapes every control character; Qt's reader would let one pass.
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 0x20, qPrintable(line));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(),
                 qPrintable(error.errorString() + ": " + line));
        const QJsonObject object = document.object();
        QCOMPARE(object.keys().size(), names.size());
        qsizetype at = 0;
        for (qsizetype c = 0; c < names.size(); ++c) {
            const QJsonValue value = object.value(names[c]);
            QVERIFY2(value.isString(), qPrintable(names[c] + " in " + line));
            QCOMPARE(value.toString(), rows[r][c]);
            // Read by place too: the names come in the CSV's order.
            const qsizetype found = line.indexOf('"' + names[c] + "\":", at);
            QVERIFY2(found >= at, qPrintable(names[c] + " out of order in " + line));
            at = found;
        }
    }
    // The units of both kinds, and none for a calculator not known.
    QCOMPARE(Column(rows, 1, "unit"), "µS/cm");
    QCOMPARE(Column(rows, 2, "unit"), "pH");
    QCOMPARE(Column(rows, 6, "unit"), "");
    QCOMPARE(Column(rows, 3, "field"), "k");
}

// JSON is UTF-8: a byte that is not becomes U+FFFD, where the CSV keeps the byte as given.
void CommandLineTest::batchAsJsonLinesOfBytesThatAreNotUtf8()
{
    const Ran json = Run({"calc", "--csv", "-", "--format", "json"},
                         "calculator,ammonia\nph-before,1\xFF\xC0\x80\n");
    QCOMPARE(json.status, 4);
    QVERIFY2(QString::fromUtf8(json.outBytes).toUtf8() == json.outBytes, json.outBytes.constData());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.outBytes, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(document.object().value("ammonia").toString(), QStringLiteral("1\uFFFD\uFFFD\uFFFD"));
    QCOMPARE(document.object().value("field").toString(), "ammonia");
}

void CommandLineTest::batchOfOnlyResults()
{
    const Ran ran = Run({"calc", "--csv", "-"}, "ph,calculator\n9,conductivity-before\n");
    QCOMPARE(ran.status, 0);
    const QList<QStringList> rows = ParseCsv(ran.out);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(Column(rows, 1, "result"), "1.9992");
    // A header alone is a batch without rows, each of which gave a result.
    QCOMPARE(Run({"calc", "--csv", "-"}, "calculator\r\n").status, 0);
}

void CommandLineTest::batchHeaderProblems_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("unknown column")
        << QByteArray("calculator,ph,nitrate\nph-before,,\n") << "nitrate";
    QTest::newRow("a column twice") << QByteArray("calculator,ph,ph\n") << "ph";
    QTest::newRow("no calculator column") << QByteArray("ph,ammonia\n7,1\n") << "calculator";
    QTest::newRow("no header") << QByteArray("") << "header";
    QTest::newRow("a header that breaks the rules")
        << QByteArray("\"calculator\"x,ph\n") << "line 1";
}

void CommandLineTest::batchHeaderProblems()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, mentions);
    const Ran ran = Run({"calc", "--csv", "-"}, input);
    QCOMPARE(ran.status, 2);
    QCOMPARE(ran.out, QString()); // not even the header
    QVERIFY2(ran.err.startsWith(QStringLiteral("drumwater: ")) && Lines(ran.err).size() == 1,
             qPrintable(ran.err));
    QVERIFY2(ran.err.contains(mentions), qPrintable(ran.err));
}

void CommandLineTest::batchLeavesNoFileWhenItCannotStart()
{
    const QString output = dir_.filePath(QStringLiteral("kept.csv"));
    QFile file(output);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    QCOMPARE(Run({"calc", "--csv", "-", "-o", output}, "calculator,nitrate\n").status, 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept"));

    const QString nowhere = dir_.filePath(QStringLiteral("no/such/folder/answer.csv"));
    const Ran ran = Run({"calc", "--csv", "-", "-o", nowhere}, "calculator\nph-before\n");
    QCOMPARE(ran.status, 2);
    QVERIFY2(ran.err.contains(nowhere), qPrintable(ran.err));
    QVERIFY(!QFile::exists(nowhere));
}

void CommandLineTest::recordThenExport()
{
    const QString path = dir_.filePath(QStringLiteral("record/journal.sqlite"));
    const QString byEnvironment = "DRUMWATER_JOURNAL=" + path;
    // A result, a result after a cut, a no-fit (into the environment's journal) and pure water
    // are recorded; a refused text and a Save that faults record nothing, as no Run follows them
    // in the window; nor does anything with --no-journal.
    QCOMPARE(Run({"calc", "conductivity-before", "--ph", "9", "--ammonia", "500", "--record",
                  "--journal", path})
                 .out,
             "4.1586\n");
    QCOMPARE(
        Run({"calc", "ph-after", "--k", "1", "--chloride", "1000", "--record", "--journal", path})
            .status,
        0);
    QCOMPARE(Run({"calc", "ph-after", "--k", "0.05", "--record"}, {}, {byEnvironment}).status, 1);
    QCOMPARE(Run({"calc", "ph-after", "--k", "x", "--record", "--journal", path}).status, 2);
    QCOMPARE(
        Run({"calc", "ph-before", "--ammonia", "1e5000", "--record", "--journal", path}).status, 3);
    QCOMPARE(Run({"calc", "ph-before", "--record", "--no-journal"}, {}, {byEnvironment}).status, 0);
    QCOMPARE(Run({"calc", "ph-after", "--record", "--journal", path}).status, 0);

    const Ran exported = Run({"journal", "export"}, {}, {byEnvironment});
    QCOMPARE(exported.err, QString());
    QCOMPARE(exported.status, 0);
    const QList<QStringList> rows = ParseCsv(exported.out);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(0).first(), "id"); // the journal window's columns

    // What the window would have recorded: captions as shown when Run was pressed (a field
    // never saved keeps its design caption), the result, the cuts, how the solver stopped.
    QCOMPARE(Column(rows, 1, "calculator"), "conductivity-before");
    QCOMPARE(Column(rows, 1, "ph_caption"), "pH = 9.000 ");
    QCOMPARE(Column(rows, 1, "ammonia_caption"), "Ammonia in ppb =   500.0");
    QCOMPARE(Column(rows, 1, "sodium_caption"), "Sodium = 0");
    QCOMPARE(Column(rows, 1, "chloride_caption"), "Chloride =0");
    QCOMPARE(Column(rows, 1, "result"), "4.1586");
    QCOMPARE(Column(rows, 1, "result_exact"), "4.15858763562946260901e+00");
    QCOMPARE(Column(rows, 1, "unit"), "µS/cm");
    QCOMPARE(Column(rows, 1, "stop"), "");
    QCOMPARE(Column(rows, 1, "outcome"), "result");

    QCOMPARE(Column(rows, 2, "calculator"), "ph-after");
    QCOMPARE(Column(rows, 2, "k_caption"), "K = in mkSm/cm =     1.0");
    QCOMPARE(Column(rows, 2, "chloride_caption"), "Chloride in ppb =  1000.0");
    QCOMPARE(Column(rows, 2, "result"), "8.59340");
    QCOMPARE(Column(rows, 2, "notices"), "1");
    QCOMPARE(Column(rows, 2, "chloride_left"), "1.00000000000000000000e+02");
    QCOMPARE(Column(rows, 2, "stop"), "settled");
    QVERIFY(Column(rows, 2, "steps").toInt() > 0);

    QCOMPARE(Column(rows, 3, "outcome"), "no-fit");
    QCOMPARE(Column(rows, 3, "message"), kNoPhFits);
    QCOMPARE(Column(rows, 3, "result"), "");
    QCOMPARE(Column(rows, 3, "chloride_caption"), "Chloride =0");

    // Pure water: Run takes K 0.055, the caption stays as designed.
    QCOMPARE(Column(rows, 4, "k"), "5.49999999999999999997e-02"); // 0.055 in 80 bits
    QCOMPARE(Column(rows, 4, "k_caption"), "K = 0");
    QCOMPARE(Column(rows, 4, "result"), "6.99912");

    // Who recorded each, after the older columns, where scripts reading by place find those
    // unmoved: its own identity, this computer and this login; then where it was judged.
    // Then who the journal says recorded it, when it received it, and the signatures.
    QCOMPARE(rows.at(0).mid(rows.at(0).size() - 10),
             (QStringList{"uid", "host", "user", "point", "point_name", "level",
                          "limits_version", "recorded_by", "received_at", "signatures"}));
    QSet<QString> uids;
    for (int row = 1; row < rows.size(); ++row) {
        const QString uid = Column(rows, row, "uid");
        QVERIFY2(!QUuid::fromString(uid).isNull() && !uid.startsWith(u'{'), qPrintable(uid));
        uids << uid;
        QCOMPARE(Column(rows, row, "host"), QSysInfo::machineHostName());
        const passwd *login = getpwuid(geteuid());
        QVERIFY(login);
        QCOMPARE(Column(rows, row, "user"), QString::fromLocal8Bit(login->pw_name));
        QCOMPARE(Column(rows, row, "recorded_by"), QString::fromLocal8Bit(login->pw_name));
        QCOMPARE(Column(rows, row, "signatures"), QString());
    }
    QCOMPARE(uids.size(), rows.size() - 1);
}

void CommandLineTest::exportFilters_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("rows"); // entries exported

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    QTest::newRow("all") << QStringList{} << 3;
    QTest::newRow("one calculator") << QStringList{"--calculator", "ph-after"} << 2;
    QTest::newRow("today, both ends") << QStringList{"--from", today, "--to", today} << 3;
    QTest::newRow("from tomorrow") << QStringList{"--from", tomorrow} << 0;
    QTest::newRow("to yesterday") << QStringList{"--to", yesterday} << 0;
    QTest::newRow("to the end of yesterday, UTC offset")
        << QStringList{"--to", yesterday + "T23:59:59.999+00:00", "--from", yesterday + "T00:00Z"}
        << 0;
    QTest::newRow("a time, local") << QStringList{"--from", yesterday + "T12:00"} << 3;
    QTest::newRow("calculator and day")
        << QStringList{"--calculator", "ph-before", "--from", today} << 1;
}

void CommandLineTest::exportFilters()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, rows);
    if (filtersJournal_.isEmpty()) {
        filtersJournal_ = dir_.filePath(QStringLiteral("filters.sqlite"));
        for (const QStringList &calc : {QStringList{"ph-before"}, QStringList{"ph-after"},
                                        QStringList{"ph-after", "--k", "1"}})
            QCOMPARE(Run(QStringList{"calc"} + calc +
                         QStringList{"--record", "--journal", filtersJournal_})
                         .status,
                     0);
    }
    const Ran ran = Run(QStringList{"journal", "export", "--journal", filtersJournal_} + arguments);
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.status, 0);
    QCOMPARE(ParseCsv(ran.out).size(), rows + 1);

    // The same to a file.
    const QString output = dir_.filePath(QStringLiteral("export.csv"));
    QFile::remove(output);
    QCOMPARE(Run(QStringList{"journal", "export", "--journal", filtersJournal_, "-o", output} +
                 arguments)
                 .status,
             0);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), ran.out);
}

void CommandLineTest::anUnusableJournalIsToldAndTheResultStands()
{
    // A file where the journal's folder should be.
    const QString blocker = dir_.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const Ran ran = Run({"calc", "ph-before", "--ammonia", "100", "--record", "--journal",
                         blocker + "/journal.sqlite"});
    QCOMPARE(ran.out, "8.66375\n");
    // The entry is kept, but not in the journal: status 6 and the line says where it waits.
    QCOMPARE(ran.status, 6);
    QVERIFY2(ran.err.startsWith(QStringLiteral("drumwater: ")) && ran.err.contains(blocker),
             qPrintable(ran.err));
    QVERIFY2(ran.err.contains(QStringLiteral("journal-spool-")), qPrintable(ran.err));
}

// Another program holds the journal beyond the busy timeout: the result stands, the entry waits
// in the spool (status 6, the line names it), and the next calc --record writes it in first.
void CommandLineTest::aLockedJournalKeepsTheEntryForTheNextRecord()
{
    const QString path = dir_.filePath(QStringLiteral("locked/journal.sqlite"));
    const auto record = [&path](const char *ammonia) {
        return Run({"calc", "ph-before", "--ammonia", ammonia, "--record", "--journal", path});
    };
    QCOMPARE(record("100").status, 0);
    {
        QSqlDatabase console =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("console"));
        console.setDatabaseName(path);
        QVERIFY(console.open());
        QVERIFY(QSqlQuery(console).exec(QStringLiteral("BEGIN IMMEDIATE")));
        const Ran ran = record("200");
        QCOMPARE(ran.out, Run({"calc", "ph-before", "--ammonia", "200"}).out);
        QCOMPARE(ran.status, 6);
        QVERIFY2(ran.err.contains(path) && ran.err.contains(QStringLiteral("journal-spool-")),
                 qPrintable(ran.err));
        QVERIFY(QSqlQuery(console).exec(QStringLiteral("ROLLBACK")));
        console.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("console"));
    const Ran next = record("300");
    QCOMPARE(next.status, 0);
    QCOMPARE(next.err, QString());
    const Ran exported = Run({"journal", "export", "--journal", path});
    QCOMPARE(exported.status, 0);
    const QList<QStringList> rows = ParseCsv(exported.out);
    QCOMPARE(rows.size(), 4);
    const qsizetype ammonia = rows[0].indexOf(QStringLiteral("ammonia"));
    QStringList values;
    for (qsizetype i = 1; i < rows.size(); ++i)
        values << rows[i][ammonia].section(u'e', 0, 0).left(3);
    QCOMPARE(values, QStringList({"1.0", "2.0", "3.0"}));
}

void CommandLineTest::aRefusedServerAddressIsAUsageError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("mentions");

    // The password is the one word that must never come back.
    const QString withPassword = "postgresql://u:secret@h/db";
    const QStringList calc = {"calc", "ph-before", "--record"};
    const QStringList none;
    QTest::newRow("calc --journal") << calc + QStringList{"--journal", withPassword} << none
                                    << "password";
    QTest::newRow("calc --journal=, postgres://")
        << calc + QStringList{"--journal=postgres://u:secret@127.0.0.1:1/db"} << none
        << "password";
    QTest::newRow("calc --journal without --record")
        << QStringList{"calc", "ph-before", "--journal", withPassword} << none << "password";
    QTest::newRow("the password as a parameter")
        << calc + QStringList{"--journal", "postgresql://u@h/db?password=secret"} << none
        << "password";
    QTest::newRow("a user with an empty password")
        << calc + QStringList{"--journal", "postgresql://secret:@h/db"} << none << "password";
    QTest::newRow("DRUMWATER_JOURNAL") << calc << QStringList{"DRUMWATER_JOURNAL=" + withPassword}
                                       << "password";
    QTest::newRow("a parameter libpq's options cannot carry")
        << calc + QStringList{"--journal", "postgresql://u@h/db?sslmode=require%20host%3Dsecret"}
        << none << "sslmode";
    QTest::newRow("an unknown parameter")
        << calc + QStringList{"--journal", "postgresql://u@h/db?service=secret"} << none
        << "service";
    QTest::newRow("export") << QStringList{"journal", "export", "--journal", withPassword} << none
                            << "password";
    QTest::newRow("export by the environment")
        << QStringList{"journal", "export"} << QStringList{"DRUMWATER_JOURNAL=" + withPassword}
        << "password";
    QTest::newRow("copy from") << QStringList{"journal", "copy", "--from", withPassword, "--to",
                                              "x.sqlite"}
                               << none << "password";
    QTest::newRow("copy to") << QStringList{"journal", "copy", "--from", "x.sqlite", "--to",
                                            withPassword}
                             << none << "password";
    QTest::newRow("the windows") << QStringList{"--journal", withPassword} << none << "password";
}

// A URL with a password is refused before anything connects, and the refusal never repeats it.
void CommandLineTest::aRefusedServerAddressIsAUsageError()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, mentions);
    const Ran ran = Run(arguments, {}, environment);
    QCOMPARE(ran.status, 2);
    QVERIFY2(!ran.out.contains(QStringLiteral("secret")) &&
                 !ran.err.contains(QStringLiteral("secret")),
             qPrintable(ran.out + ran.err));
    QVERIFY2(ran.err.startsWith(QStringLiteral("drumwater: ")) && Lines(ran.err).size() == 1,
             qPrintable(ran.err));
    QVERIFY2(ran.err.contains(mentions), qPrintable(ran.err));
}

void CommandLineTest::batchWithARowWithoutAResult_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("no fit") << QByteArray("ph-after,0") << "no-fit";
    QTest::newRow("fault") << QByteArray("ph-after,1e5000") << "fault";
    QTest::newRow("refused") << QByteArray("ph-after,x") << "refused";
    QTest::newRow("error") << QByteArray("ph-middle,1") << "error";
}

// One row without a result among results is status 4, whichever way it ended, first or last.
void CommandLineTest::batchWithARowWithoutAResult()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, outcome);
    const QString output = dir_.filePath(QStringLiteral("incomplete.csv"));
    const std::pair<QByteArray, int> batches[] = {
        {"calculator,k\nph-after,1\n" + row + "\n", 2},
        {"calculator,k\n" + row + "\nph-after,1\n", 1},
        {"calculator,k\n" + row, 1},
    };
    for (const auto &[input, at] : batches) {
        const Ran ran = Run({"calc", "--csv", "-"}, input);
        QCOMPARE(ran.status, 4);
        const QList<QStringList> rows = ParseCsv(ran.out);
        QCOMPARE(Column(rows, at, "outcome"), outcome);
        QCOMPARE(Run({"calc", "--csv", "-", "-o", output}, input).status, 4);
        QVERIFY(QFile::exists(output));
    }
}

// The batch's answers and the journal's export write a text the same way: bare "µS/cm" and
// "µ" (nothing to trim), quoted only for RFC 4180's reasons or white space at an end.
void CommandLineTest::theBatchAndTheExportQuoteAlike()
{
    const Ran batch = Run({"calc", "--csv", "-"},
                          "calculator,ph,ammonia\nconductivity-before,\xC2\xB5,\xC2\xA0 1\n");
    QVERIFY2(batch.out.contains(QStringLiteral("\r\nconductivity-before,\u00B5,\"\u00A0 1\",")),
             qPrintable(batch.out));

    const QString path = dir_.filePath(QStringLiteral("quoting.sqlite"));
    QCOMPARE(Run({"calc", "conductivity-before", "--record", "--journal", path}).status, 0);
    const Ran exported = Run({"journal", "export", "--journal", path});
    QCOMPARE(exported.status, 0);
    QVERIFY2(exported.out.contains(QStringLiteral(",0.0000,0.00000000000000000000e+00,\u00B5S/cm,")),
             qPrintable(exported.out));
}

void CommandLineTest::aMistypedAddressIsRefusedAndNoFileMade_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QStringList calc = {"calc", "ph-before", "--record", "--journal"};
    const QStringList exported = {"journal", "export", "--journal"};
    for (const char *address :
         {"postgresq://lab@host:5432/j", "mysql://x@y/z", "postgresql:/x", "file:///tmp/j.sqlite"}) {
        const QString text = QString::fromLatin1(address);
        QTest::addRow("calc %s", address) << calc + QStringList{text};
        QTest::addRow("export %s", address) << exported + QStringList{text};
        QTest::addRow("copy to %s", address)
            << QStringList{"journal", "copy", "--from", QStringLiteral(DRUMWATER), "--to", text};
        QTest::addRow("the windows %s", address) << QStringList{"--journal", text};
    }
}

// A location that looks like a URL but is not a server's is a usage error naming the accepted
// forms; nothing is made of it in the working folder.
void CommandLineTest::aMistypedAddressIsRefusedAndNoFileMade()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir folder;
    const Ran ran = Run(arguments, {}, {}, QStringLiteral(DRUMWATER), folder.path());
    QCOMPARE(ran.status, 2);
    QCOMPARE(ran.out, QString());
    QVERIFY2(ran.err.startsWith(QStringLiteral("drumwater: ")) && Lines(ran.err).size() == 1 &&
                 ran.err.contains(QStringLiteral("postgresql://user@host:port/database")),
             qPrintable(ran.err));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), {});
}

void CommandLineTest::theJournalOptionsBeforeOrAfterTheCommand_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    const QString path = dir_.filePath(QStringLiteral("placed.sqlite"));
    QTest::newRow("before") << QStringList{"--journal", path} << QStringList{};
    QTest::newRow("before, joined") << QStringList{"--journal=" + path} << QStringList{};
    QTest::newRow("after") << QStringList{} << QStringList{"--journal", path};
    QTest::newRow("after, joined") << QStringList{} << QStringList{"--journal=" + path};
}

// As --help lists them among the program's options, --journal and --no-journal are taken before
// the command as after it, for calc and journal export alike.
void CommandLineTest::theJournalOptionsBeforeOrAfterTheCommand()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    const QString path = dir_.filePath(QStringLiteral("placed.sqlite"));
    QFile::remove(path);
    const Ran calc = Run(before + QStringList{"calc", "ph-before", "--ammonia", "100"} + after +
                         QStringList{"--record"});
    QCOMPARE(calc.err, QString());
    QCOMPARE(calc.out, "8.66375\n");
    QCOMPARE(calc.status, 0);
    // Nothing more is recorded with --no-journal first.
    QCOMPARE(Run(QStringList{"--no-journal", "calc", "ph-before", "--record"} + after).status, 0);

    const Ran exported = Run(before + QStringList{"journal", "export"} + after);
    QCOMPARE(exported.err, QString());
    QCOMPARE(exported.status, 0);
    const QList<QStringList> rows = ParseCsv(exported.out);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(Column(rows, 1, "result"), "8.66375");
    const Ran filtered =
        Run(before + QStringList{"journal", "export", "--calculator", "ph-after"} + after);
    QCOMPARE(filtered.status, 0);
    QCOMPARE(ParseCsv(filtered.out).size(), 1);
}

void CommandLineTest::anUnreadableJournalIsStatus5_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("a text file") << dir_.filePath(QStringLiteral("today.csv"));
    // Nothing listens on port 1.
    QTest::newRow("a server that cannot be reached") << "postgresql://lab@127.0.0.1:1/journal";
}

// journal export and journal copy tell a journal they cannot read by the same status, 5; the
// file is left as it was.
void CommandLineTest::anUnreadableJournalIsStatus5()
{
    QFETCH(QString, journal);
    const QByteArray text = "date,value\r\n2026-12-16,7\r\n";
    QFile file(dir_.filePath(QStringLiteral("today.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    const QString output = dir_.filePath(QStringLiteral("unreadable-export.csv"));
    const QString target = dir_.filePath(QStringLiteral("unreadable-copy.sqlite"));
    QFile::remove(output);
    const QList<QStringList> commands = {{"journal", "export", "--journal", journal},
                                         {"journal", "export", "--journal", journal, "-o", output},
                                         {"--journal", journal, "journal", "export"},
                                         {"journal", "copy", "--from", journal, "--to", target},
                                         {"limits", "export", "--journal", journal},
                                         {"limits", "import", "-", "--journal", journal}};
    for (const QStringList &arguments : commands) {
        const Ran ran = Run(arguments);
        QVERIFY2(ran.status == 5, qPrintable(arguments.join(u' ') + ": " + ran.err));
        QCOMPARE(ran.out, QString());
        QVERIFY2(ran.err.startsWith(QStringLiteral("drumwater: ")) && Lines(ran.err).size() == 1,
                 qPrintable(ran.err));
    }
    QVERIFY(!QFile::exists(output));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
}

void CommandLineTest::exportToIncludesTheTimeAsGiven_data()
{
    QTest::addColumn<int>("digits"); // of the entry's local time, 2026-12-16T09:30:00.123
    QTest::addColumn<bool>("utc");
    QTest::newRow("the day") << 10 << false;
    QTest::newRow("the millisecond") << 23 << false;
    QTest::newRow("the second") << 19 << false;
    QTest::newRow("the minute") << 16 << false;
    QTest::newRow("the millisecond in UTC") << 23 << true;
    QTest::newRow("the second in UTC") << 19 << true;
    QTest::newRow("the minute in UTC") << 16 << true;
}

// --to includes the time it names, to the precision it is written in, as a day includes its
// last instant: the entry at that time, alone or with --from the same time.
void CommandLineTest::exportToIncludesTheTimeAsGiven()
{
    QFETCH(int, digits);
    QFETCH(bool, utc);
    const QString path = dir_.filePath(QStringLiteral("instant.sqlite"));
    if (!QFile::exists(path))
        QCOMPARE(Run({"calc", "ph-before", "--record", "--journal", path}).status, 0);
    const QList<QStringList> rows = ParseCsv(Run({"journal", "export", "--journal", path}).out);
    QCOMPARE(rows.size(), 2);
    const QString time = Column(rows, 1, utc ? "time_utc" : "time");
    const QString given = time.left(digits) + (utc ? QStringLiteral("Z") : QString());
    for (const QStringList &range : {QStringList{"--to", given},
                                     QStringList{"--from", given, "--to", given}}) {
        const Ran ran = Run(QStringList{"journal", "export", "--journal", path} + range);
        QCOMPARE(ran.status, 0);
        QVERIFY2(ParseCsv(ran.out).size() == 2, qPrintable(range.join(u' ') + " of " + time));
    }
    // Just before it, nothing.
    const QDateTime instant = QDateTime::fromString(time, Qt::ISODateWithMs);
    const QString before = instant.addMSecs(-1).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    QCOMPARE(ParseCsv(Run({"journal", "export", "--journal", path, "--to", before}).out).size(),
             1);
}

namespace {

// A new journal file at `path` holding kLimits; its import's complaint on failure.
QString NewJournalWithLimits(const QString &path)
{
    QFile::remove(path);
    const Ran ran = Run({"limits", "import", "-", "--journal", path}, kLimits);
    return ran.status == 0 ? QString() : QStringLiteral("%1: %2").arg(ran.status).arg(ran.err);
}

QByteArray LimitsHeader()
{
    const QByteArray limits(kLimits);
    return limits.left(limits.indexOf('\n') + 1);
}

} // namespace

void CommandLineTest::limitsExportedThenImportedChangeNothing()
{
    const QString path = dir_.filePath(QStringLiteral("limits/journal.sqlite"));
    const Ran imported = Run({"limits", "import", "-", "--journal", path}, kLimits);
    QCOMPARE(imported.err, QString());
    QCOMPARE(imported.status, 0);
    QCOMPARE(imported.out, "2 points added; limits version 1 made (2 sets changed)\n");

    // Before the command or after it, to a file or to stdout: the same bytes.
    const QString file = dir_.filePath(QStringLiteral("limits/exported.csv"));
    const Ran exported = Run({"--journal", path, "limits", "export", "-o", file});
    QCOMPARE(exported.err, QString());
    QCOMPARE(exported.status, 0);
    QCOMPARE(exported.out, QString());
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QCOMPARE(Run({"limits", "export", "--journal", path}).outBytes, bytes);
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(bytes));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0).join(u','), QString::fromUtf8(LimitsHeader()).trimmed());
    QCOMPARE(rows.at(1), (QStringList{"B2D", "Boiler 2 – drum, clean compartment", "ph-before", "9",
                                      "9.6", "8.8", "", "8.5", "", "commissioning"}));

    const Ran again = Run({"limits", "import", file, "--journal", path});
    QCOMPARE(again.err, QString());
    QCOMPARE(again.status, 0);
    QCOMPARE(again.out, "nothing changed: the journal holds these limits already (version 1)\n");
    QCOMPARE(Run({"limits", "export", "--journal", path}).outBytes, bytes);

    // A change is the next version, the rest kept.
    const Ran changed = Run({"limits", "import", "-", "--journal", path},
                            LimitsHeader() + "B2D,,ammonia,,700,,,,,tighter\n");
    QCOMPARE(changed.err, QString());
    QCOMPARE(changed.status, 0);
    QCOMPARE(changed.out, "limits version 2 made (1 set changed)\n");
    const QList<QStringList> now =
        ParseCsv(QString::fromUtf8(Run({"limits", "export", "--journal", path}).outBytes));
    QCOMPARE(now.size(), 4);
    QCOMPARE(now.at(1), rows.at(1));
    QCOMPARE(now.at(2).mid(2), (QStringList{"ammonia", "", "700", "", "", "", "", "tighter"}));
}

void CommandLineTest::aBadLimitsFileIsRefusedWhole_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("line");
    const QByteArray header = LimitsHeader();
    const QByteArray good = "SH,,sodium,,3,,,,,first\nB3D,Boiler 3,ph,,,,,,,new\n";
    QTest::newRow("limits that do not nest") << header + good + "B2D,,k,,5,,3,,,why\n"
                                             << "line 4: level2_high 3 is below";
    QTest::newRow("an unknown quantity") << header + good + "B3D,,silica,,1,,,,,x\n"
                                         << "line 4: unknown quantity \"silica\"";
    QTest::newRow("a change without a reason") << header + good + "B2D,,ammonia,,700,,,,,\n"
                                               << "line 4: the limits of ammonia at B2D";
    QTest::newRow("a cell too few") << header + "SH,,sodium,,3,,,,first\n"
                                    << "line 2: 9 cells";
    QTest::newRow("no header") << good << "line 1: the header is";
    QTest::newRow("a known point renamed") << header + good + "SH,Steam,ph,,,,,,,\n"
                                           << "line 4: the point SH is";
}

// Nothing of a bad file is applied, not even its good rows before the bad one: no point, no
// version.
void CommandLineTest::aBadLimitsFileIsRefusedWhole()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, line);
    // One journal for every row: none of them may change it.
    const QString path = dir_.filePath(QStringLiteral("refused/journal.sqlite"));
    if (!QFile::exists(path)) {
        const QString made = NewJournalWithLimits(path);
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }
    const QByteArray before = Run({"limits", "export", "--journal", path}).outBytes;

    const Ran ran = Run({"limits", "import", "-", "--journal", path}, file);
    QCOMPARE(ran.status, 2);
    QCOMPARE(ran.out, QString());
    QVERIFY2(Lines(ran.err).size() == 1 &&
                 ran.err.startsWith(QStringLiteral("drumwater: stdin ") + line) &&
                 ran.err.endsWith(QStringLiteral("; nothing was imported\n")),
             qPrintable(ran.err));
    QCOMPARE(Run({"limits", "export", "--journal", path}).outBytes, before);
    QCOMPARE(Run({"limits", "import", "-", "--journal", path}, kLimits).out,
             "nothing changed: the journal holds these limits already (version 1)\n");
}

void CommandLineTest::calcAtAPoint_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QStringList ph = {"calc", "ph-before", "--ammonia"};
    QTest::newRow("a result at level 2")
        << ph + QStringList{"100", "--point", "B2D"} << 0 << "8.66375\n"
        << "drumwater: pH-before 8.66375 at B2D is at level 2 (below 8.8)\n";
    QTest::newRow("a normal result, an input at level 1")
        << ph + QStringList{"1000", "--point", "B2D"} << 0 << "9.38624\n"
        << "drumwater: pH-before 9.38624 at B2D is normal\n"
           "drumwater: ammonia 1000 ppb at B2D is at level 1 (above 800)\n";
    QTest::newRow("all normal") << ph + QStringList{"500", "--point", "B2D"} << 0 << "9.18899\n"
                                << "drumwater: pH-before 9.18899 at B2D is normal\n";
    QTest::newRow("a result without limits, a normal input")
        << QStringList{"calc", "conductivity-before", "--ph", "9", "--ammonia", "500", "--point",
                       "B2D"}
        << 0 << "4.1586\n"
        << "";
    QTest::newRow("a point without limits")
        << ph + QStringList{"100", "--point", "SH"} << 0 << "8.66375\n"
        << "";
    QTest::newRow("no fit at a point")
        << QStringList{"calc", "ph-after", "--k", "0.05", "--point", "B2D"} << 1 << ""
        << QStringLiteral("drumwater: %1\n").arg(kNoPhFits);
    QTest::newRow("an unknown point") << ph + QStringList{"100", "--point", "B9"} << 2 << ""
                                      << "drumwater: the journal has no sampling point \"B9\"\n";
    QTest::newRow("a retired point")
        << ph + QStringList{"100", "--point", "OLD"} << 2 << ""
        << "drumwater: the sampling point OLD (Old line) is retired\n";
    QTest::newRow("a point's name for its code")
        << ph + QStringList{"100", "--point", "Superheated steam"} << 2 << ""
        << "drumwater: the journal has no sampling point \"Superheated steam\"\n";
    QTest::newRow("no journal") << ph + QStringList{"100", "--point", "B2D", "--no-journal"} << 2
                                << ""
                                << "drumwater: --point reads a journal: --no-journal names none\n";
    QTest::newRow("for a batch") << QStringList{"calc", "--csv", "-", "--point", "B2D"} << 2 << ""
                                 << "drumwater: --point is for one calculation, not --csv: each "
                                    "row has its own point column\n";
}

// The level is told on stderr and never changes the status; a point the journal has not in use
// is a mistake in the command.
void CommandLineTest::calcAtAPoint()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString path = dir_.filePath(QStringLiteral("points/journal.sqlite"));
    if (!QFile::exists(path)) {
        const QString made = NewJournalWithLimits(path);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        journal::NormsEditor editor(path);
        QCOMPARE(editor.AddPoint(QStringLiteral("OLD"), QStringLiteral("Old line")),
                 journal::NormsEditor::Result::Done);
        QCOMPARE(editor.RetirePoint(QStringLiteral("OLD")), journal::NormsEditor::Result::Done);
    }
    const Ran ran = Run(arguments, {}, {"DRUMWATER_JOURNAL=" + path});
    QCOMPARE(ran.err, err);
    QCOMPARE(ran.out, out);
    QCOMPARE(ran.status, status);
}

// The store judges the entry as it writes it; the export tells its point, level and version.
void CommandLineTest::aRecordAtAPointExportsItsLevel()
{
    const QString path = dir_.filePath(QStringLiteral("judged/journal.sqlite"));
    const QString made = NewJournalWithLimits(path);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const QStringList calc = {"calc",     "ph-before", "--ammonia", "100",
                              "--record", "--journal", path};
    const Ran unknown = Run(calc + QStringList{"--point", "B9"});
    QCOMPARE(unknown.status, 2);
    QCOMPARE(unknown.out, QString());
    const Ran judged = Run(calc + QStringList{"--point", "B2D"});
    QCOMPARE(judged.status, 0);
    QCOMPARE(judged.err, "drumwater: pH-before 8.66375 at B2D is at level 2 (below 8.8)\n");
    QCOMPARE(Run(calc).status, 0);

    const Ran exported = Run({"journal", "export", "--journal", path});
    QCOMPARE(exported.err, QString());
    QCOMPARE(exported.status, 0);
    const QList<QStringList> rows = ParseCsv(exported.out);
    QCOMPARE(rows.size(), 3); // not the Run at the unknown point
    // Before the journal's own three: who recorded it, when received, the signatures.
    QCOMPARE(rows.at(0).mid(rows.at(0).size() - 7, 4),
             (QStringList{"point", "point_name", "level", "limits_version"}));
    QCOMPARE(rows.at(1).mid(rows.at(1).size() - 7, 4),
             (QStringList{"B2D", "Boiler 2 – drum, clean compartment", "level 2", "1"}));
    QCOMPARE(rows.at(2).mid(rows.at(2).size() - 7, 4), (QStringList{"", "", "", ""}));
}

// The code cannot be checked: the Run is not judged here, and an entry keeps the code as given
// for the server to judge when it arrives.
void CommandLineTest::aPointOnAServerOutOfReachIsKeptAsGiven()
{
    // Nothing listens on port 1.
    const QStringList calc = {
        "calc",    "ph-before", "--ammonia", "100",
        "--point", "B2D",       "--journal", "postgresql://lab@127.0.0.1:1/journal"};
    const Ran ran = Run(calc);
    QCOMPARE(ran.out, "8.66375\n");
    QCOMPARE(ran.status, 0);
    QVERIFY2(Lines(ran.err).size() == 1 &&
                 ran.err.startsWith("drumwater: the sampling point B2D cannot be checked now (") &&
                 ran.err.endsWith("): the Run is not judged\n"),
             qPrintable(ran.err));

    const Ran recorded = Run(calc + QStringList{"--record"});
    QCOMPARE(recorded.out, "8.66375\n");
    QCOMPARE(recorded.status, 6);
    QVERIFY2(recorded.err.contains("): the entry is recorded with it as given\n") &&
                 recorded.err.contains("journal offline: the entry waits in the local queue"),
             qPrintable(recorded.err));
}

// Another program holds the file's write lock: the point is still checked and the Run judged
// (the norms are read, not written), and only the entry waits in the spool.
void CommandLineTest::aPointInALockedFileIsCheckedAtOnce()
{
    const QString path = dir_.filePath(QStringLiteral("locked-points/journal.sqlite"));
    const QString made = NewJournalWithLimits(path);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    {
        QSqlDatabase console =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("console"));
        console.setDatabaseName(path);
        QVERIFY(console.open());
        QVERIFY(QSqlQuery(console).exec(QStringLiteral("BEGIN IMMEDIATE")));
        const Ran ran = Run({"calc", "ph-before", "--ammonia", "100", "--point", "B2D",
                             "--record", "--journal", path});
        QCOMPARE(ran.out, "8.66375\n");
        QCOMPARE(ran.status, 6);
        QVERIFY2(ran.err.startsWith("drumwater: pH-before 8.66375 at B2D is at level ") &&
                     !ran.err.contains("cannot be checked") &&
                     ran.err.contains(QStringLiteral("journal-spool-")),
                 qPrintable(ran.err));
        QVERIFY(QSqlQuery(console).exec(QStringLiteral("ROLLBACK")));
        console.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("console"));
}

void CommandLineTest::batchAtPoints()
{
    const QString path = dir_.filePath(QStringLiteral("batch-points/journal.sqlite"));
    const QString made = NewJournalWithLimits(path);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const QByteArray input = "calculator,ammonia,point\n"
                             "ph-before,100,B2D\n"
                             "ph-before,1000, B2D \n"
                             "ph-before,500,\n"
                             "ph-before,500,SH\n"
                             "ph-before,500,B9\n"
                             "ph-after,,B2D\n";
    const Ran ran = Run({"calc", "--csv", "-", "--journal", path}, input);
    QCOMPARE(ran.err, QString());
    QCOMPARE(ran.status, 4); // the row at B9
    const QList<QStringList> rows = ParseCsv(ran.out);
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows.at(0).constLast(), "level");
    const QStringList levels = {"level 2", "level 1", "", "", "", ""};
    for (int row = 1; row < rows.size(); ++row)
        QCOMPARE(Column(rows, row, "level"), levels.at(row - 1));
    QCOMPARE(Column(rows, 2, "result"), "9.38624");
    QCOMPARE(Column(rows, 5, "outcome"), "error");
    QCOMPARE(Column(rows, 5, "field"), "point");
    QCOMPARE(Column(rows, 5, "message"), "line 6: the journal has no sampling point \"B9\"");
    QCOMPARE(Column(rows, 5, "result"), "");
    QCOMPARE(Column(rows, 6, "outcome"), "result");

    const Ran json = Run({"calc", "--csv", "-", "--format", "json", "--journal", path}, input);
    QCOMPARE(json.status, 4);
    const QJsonObject first =
        QJsonDocument::fromJson(json.outBytes.left(json.outBytes.indexOf('\n'))).object();
    QCOMPARE(first.value("point").toString(), "B2D");
    QCOMPARE(first.value("level").toString(), "level 2");

    // Without a journal, a point column is a mistake in the command.
    const Ran none = Run({"calc", "--csv", "-", "--no-journal"}, input);
    QCOMPARE(none.status, 2);
    QCOMPARE(none.out, QString());
}

QTEST_GUILESS_MAIN(CommandLineTest)

#include "command_line_test.moc"
