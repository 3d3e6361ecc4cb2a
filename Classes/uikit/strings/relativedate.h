// Relative date and remaining-time texts ("5 minutes ago", "2 days left"), localised through the string
// table. Pure functions of an interval; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace uikit {

enum class RelativeDateOption : int { Past = 1, Future = 2, Both = 3 };

// `intervalSeconds` is now minus the date: positive for a past date. A null string where no form applies.
QString relativeDateString(double intervalSeconds, int options = static_cast<int>(RelativeDateOption::Both));
// The untranslated format and count chosen for an interval; what relativeDateString() localises.
struct RelativeDateChoice {
    QString key; // empty: no text; "Now" for under one second
    std::int64_t count = 0;
};
RelativeDateChoice relativeDateChoice(double intervalSeconds, int options);

QString remainingTimeString(double seconds);

// The mail-style relative date: the app has no such form, so there is never a text (a null string).
QString mailRelativeString(const QDateTime& date);

} // namespace uikit
