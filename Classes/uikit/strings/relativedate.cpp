/*
 * Turns a span in seconds into a localised phrase. Choosing the unit and count is kept apart from
 * the wording: one step picks an English format, which doubles as the key into the string table,
 * and the next looks it up and fills in the number. Remaining time takes a simpler path of its own
 * with days, hours and minutes.
 */
#include "Classes/uikit/strings/relativedate.h"

#include "Classes/uikit/strings/localization.h"

#include <cmath>

namespace uikit {

namespace {

// Rows run from the longest unit to the shortest and the first that fits wins. The hour row must
// stay at index 4, which relativeDateChoice() uses directly.
struct Row {
    std::int64_t seconds;
    const char* pastOne;
    const char* pastMany;
    const char* futureOne;
    const char* futureMany;
};

constexpr std::int64_t kDay = 86400;
// A year is 365 days.
constexpr Row kRows[] = {
    {365 * kDay, "%d year ago", "%d years ago", "%d year from now", "%d years from now"},
    {30 * kDay, "%d month ago", "%d months ago", "%d month from now", "%d months from now"},
    {7 * kDay, "%d week ago", "%d weeks ago", "%d week from now", "%d weeks from now"},
    {kDay, "%d day ago", "%d days ago", "%d day from now", "%d days from now"},
    {3600, "%d hour ago", "%d hours ago", "%d hour from now", "%d hours from now"},
    {60, "%d minute ago", "%d minutes ago", "%d minute from now", "%d minutes from now"},
    {1, "%d second ago", "%d seconds ago", "%d second from now", "%d seconds from now"},
};

// The relative formats carry %d and the remaining-time ones %i, so both are replaced.
QString fill(const QString& format, std::int64_t n) {
    QString out = format;
    out.replace(QStringLiteral("%d"), QString::number(n));
    out.replace(QStringLiteral("%i"), QString::number(n));
    return out;
}

} // namespace

// With both options the sign picks the form, and exactly 0 gives no text. With Past alone a
// negative interval falls below 1 and reads "Now"; with Future alone the sign is dropped.
RelativeDateChoice relativeDateChoice(double interval, int options) {
    const bool past = options & static_cast<int>(RelativeDateOption::Past);
    const bool future = options & static_cast<int>(RelativeDateOption::Future);
    bool usePast = false;
    if (past && future) {
        if (interval == 0) {
            return {};
        }
        usePast = interval > 0;
    } else if (past) {
        usePast = true;
    } else if (!future) {
        return {};
    }
    const double value = usePast ? interval : std::fabs(interval);
    if (value < 1) {
        return {QStringLiteral("Now"), 0};
    }
    for (const Row& row : kRows) {
        if (value < static_cast<double>(row.seconds)) {
            continue;
        }
        // The count is cut, not rounded: 364 days miss the year row and give 12 months.
        auto count = static_cast<std::int64_t>(value / static_cast<double>(row.seconds));
        const Row* used = &row;
        // A past interval of one day is told in hours, so 24 to 47 hours read as hours.
        if (usePast && row.seconds == kDay && count == 1) {
            // A past 100000 seconds count as 1 day and so become 27 hours, while the same span
            // ahead stays 1 day.
            used = &kRows[4];
            count = static_cast<std::int64_t>(value / 3600);
        }
        if (count < 1) {
            return {};
        }
        const char* key = usePast ? (count == 1 ? used->pastOne : used->pastMany)
                                  : (count == 1 ? used->futureOne : used->futureMany);
        return {QString::fromLatin1(key), count};
    }
    return {};
}

QString relativeDateString(double interval, int options) {
    const RelativeDateChoice choice = relativeDateChoice(interval, options);
    if (choice.key.isEmpty()) {
        return {};
    }
    if (choice.key == QLatin1String("Now")) {
        return loc(choice.key);
    }
    return fill(loc(choice.key), choice.count);
}

QString remainingTimeString(double seconds) {
    if (seconds < 0) {
        return {};
    }
    const auto value = static_cast<std::int64_t>(seconds);
    const std::int64_t hours = value / 3600;
    if (hours == 0) {
        return fill(loc(QStringLiteral("%i minutes left")), value / 60);
    }
    const std::int64_t days = value / kDay;
    // One is added to the whole days, so 90000 seconds (25 hours) read as 2 days. Hours and
    // minutes are cut instead: 59 seconds give 0 minutes.
    if (days != 0) {
        return fill(loc(QStringLiteral("%i days left")), days + 1);
    }
    return fill(loc(QStringLiteral("%i hours left")), hours);
}

QString mailRelativeString(const QDateTime&) {
    return {};
}

} // namespace uikit
