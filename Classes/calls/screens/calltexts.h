// The texts that the call screens show for times and durations: when a log row's latest call was made,
// relative to now, and a call's length as minutes and seconds. Pure functions; any thread that may read
// the string table (the main thread).
#pragma once

#include <QDateTime>
#include <QString>

namespace calls {

// Up to 15 minutes ago: "только что" or "N минут назад"; the same calendar day: "Сегодня, 14:05"; the
// same week of the same year: the weekday and the time; anything older: "5 декабря, 14:05". A date
// after `now` (a clock set back) counts as just now.
QString callLogTimeText(const QDateTime& date, const QDateTime& now);

// "MM:SS" with the whole minutes not wrapped at an hour ("75:03"); negative lengths count as 0.
QString callDurationText(double seconds);

// Whether a row's time text changes by itself soon: its call is at most 15 minutes old.
bool isRecentCall(const QDateTime& date, const QDateTime& now);

} // namespace calls
