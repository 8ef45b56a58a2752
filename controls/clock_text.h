#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace controls {

// The time of day as the clocks show it: the hour (with a leading zero only where the locale's
// time format has one), then ":mm:ss" with the locale's separator; on a 12-hour locale the hour
// runs 1 to 12 and the locale's AM/PM marker stands before or after, as its format places it.
// Never a time zone, although QLocale's long time format ends with one.
QString LongTimeText(const QLocale &locale, const QTime &time);

// The date in the locale's short date pattern; where that is Qt's C locale's, which spells the
// month out, POSIX's %m/%d/%y instead. For the system locale both follow the time category
// (LC_ALL, else LC_TIME, else LANG), as the time does.
QString ShortDateText(const QLocale &locale, const QDate &date);

} // namespace controls
