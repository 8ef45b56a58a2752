#pragma once

#include "core/extended.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace journal {

// The version of the program this library was built with ("1.0"): what a new Entry records.
QString ProgramVersion();

// One committed input of a Run.
struct Input
{
    QString field;   // "ph", "ammonia", "sodium", "chloride" or "k"
    QString caption; // the caption's text as the window showed it, line breaks included
    core::extended value = 0;
    int level = -1; // judged against its limit set when written (norms.h); -1 for not judged
};

// One Run of a calculator, as the journal keeps it. Plain data: the window or the command line
// fills it from the calculation, and CheckEntry says whether the journal takes it.
struct Entry
{
    QDateTime instant;   // when Run was pressed; kept as UTC milliseconds, read back in UTC
    QString calculator;  // "conductivity-before", "conductivity-after", "ph-before", "ph-after"
    QList<Input> inputs; // exactly the calculator's fields (FieldsOf), kept in this order
    QString resultText;  // as the result box shows it; empty unless outcome is "result"
    std::optional<core::extended> resultValue; // the full value: present exactly with "result"
    QString unit;                              // "µS/cm" (conductivity) or "pH"
    int chlorideNotices = 0; // how often the pH-after solver cut the chloride (one notice each)
    std::optional<core::extended>
        chlorideLeftPpb; // what the cuts left: present exactly with notices
    QString stop; // "settled", "cycled" or "budget" for a pH result; empty for conductivity, and
                  // for a pH Run that ended before its solver did
    qint64 steps = 0;
    QString outcome; // "result", "no-fit" or "fault"
    QString message; // the no-fit or fault message as shown; empty with a result
    QString programVersion = ProgramVersion();
    QString note; // the operator's free text, empty until they write one
    // The entry's identity and origin, kept as it travels between journals: its UUID (text form,
    // no braces), made once by the program that recorded it so that a retried or repeated copy
    // is recognised; and the computer and the login that recorded it. Journal::Record fills
    // whatever is empty.
    QString uid;
    QString host;
    QString user;
    // The sampling point the operator chose (its code), empty for none.
    QString point;
    // The judgement against the plant's limits, made by the store that writes the entry, from
    // the limits in force at its instant (norms.h, Judge): the highest level met by the result
    // or a judged input, the result's own, and the limits' version; -1 (0 for the version)
    // where nothing was judged.
    int level = -1;
    int resultLevel = -1;
    qint64 limitsVersion = 0;
    // Who recorded it and when, as the journal itself attributes it (history.h): on a server
    // its session_user and its clock, set by a trigger whatever the client sends; in a file the
    // login and the writer's clock. Filled by the store as it writes; empty and invalid for an
    // entry recorded before attribution.
    QString recordedBy;
    QDateTime receivedAt;
};

// The login, as the system knows the process's user: who a file's changes are attributed to.
QString LoginName();

// Fills the entry's uid (a new random UUID), host (this computer's name) and user (the login
// name) where they are empty.
void StampOrigin(Entry &entry);

// The names the journal knows, in the order the program shows them.
const QStringList &CalculatorNames();
// The fields of a calculator ("ph-after" has "k" and "chloride"); empty for an unknown name.
QStringList FieldsOf(const QString &calculator);

// Empty when the journal takes `entry`; otherwise why not, in one sentence naming the offending
// value (an unknown calculator or field, a field missing or twice, a unit that does not fit the
// calculator, a result without its value, a no-fit without its message, notices without the
// chloride they left, a stop on a conductivity Run, an invalid instant, ...).
// These are mistakes of the program, never of the operator: Journal::Record refuses such an
// entry loudly (a critical log line) rather than storing something the journal cannot describe.
QString CheckEntry(const Entry &entry);

} // namespace journal
