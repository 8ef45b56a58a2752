/*
 * Builds the journal's list of calculators and their fields from the calculations library, fills
 * in an entry's origin, and decides whether the journal takes an entry. CheckEntry first checks
 * the calculator, instant, uid and unit. It then runs four narrower checks for inputs, outcome,
 * solver and chloride notices, and returns the first non-empty sentence. An empty string means the
 * entry is accepted. The calculator names and the login name are computed once, on first use, and
 * kept in function statics for the rest of the process.
 */
#include "journal/entry.h"

#include "calculations/calculation.h"

#include <QSet>
#include <QSysInfo>
#include <QUuid>
#include <pwd.h>
#include <unistd.h>

namespace journal {

QString ProgramVersion()
{
    return QStringLiteral(JOURNAL_PROGRAM_VERSION);
}

const QStringList &CalculatorNames()
{
    // The lambda runs only on the first call, and the language makes that initialisation
    // thread-safe. Every later call returns the same list, in the order calculations::Calculators
    // gives.
    static const QStringList names = [] {
        QStringList list;
        for (const calculations::CalculatorInfo &calculator : calculations::Calculators())
            list << QString::fromLatin1(calculator.name);
        return list;
    }();
    return names;
}

QStringList FieldsOf(const QString &calculator)
{
    // An unknown name finds no calculator, so the loop runs over an empty span and the result is
    // an empty list.
    const calculations::CalculatorInfo *info =
        calculations::FindCalculator(calculator.toStdString());
    QStringList fields;
    for (const calculations::FieldRule &field :
         info ? info->fields : std::span<const calculations::FieldRule>())
        fields << QString::fromLatin1(field.name);
    return fields;
}

// The environment only where the system does not know the process's user.
QString LoginName()
{
    static const QString name = [] {
        // Uses the effective uid, so a process running under another identity is named by that
        // identity. USER is read only when there is no passwd entry or it has no name.
        if (const passwd *entry = getpwuid(geteuid()); entry && entry->pw_name)
            return QString::fromLocal8Bit(entry->pw_name);
        return qEnvironmentVariable("USER");
    }();
    return name;
}

namespace {

QString Quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// The order of the checks decides the message. With inputs {k, k} for ph-after, the second k is
// reported as "given twice" before the missing chloride is looked at.
QString CheckInputs(const Entry &entry)
{
    const QStringList fields = FieldsOf(entry.calculator);
    QSet<QString> seen;
    for (const Input &input : entry.inputs) {
        if (!fields.contains(input.field))
            return QStringLiteral("%1 has no field %2").arg(entry.calculator, Quoted(input.field));
        if (seen.contains(input.field))
            return QStringLiteral("field %1 is given twice").arg(Quoted(input.field));
        seen.insert(input.field);
    }
    for (const QString &field : fields) {
        if (!seen.contains(field))
            return QStringLiteral("field %1 of %2 is missing").arg(Quoted(field), entry.calculator);
    }
    return {};
}

QString CheckOutcome(const Entry &entry)
{
    // A result needs both its text and its value and must have no message. A no-fit or a fault
    // needs the reverse: no result, but a message.
    if (entry.outcome == u"result") {
        if (!entry.resultValue || entry.resultText.isEmpty())
            return QStringLiteral("a result needs both its text and its value");
        if (!entry.message.isEmpty())
            return QStringLiteral("a result carries no message");
        return {};
    }
    if (entry.outcome != u"no-fit" && entry.outcome != u"fault")
        return QStringLiteral("unknown outcome %1").arg(Quoted(entry.outcome));
    if (entry.resultValue || !entry.resultText.isEmpty())
        return QStringLiteral("a %1 has no result").arg(entry.outcome);
    if (entry.message.isEmpty())
        return QStringLiteral("a %1 needs its message").arg(entry.outcome);
    return {};
}

// Conductivity Runs must carry no stop and zero steps. For a pH Run the stop is optional, so a
// no-fit that ended before its solver passes, but a pH result must name one of the three stops.
QString CheckSolver(const Entry &entry, bool conductivity)
{
    if (entry.steps < 0)
        return QStringLiteral("negative step count %1").arg(entry.steps);
    if (conductivity) {
        if (!entry.stop.isEmpty() || entry.steps != 0)
            return QStringLiteral("%1 has no solver to stop").arg(entry.calculator);
        return {};
    }
    static const QStringList stops = {QStringLiteral("settled"), QStringLiteral("cycled"),
                                      QStringLiteral("budget")};
    if (!entry.stop.isEmpty() && !stops.contains(entry.stop))
        return QStringLiteral("unknown stop %1").arg(Quoted(entry.stop));
    if (entry.outcome == u"result" && entry.stop.isEmpty())
        return QStringLiteral("a pH result needs the way its solver stopped");
    return {};
}

QString CheckNotices(const Entry &entry)
{
    if (entry.chlorideNotices < 0)
        return QStringLiteral("negative notice count %1").arg(entry.chlorideNotices);
    // Chloride notices are legal only on ph-after, and chlorideLeftPpb must be present exactly
    // when the count is above zero. For example, 2 notices with no value fails, and 0 notices with
    // a value also fails.
    if (entry.chlorideNotices > 0 && entry.calculator != u"ph-after")
        return QStringLiteral("only ph-after cuts the chloride");
    if ((entry.chlorideNotices > 0) != entry.chlorideLeftPpb.has_value())
        return QStringLiteral("the chloride left goes with the notices, and only with them");
    return {};
}

} // namespace

void StampOrigin(Entry &entry)
{
    // Only empty fields are filled. A copied or queued entry therefore keeps its uid, and that uid
    // is how a repeated write is recognised.
    if (entry.uid.isEmpty())
        entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (entry.host.isEmpty())
        entry.host = QSysInfo::machineHostName();
    if (entry.user.isEmpty())
        entry.user = LoginName();
}

QString CheckEntry(const Entry &entry)
{
    if (!CalculatorNames().contains(entry.calculator))
        return QStringLiteral("unknown calculator %1").arg(Quoted(entry.calculator));
    if (!entry.instant.isValid())
        return QStringLiteral("the instant is not a valid time");
    // An empty uid passes here because StampOrigin fills it later; a non-empty one must parse as a
    // UUID.
    if (!entry.uid.isEmpty() && QUuid::fromString(entry.uid).isNull())
        return QStringLiteral("the uid %1 is not a UUID").arg(Quoted(entry.uid));
    const bool conductivity = entry.calculator.startsWith(u"conductivity");
    // The name was already found in CalculatorNames above, so this lookup finds its calculator.
    const QString unit =
        QString::fromUtf8(calculations::FindCalculator(entry.calculator.toStdString())->unit);
    if (entry.unit != unit)
        return QStringLiteral("%1 gives %2, not %3")
            .arg(entry.calculator, Quoted(unit), Quoted(entry.unit));
    // All four checks are evaluated before the loop, and the first non-empty message in this order
    // is returned.
    for (const QString &problem : {CheckInputs(entry), CheckOutcome(entry),
                                   CheckSolver(entry, conductivity), CheckNotices(entry)}) {
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

} // namespace journal
