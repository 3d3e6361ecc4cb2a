/*
 * Turns a call's date or length into the short text shown for it. callLogTimeText() tries the
 * narrowest span first (minutes, today, this week) and falls through to the full date, so the
 * order of its checks matters. It shares its first limit with isRecentCall().
 */
#include "Classes/calls/screens/calltexts.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"

#include <QLocale>

namespace calls {

namespace {

// 900 seconds, inclusive: a call 900 seconds old still reads as 15 minutes, one of 901 gets a
// clock time.
constexpr qint64 kRecentSeconds = 15 * 60;

// The interface is Russian whatever the system's locale says.
QLocale interfaceLocale() {
    return QLocale(QLocale::Russian, QLocale::Russia);
}

} // namespace

// A date after `now` gives a negative distance and counts as recent; an invalid date does not.
bool isRecentCall(const QDateTime& date, const QDateTime& now) {
    return date.isValid() && date.secsTo(now) <= kRecentSeconds;
}

QString callLogTimeText(const QDateTime& date, const QDateTime& now) {
    if (!date.isValid()) {
        return {};
    }
    const qint64 seconds = std::max<qint64>(0, date.secsTo(now));
    if (seconds <= kRecentSeconds) {
        return uikit::Utils::stringFormatOfNumber(
            int(seconds / 60), uikit::loc(QStringLiteral("just a moment ago")),
            uikit::loc(QStringLiteral("_minute_ago_one")), uikit::loc(QStringLiteral("_minute_ago_few_%d")),
            uikit::loc(QStringLiteral("_minute_ago_many_%d")));
    }
    const QDateTime local = date.toLocalTime();
    const QDateTime today = now.toLocalTime();
    const QLocale locale = interfaceLocale();
    // The date is compared too: at 00:10 a call from 23:40 is 30 minutes old but not of today, so
    // it gets the weekday.
    if (seconds < 24 * 3600 && local.date() == today.date()) {
        return QStringLiteral("%1, %2").arg(uikit::loc(QStringLiteral("Today")),
                                            locale.toString(local.time(), QStringLiteral("HH:mm")));
    }
    // Week numbers repeat every year: the week of a call a year ago is not this week.
    int year = 0;
    int currentYear = 0;
    // The year filled in is the one the ISO week belongs to: 31 December 2024 and 2 January 2025
    // both give week 1 of 2025.
    const int week = local.date().weekNumber(&year);
    const int currentWeek = today.date().weekNumber(&currentYear);
    if (week == currentWeek && year == currentYear) {
        return locale.toString(local, QStringLiteral("dddd, HH:mm"));
    }
    return locale.toString(local, QStringLiteral("d MMMM, HH:mm"));
}

QString callDurationText(double seconds) {
    const qint64 whole = seconds > 0 ? qint64(seconds) : 0;
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

} // namespace calls
