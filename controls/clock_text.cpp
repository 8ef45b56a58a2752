#include "controls/clock_text.h"

namespace controls {

namespace {

struct TimePattern
{
    bool leadingZero = true;
    bool twelveHour = false;
    bool markerFirst = false;
    QString separator = QStringLiteral(":");
    QString markerGap = QStringLiteral(" ");
};

bool IsFieldLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Reads what the clock needs from a QLocale time format such as "HH:mm", "h:mm AP" or "AP h:mm":
// ASCII letters outside quotes are fields, anything else is literal.
TimePattern ReadPattern(const QString &format)
{
    struct Field
    {
        QChar letter;
        int start;
        int length;
    };
    QList<Field> fields;
    for (int i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            const int close = format.indexOf(u'\'', i + 1);
            i = close < 0 ? format.size() : close + 1;
            continue;
        }
        if (!IsFieldLetter(c)) {
            ++i;
            continue;
        }
        int end = i;
        while (end < format.size() && format[end] == c)
            ++end;
        // "AP" and "ap" are one marker field, not an "A" field and a "P" field.
        if (c.toLower() == u'a' && end < format.size() && format[end].toLower() == u'p')
            ++end;
        fields.append({c.toLower(), i, end - i});
        i = end;
    }

    TimePattern pattern;
    int hour = -1, minute = -1, marker = -1;
    for (int f = 0; f < fields.size(); ++f) {
        if (fields[f].letter == u'h' && hour < 0)
            hour = f;
        else if (fields[f].letter == u'm' && minute < 0)
            minute = f;
        else if (fields[f].letter == u'a' && marker < 0)
            marker = f;
    }
    if (hour >= 0) {
        pattern.leadingZero = fields[hour].length >= 2;
        if (minute == hour + 1) {
            const int from = fields[hour].start + fields[hour].length;
            const QString literal = format.mid(from, fields[minute].start - from);
            // A quoted word between the fields ("H 'h' mm") is no time separator.
            if (!literal.isEmpty() && !literal.contains(u'\''))
                pattern.separator = literal;
        }
    }
    if (marker >= 0) {
        pattern.twelveHour = true;
        pattern.markerFirst = hour >= 0 && marker < hour;
        // The blank (or none) the format puts between the marker and the time.
        const Field &m = fields[marker];
        QString gap;
        if (pattern.markerFirst && marker + 1 < fields.size()) {
            const int from = m.start + m.length;
            gap = format.mid(from, fields[marker + 1].start - from);
        } else if (!pattern.markerFirst && marker > 0) {
            const int from = fields[marker - 1].start + fields[marker - 1].length;
            gap = format.mid(from, m.start - from);
        }
        if (!gap.contains(u'\''))
            pattern.markerGap = gap;
    }
    return pattern;
}

// Whether the date is POSIX's %m/%d/%y. Qt's system locale takes its formats from the time
// category (LC_ALL, else LC_TIME, else LANG) but its language from LC_ALL, LC_MESSAGES or LANG, so
// for it the language says nothing about the date.
bool PosixDate(const QLocale &locale)
{
    if (locale != QLocale::system())
        return locale.language() == QLocale::C;
    QString name;
    for (const char *variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            break;
    }
    // As Qt reads it: unset is C, and so is a name it does not know.
    return name.isEmpty() || QLocale(name).language() == QLocale::C;
}

} // namespace

QString LongTimeText(const QLocale &locale, const QTime &time)
{
    // The short format: the long one carries the zone and, in some locales, hour and minute words
    // where the short one has the plain separator.
    const TimePattern pattern = ReadPattern(locale.timeFormat(QLocale::ShortFormat));
    int hour = time.hour();
    if (pattern.twelveHour) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    const QString two = QStringLiteral("%1");
    QString text = pattern.leadingZero ? two.arg(hour, 2, 10, QLatin1Char('0')) : two.arg(hour);
    text += pattern.separator + two.arg(time.minute(), 2, 10, QLatin1Char('0'));
    text += pattern.separator + two.arg(time.second(), 2, 10, QLatin1Char('0'));
    if (pattern.twelveHour) {
        const QString marker = time.hour() < 12 ? locale.amText() : locale.pmText();
        text = pattern.markerFirst ? marker + pattern.markerGap + text
                                   : text + pattern.markerGap + marker;
    }
    return text;
}

QString ShortDateText(const QLocale &locale, const QDate &date)
{
    // Qt's C locale spells the month out ("4 Mar 2026"), which no short date panel holds; the
    // POSIX locale's own short date is %m/%d/%y.
    if (PosixDate(locale))
        return date.toString(QStringLiteral("MM/dd/yy"));
    return locale.toString(date, locale.dateFormat(QLocale::ShortFormat));
}

} // namespace controls
